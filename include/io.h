// Register access. Drivers reach registers only through these accessors: on
// the board they are plain volatile accesses, in the simulation they go to
// the models of the simulated SoC.
#pragma once

#include "types.h"

namespace vexmoor {

inline void *IOMEM(unsigned long addr)
{
	return reinterpret_cast<void *>(addr);
}

#ifdef VEXMOOR_SIM

u8 sim_readb(const volatile void *addr);
u16 sim_readw(const volatile void *addr);
u32 sim_readl(const volatile void *addr);
void sim_writeb(u8 val, volatile void *addr);
void sim_writew(u16 val, volatile void *addr);
void sim_writel(u32 val, volatile void *addr);

inline u8 readb(const volatile void *addr) { return sim_readb(addr); }
inline u16 readw(const volatile void *addr) { return sim_readw(addr); }
inline u32 readl(const volatile void *addr) { return sim_readl(addr); }
inline void writeb(u8 val, volatile void *addr) { sim_writeb(val, addr); }
inline void writew(u16 val, volatile void *addr) { sim_writew(val, addr); }
inline void writel(u32 val, volatile void *addr) { sim_writel(val, addr); }

#else

inline u8 readb(const volatile void *addr) { return *static_cast<const volatile u8 *>(addr); }
inline u16 readw(const volatile void *addr) { return *static_cast<const volatile u16 *>(addr); }
inline u32 readl(const volatile void *addr) { return *static_cast<const volatile u32 *>(addr); }
inline void writeb(u8 val, volatile void *addr) { *static_cast<volatile u8 *>(addr) = val; }
inline void writew(u16 val, volatile void *addr) { *static_cast<volatile u16 *>(addr) = val; }
inline void writel(u32 val, volatile void *addr) { *static_cast<volatile u32 *>(addr) = val; }

#endif

inline void *io_offset(void *base, unsigned long off)
{
	return static_cast<char *>(base) + off;
}

inline u32 readl_off(void *base, unsigned long off) { return readl(io_offset(base, off)); }
inline void writel_off(u32 val, void *base, unsigned long off) { writel(val, io_offset(base, off)); }

// The i.MX28 blocks have set, clear and toggle aliases of every register.
constexpr unsigned long STMP_OFFSET_REG_SET = 0x4;
constexpr unsigned long STMP_OFFSET_REG_CLR = 0x8;
constexpr unsigned long STMP_OFFSET_REG_TOG = 0xc;

inline void stmp_set(u32 bits, void *reg) { writel(bits, io_offset(reg, STMP_OFFSET_REG_SET)); }
inline void stmp_clr(u32 bits, void *reg) { writel(bits, io_offset(reg, STMP_OFFSET_REG_CLR)); }

} // namespace vexmoor
