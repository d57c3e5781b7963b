// The i.MX28's own clock kinds: the PLLs, the fractional reference clocks
// and the dividers that report a change in progress through a busy bit.
#pragma once

#include "clk.h"
#include "types.h"

namespace vexmoor {

struct clk_pll {
	struct clk clk;
	const char *parent;
	void *base;
	u8 power;
	unsigned long rate;
};

// Four reference clocks share one register, one byte each: the fraction in
// bits 0-5 and the gate (set = off) in bit 7.
struct clk_ref {
	struct clk clk;
	const char *parent;
	void *reg;
	u8 idx;
};

struct clk_div {
	struct clk_divider divider;
	const char *parent;
	const clk_ops *ops;
	void *reg;
	u8 busy;
};

clk *mxs_clk_pll(const char *name, const char *parent_name, void *base, u8 power,
		 unsigned long rate);
clk *mxs_clk_ref(const char *name, const char *parent_name, void *reg, u8 idx);
clk *mxs_clk_div(const char *name, const char *parent_name, void *reg, u8 shift, u8 width,
		 u8 busy);

} // namespace vexmoor
