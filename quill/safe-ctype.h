// Locale-independent character classes and lower-casing for single bytes.
// Bytes of 128 and above belong to no class.
#ifndef QUILL_SAFE_CTYPE_H
#define QUILL_SAFE_CTYPE_H

enum {
  _sch_isblank = 0x0001,   // space, tab
  _sch_iscntrl = 0x0002,   // 0x00-0x1f, 0x7f
  _sch_isdigit = 0x0004,   // 0-9
  _sch_islower = 0x0008,   // a-z
  _sch_isprint = 0x0010,   // 0x20-0x7e
  _sch_ispunct = 0x0020,   // printable, not a letter, digit or space
  _sch_isspace = 0x0040,   // space, \t \n \v \f \r
  _sch_isupper = 0x0080,   // A-Z
  _sch_isxdigit = 0x0100,  // 0-9 A-F a-f
  _sch_isalpha = _sch_islower | _sch_isupper,
  _sch_isalnum = _sch_isalpha | _sch_isdigit,
};

extern const unsigned short _sch_istable[256];
extern const unsigned char _sch_tolower[256];
inline constexpr const unsigned short (&sch_istable)[256] = _sch_istable;
inline constexpr const unsigned char (&sch_tolower)[256] = _sch_tolower;

inline bool _sch_test(int c, unsigned short bits) { return (_sch_istable[c & 0xff] & bits) != 0; }

inline bool ISALPHA(int c) { return _sch_test(c, _sch_isalpha); }
inline bool ISALNUM(int c) { return _sch_test(c, _sch_isalnum); }
inline bool ISBLANK(int c) { return _sch_test(c, _sch_isblank); }
inline bool ISCNTRL(int c) { return _sch_test(c, _sch_iscntrl); }
inline bool ISDIGIT(int c) { return _sch_test(c, _sch_isdigit); }
inline bool ISLOWER(int c) { return _sch_test(c, _sch_islower); }
inline bool ISPRINT(int c) { return _sch_test(c, _sch_isprint); }
inline bool ISPUNCT(int c) { return _sch_test(c, _sch_ispunct); }
inline bool ISSPACE(int c) { return _sch_test(c, _sch_isspace); }
inline bool ISUPPER(int c) { return _sch_test(c, _sch_isupper); }
inline bool ISXDIGIT(int c) { return _sch_test(c, _sch_isxdigit); }

inline int TOLOWER(int c) { return _sch_tolower[c & 0xff]; }

#endif
