// Diagnostics: every message of the assembler goes through here, with the
// source position, a one-time header naming the file, and the counts the
// driver's exit decision reads.
#include <cstdarg>

#include "smithy/as.h"

// Formats errors, warnings and internal failures onto stderr and keeps the counts that had_errors
// and had_warnings return. Errors and warnings meet in report, which counts, positions and prints
// one message, copies it to the listing and lets the run continue. The fatal, abort and assert
// paths bypass report, print directly and exit with status 1 without touching the counts. Both
// routes go through identify, so the header appears once per run. The out-of-range helpers build
// their text first and pass it on as an ordinary error or warning.
static int error_count;
static int warning_count;
static int identified;

// Longer messages are cut by vsnprintf to 1999 characters plus the NUL, and the listing receives
// the same cut text.
enum { message_buffer_size = 2000 };

int had_errors() { return error_count; }
int had_warnings() { return warning_count; }

static void identify(const char *file) {
  if (identified) return;
  ++identified;
  // Without a file from the caller the current position is looked up; if that gives none either,
  // the header is printed without a name.
  if (!file) {
    unsigned line;
    anvil_where(&file, &line);
  }
  if (file) fprintf(stderr, "%s: ", file);
  fprintf(stderr, _("Assembler messages:\n"));
}

static void anvil_show_where() {
  const char *file;
  unsigned line;
  anvil_where(&file, &line);
  identify(file);
  if (file) fprintf(stderr, "%s:%u: ", file, line);
}

static void report(bool error, const char *file, unsigned line, const char *format, va_list args) {
  char buffer[message_buffer_size];
  vsnprintf(buffer, sizeof buffer, format, args);
  if (error)
    ++error_count;
  else
    ++warning_count;
  // A null file means the current input position, which also replaces the line of 0 that anvil_bad
  // and anvil_warn pass.
  if (!file) anvil_where(&file, &line);
  identify(file);
  if (file) fprintf(stderr, "%s:%u: ", file, line);
  fputs(error ? _("Error: ") : _("Warning: "), stderr);
  fputs(buffer, stderr);
  putc('\n', stderr);
  if (error)
    listing_error(buffer);
  else
    listing_warning(buffer);
}

void anvil_bad(const char *format, ...) {
  va_list args;
  va_start(args, format);
  report(true, nullptr, 0, format, args);
  va_end(args);
}

void anvil_bad_where(const char *file, unsigned line, const char *format, ...) {
  va_list args;
  va_start(args, format);
  report(true, file, line, format, args);
  va_end(args);
}

void anvil_warn(const char *format, ...) {
  // A suppressed warning is dropped before report, so it is neither counted nor listed.
  if (flag_no_warnings) return;
  va_list args;
  va_start(args, format);
  report(false, nullptr, 0, format, args);
  va_end(args);
}

void anvil_warn_where(const char *file, unsigned line, const char *format, ...) {
  if (flag_no_warnings) return;
  va_list args;
  va_start(args, format);
  report(false, file, line, format, args);
  va_end(args);
}

void anvil_fatal(const char *format, ...) {
  anvil_show_where();
  fputs(_("Fatal error: "), stderr);
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  putc('\n', stderr);
  // Must come before xexit: it marks the output as removed, and output_file_close then closes it
  // without committing a partial object.
  output_file_remove();
  xexit(1);
}

void anvil_abort(const char *file, int line, const char *fn) {
  anvil_show_where();
  if (fn)
    fprintf(stderr, _("Internal error, aborting at %s line %d in %s\n"), file, line, fn);
  else
    fprintf(stderr, _("Internal error, aborting at %s line %d\n"), file, line);
  fprintf(stderr, _("Please report this bug.\n"));
  xexit(1);
}

void anvil_assert(const char *file, int line, const char *fn) {
  anvil_show_where();
  fprintf(stderr, _("Internal error!\n"));
  if (fn)
    fprintf(stderr, _("Assertion failure in %s at %s line %d.\n"), fn, file, line);
  else
    fprintf(stderr, _("Assertion failure at %s line %d.\n"), file, line);
  fprintf(stderr, _("Please report this bug.\n"));
  xexit(1);
}

void sprint_value(char *buf, int64_t value) { sprintf(buf, "%ld", static_cast<long>(value)); }

static void anvil_internal_value_out_of_range(const char *prefix, int64_t value, int64_t minimum, int64_t maximum,
                                              const char *file, unsigned line, bool bad) {
  if (!prefix) prefix = "";
  char text[200];
  if (value >= minimum && value <= maximum) {
    // In range but not aligned.
    int64_t right = maximum & -maximum;
    // The lowest set bit of maximum serves as the alignment: 32764 gives 4, so a value of 6 is
    // reported as not a multiple of 4. A maximum of 1 or less cannot supply one.
    if (maximum <= 1) anvil_internal();
    snprintf(text, sizeof text, _("%s out of domain (%d is not a multiple of %d)"), prefix, static_cast<int>(value),
             static_cast<int>(right));
  } else if (value > -1024 && value < 1024 && minimum > -1024 && minimum < 1024 && maximum > -1024 && maximum < 1024) {
    // Decimal is used when the value and both bounds lie strictly between -1024 and 1024, such as
    // 40 against 0 and 31.
    snprintf(text, sizeof text, _("%s out of range (%d is not between %d and %d)"), prefix, static_cast<int>(value),
             static_cast<int>(minimum), static_cast<int>(maximum));
  } else {
    // Hex shows negatives in two's complement: with a 64-bit long, -32768 becomes
    // ffffffffffff8000, 16 digits plus the NUL.
    char v[20], lo[20], hi[20];
    snprintf(v, sizeof v, "%016lx", static_cast<unsigned long>(value));
    snprintf(lo, sizeof lo, "%016lx", static_cast<unsigned long>(minimum));
    snprintf(hi, sizeof hi, "%016lx", static_cast<unsigned long>(maximum));
    snprintf(text, sizeof text, _("%s out of range (0x%s is not between 0x%s and 0x%s)"), prefix, v, lo, hi);
  }
  if (bad)
    anvil_bad_where(file, line, "%s", text);
  else
    anvil_warn_where(file, line, "%s", text);
}

void anvil_bad_value_out_of_range(const char *prefix, int64_t value, int64_t minimum, int64_t maximum, const char *file,
                                  unsigned line) {
  anvil_internal_value_out_of_range(prefix, value, minimum, maximum, file, line, true);
}

void anvil_warn_value_out_of_range(const char *prefix, int64_t value, int64_t minimum, int64_t maximum,
                                   const char *file, unsigned line) {
  anvil_internal_value_out_of_range(prefix, value, minimum, maximum, file, line, false);
}
