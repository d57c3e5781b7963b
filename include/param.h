// Named parameters of devices: the one uniform way in which the shell reads
// and changes the state of drivers.
#pragma once

#include "intrusive_list.h"

namespace vexmoor {

struct device_d;

constexpr unsigned int PARAM_FLAG_RO = 1;
constexpr unsigned int PARAM_INT_FLAG_BOOL = 1;

struct param_d {
	const char *(*get)(device_d *, param_d *param);
	int (*set)(device_d *, param_d *param, const char *val);
	void (*info)(param_d *param);
	unsigned int flags;
	char *name;
	char *value;
	device_d *dev;
	void *driver_priv;
	list_node list; // in dev->parameters
};

// An integer parameter bound to a driver's variable. Its fields are its own:
// value, flags, set and get hide those of the text parameter it is.
struct param_int : param_d {
	int *value;
	const char *format;
	unsigned int flags;
	int (*set)(param_d *p, void *priv);
	int (*get)(param_d *p, void *priv);
};

using param_set_fn = int (*)(device_d *, param_d *, const char *);
using param_get_fn = const char *(*)(device_d *, param_d *);

// 0, -EEXIST, -EINVAL for a name too long, -ENOMEM when the heap cannot hold
// the parameter (nothing of it stays).
[[nodiscard]] int dev_add_param(device_d *dev, const char *name, param_set_fn set, param_get_fn get,
				unsigned long flags);
[[nodiscard]] param_d *dev_add_param_int(device_d *dev, const char *name,
					 int (*set)(param_d *p, void *priv),
					 int (*get)(param_d *p, void *priv), int *value,
					 const char *format, void *priv);
[[nodiscard]] param_d *dev_add_param_bool(device_d *dev, const char *name,
					  int (*set)(param_d *p, void *priv),
					  int (*get)(param_d *p, void *priv), int *value, void *priv);
[[nodiscard]] const char *dev_get_param(device_d *dev, const char *name);
[[nodiscard]] int dev_set_param(device_d *dev, const char *name, const char *val);
// Stores a copy of val (null for none); -ENOMEM, with the old text kept, when
// the heap cannot hold the copy.
[[nodiscard]] int dev_param_set_generic(device_d *dev, param_d *p, const char *val);
param_d *get_param_by_name(device_d *dev, const char *name);
// The integer parameter that p is, or null when p is of another kind.
param_int *to_param_int(param_d *p);

} // namespace vexmoor
