// Character classes from the 256-entry table of the loader.
#pragma once

namespace vexmoor {

// Each class is a bit of its own, so one table entry can belong to several classes and a test can
// OR masks together.
constexpr unsigned char CT_UPPER = 0x01;  // upper
constexpr unsigned char CT_LOWER = 0x02;  // lower
constexpr unsigned char CT_DIGIT = 0x04;  // digit
constexpr unsigned char CT_CNTRL = 0x08;  // control
constexpr unsigned char CT_PUNCT = 0x10;  // punctuation
constexpr unsigned char CT_SPACE = 0x20;  // white space
constexpr unsigned char CT_XDIGIT = 0x40;  // hexadecimal digit
constexpr unsigned char CT_SP = 0x80; // hard blank

extern const unsigned char _ctype[256];

// The cast keeps the index within 0 to 255: a negative char such as -1 reads entry 255 instead of
// memory before the table.
inline unsigned char ctype_mask(int c)
{
	return _ctype[static_cast<unsigned char>(c)];
}

inline bool isalnum(int c) { return ctype_mask(c) & (CT_UPPER | CT_LOWER | CT_DIGIT); }
inline bool isalpha(int c) { return ctype_mask(c) & (CT_UPPER | CT_LOWER); }
inline bool iscntrl(int c) { return ctype_mask(c) & CT_CNTRL; }
inline bool isdigit(int c) { return ctype_mask(c) & CT_DIGIT; }
inline bool isgraph(int c) { return ctype_mask(c) & (CT_PUNCT | CT_UPPER | CT_LOWER | CT_DIGIT); }
inline bool islower(int c) { return ctype_mask(c) & CT_LOWER; }
inline bool isprint(int c) { return ctype_mask(c) & (CT_PUNCT | CT_UPPER | CT_LOWER | CT_DIGIT | CT_SP); }
inline bool ispunct(int c) { return ctype_mask(c) & CT_PUNCT; }
inline bool isspace(int c) { return ctype_mask(c) & CT_SPACE; }
inline bool isupper(int c) { return ctype_mask(c) & CT_UPPER; }
// Decimal digits pass through CT_DIGIT, so their entries need not carry CT_XDIGIT as well.
inline bool isxdigit(int c) { return ctype_mask(c) & (CT_DIGIT | CT_XDIGIT); }

// Shifts by the distance between the cases: 'C' is 67 - 65 + 97 = 99, 'c'. Characters without
// CT_UPPER come back unchanged.
inline unsigned char tolower(unsigned char c)
{
	return isupper(c) ? c - 'A' + 'a' : c;
}

// The unsigned char parameter narrows an int argument, so -1 arrives as 255.
inline unsigned char toupper(unsigned char c)
{
	return islower(c) ? c - 'a' + 'A' : c;
}

} // namespace vexmoor
