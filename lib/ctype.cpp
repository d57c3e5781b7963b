// The character class table behind ctype.h: ASCII and the Latin-1 upper half
// (0x80 to 0x9f have no class).

#include "ctype.h"

namespace vexmoor {

namespace {
constexpr unsigned char U = CT_UPPER, L = CT_LOWER, D = CT_DIGIT, C = CT_CNTRL, P = CT_PUNCT,
			S = CT_SPACE, X = CT_XDIGIT, SP = CT_SP;
}

constinit const unsigned char _ctype[256] = {
	C, C, C, C, C, C, C, C,					// 0x00
	C, C | S, C | S, C | S, C | S, C | S, C, C,		// 0x08: \t \n \v \f \r
	C, C, C, C, C, C, C, C,					// 0x10
	C, C, C, C, C, C, C, C,					// 0x18
	S | SP, P, P, P, P, P, P, P,				// 0x20: blank !"#$%&'
	P, P, P, P, P, P, P, P,					// 0x28: ()*+,-./
	D, D, D, D, D, D, D, D,					// 0x30: 0-7
	D, D, P, P, P, P, P, P,					// 0x38: 89:;<=>?
	P, U | X, U | X, U | X, U | X, U | X, U | X, U,		// 0x40: @A-G
	U, U, U, U, U, U, U, U,					// 0x48: H-O
	U, U, U, U, U, U, U, U,					// 0x50: P-W
	U, U, U, P, P, P, P, P,					// 0x58: XYZ[\]^_
	P, L | X, L | X, L | X, L | X, L | X, L | X, L,		// 0x60: `a-g
	L, L, L, L, L, L, L, L,					// 0x68: h-o
	L, L, L, L, L, L, L, L,					// 0x70: p-w
	L, L, L, P, P, P, P, C,					// 0x78: xyz{|}~ DEL
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,		// 0x80
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,		// 0x90
	S | SP, P, P, P, P, P, P, P, P, P, P, P, P, P, P, P,	// 0xa0: no-break space, signs
	P, P, P, P, P, P, P, P, P, P, P, P, P, P, P, P,		// 0xb0
	U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,		// 0xc0: capital letters
	U, U, U, U, U, U, U, P, U, U, U, U, U, U, U, L,		// 0xd0: multiplication sign, sharp s
	L, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L,		// 0xe0: small letters
	L, L, L, L, L, L, L, P, L, L, L, L, L, L, L, L,		// 0xf0: division sign
};

} // namespace vexmoor
