/* The linker's message formatter: printf-like with directives for the
   linker's objects (files, sections, symbols, locations, script positions).
   "%F" ends the run after the message, "%X" marks the link failed.  */
#ifndef LNK_LNKMISC_H
#define LNK_LNKMISC_H

#include <cstdarg>
#include <cstdio>

void vfinfo(FILE *stream, const char *format, va_list args, bool is_warning);
/* To standard error; counts as a warning for --fatal-warnings.  */
void einfo(const char *format, ...);
/* To standard output.  */
void info_msg(const char *format, ...);
/* To the map file when one is open.  */
void minfo(const char *format, ...);
void lfinfo(FILE *stream, const char *format, ...);
void print_nl();
void print_space();
[[noreturn]] void lnk_abort(const char *file, int line, const char *function);
[[noreturn]] void info_assert(const char *file, int line);

#define FAIL() lnk_abort(__FILE__, __LINE__, __func__)
#define LNK_ASSERT(x)                          \
  do {                                         \
    if (!(x)) info_assert(__FILE__, __LINE__); \
  } while (0)

#endif /* LNK_LNKMISC_H */
