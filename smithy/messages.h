// Diagnostics of the assembler: errors, warnings, fatal and internal errors,
// each prefixed with the source position and counted for the exit decision.
#ifndef SMITHY_MESSAGES_H
#define SMITHY_MESSAGES_H

#include <cstdint>
#include <cstdio>

#if defined(__GNUC__)
// Declares the calls that report problems, with format strings checked against their arguments
// where the compiler has the printf attribute. Errors and warnings return to the caller and can be
// counted through had_errors and had_warnings, while the [[noreturn]] calls end the run. The check
// macros fill in the call site themselves.
#define ANVIL_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define ANVIL_PRINTF(f, a)
#endif

void anvil_bad(const char *format, ...) ANVIL_PRINTF(1, 2);
void anvil_bad_where(const char *file, unsigned line, const char *format, ...) ANVIL_PRINTF(3, 4);
void anvil_warn(const char *format, ...) ANVIL_PRINTF(1, 2);
void anvil_warn_where(const char *file, unsigned line, const char *format, ...) ANVIL_PRINTF(3, 4);
[[noreturn]] void anvil_fatal(const char *format, ...) ANVIL_PRINTF(1, 2);
[[noreturn]] void anvil_abort(const char *file, int line, const char *function);
[[noreturn]] void anvil_assert(const char *file, int line, const char *function);
// A value inside the bounds is taken to have failed on alignment, so call this after a check has
// already rejected the value.
void anvil_bad_value_out_of_range(const char *prefix, int64_t value, int64_t minimum, int64_t maximum, const char *file,
                                  unsigned line);
void anvil_warn_value_out_of_range(const char *prefix, int64_t value, int64_t minimum, int64_t maximum,
                                   const char *file, unsigned line);
int had_errors();
int had_warnings();
void sprint_value(char *buffer, int64_t value);

// The program's own consistency checks.
#define anvil_check(p) ((p) ? (void)0 : anvil_assert(__FILE__, __LINE__, __func__))
#define anvil_internal() anvil_abort(__FILE__, __LINE__, __func__)

#endif
