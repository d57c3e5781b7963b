// Open flags of the file calls (the Linux numbering) and the access-width
// flags that travel in them to character devices.
#pragma once

// Macros, as in a C library: a host header of the simulation that defines
// them as well agrees with these values.
#ifndef O_RDONLY
#define O_RDONLY 0
#endif
#ifndef O_WRONLY
#define O_WRONLY 1
#endif
#ifndef O_RDWR
#define O_RDWR 2
#endif
#ifndef O_ACCMODE
#define O_ACCMODE 3
#endif
#ifndef O_CREAT
#define O_CREAT 0x40
#endif
#ifndef O_TRUNC
#define O_TRUNC 0x200
#endif
#ifndef O_APPEND
#define O_APPEND 0x400
#endif

// The access width for device registers that accept only one width.
#define O_WIDTH_8 0x08
#define O_WIDTH_16 0x10
#define O_WIDTH_32 0x20
#define O_WIDTH_MASK 0x38
