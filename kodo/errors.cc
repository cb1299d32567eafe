/* The library's error code, its messages and the report function.  */

#include "kodo/libkodo.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "quill/outputs.h"

static kodo_error kodo_current_error = kodo_error_no_error;
/* The name of the file an input error is about, copied: the file may be
   closed before the message is asked for.  */
static std::string kodo_input_name;
static kodo_error kodo_input_error = kodo_error_no_error;
static const char *kodo_program_name = nullptr;

static const char *const kodo_errmsgs[] = {
    N_("No error"),
    N_("System call error"),
    N_("Invalid kodo target"),
    N_("File in wrong format"),
    N_("Archive object file in wrong format"),
    N_("Invalid operation"),
    N_("Memory exhausted"),
    N_("No symbols"),
    N_("Archive has no index; run balemap to add one"),
    N_("No more archived files"),
    N_("Malformed archive"),
    N_("File format not recognized"),
    N_("File format is ambiguous"),
    N_("Section has no contents"),
    N_("Nonrepresentable section on output"),
    N_("Symbol needs debug section which does not exist"),
    N_("Bad value"),
    N_("File truncated"),
    N_("File too big"),
    N_("Error reading %s: %s"),
    N_("#<Invalid error code>"),
};

void kodo_set_error(kodo_error code, kodo_file *input, kodo_error input_error) {
  if (code == kodo_error_on_input) {
    if (input_error >= kodo_error_on_input) KODO_ABORT("kodo_set_error");
    kodo_input_name = input ? kodo_report_name(input) : "";
    kodo_input_error = input_error;
  }
  kodo_current_error = code;
}

void _kodo_set_error_on_input_named(const char *name, kodo_error input_error) {
  kodo_input_name = name ? name : "";
  kodo_input_error = input_error;
  kodo_current_error = kodo_error_on_input;
}

kodo_error kodo_get_error(void) { return kodo_current_error; }

const char *kodo_errmsg(kodo_error code) {
  if (code == kodo_error_on_input) {
    /* The composed text lives until the next such message.  */
    static char *composed;
    const char *inner = kodo_errmsg(kodo_input_error);
    char *text;
    if (asprintf(&text, _(kodo_errmsgs[kodo_error_on_input]), kodo_input_name.c_str(), inner) < 0) return inner;
    free(composed);
    composed = text;
    return text;
  }
  if (code == kodo_error_system_call) return strerror(errno);
  if (code > kodo_error_invalid_error_code) code = kodo_error_invalid_error_code;
  return _(kodo_errmsgs[code]);
}

void kodo_perror(const char *message) {
  const char *text = kodo_errmsg(kodo_get_error());
  if (message == nullptr || *message == '\0')
    fprintf(stderr, "%s\n", text);
  else
    fprintf(stderr, "%s: %s\n", message, text);
}

void kodo_set_error_program_name(const char *name) { kodo_program_name = name; }

/* The name a report gives for a file: an archive member as archive(member),
   a file that stands for another by that one's name.  */
static const char *kodo_report_file_name(kodo_file *file, char *scratch, size_t size) {
  if (file->report_name || !file->containing_archive) return kodo_report_name(file);
  snprintf(scratch, size, "%s(%s)", kodo_report_name(file->containing_archive), file->filename ? file->filename : "");
  return scratch;
}

/* The name a report gives for a section, with its group when it has one.  */
static const char *kodo_report_section_name(kodo_section *section, char *scratch, size_t size) {
  const char *name = section->name ? section->name : "";
  const char *group = _kodo_section_group_name(section);
  if (group) {
    snprintf(scratch, size, "%s[%s]", name, group);
    return scratch;
  }
  return name;
}

enum { KODO_REPORT_SIZE = 1000 };

void _kodo_default_error_handler(const char *format, ...) {
  va_list ap;
  va_start(ap, format);

  fflush(stdout);
  if (kodo_program_name)
    fprintf(stderr, "%s: ", kodo_program_name);
  else
    fprintf(stderr, "KODO: ");

  size_t length = strlen(format);
  if (length >= KODO_REPORT_SIZE) _exit(1);

  /* Replace %A and %B by their texts, with every '%' in them doubled so
     that the final formatting prints them as they are.  */
  char buffer[KODO_REPORT_SIZE];
  char *out = buffer;
  size_t avail = KODO_REPORT_SIZE - (length + 1);
  const char *last = format;
  bool replaced = false;
  for (const char *p = strchr(format, '%'); p; p = strchr(p, '%')) {
    if (p[1] == '\0') break;
    if (p[1] != 'A' && p[1] != 'B') {
      p += 2;
      continue;
    }
    memcpy(out, last, p - last);
    out += p - last;
    if (avail == 0) {
      *out++ = '*';
      *out++ = '*';
    } else {
      char scratch[2 * KODO_REPORT_SIZE];
      const char *text;
      if (p[1] == 'B') {
        kodo_file *file = va_arg(ap, kodo_file *);
        if (file == nullptr) KODO_ABORT("_kodo_default_error_handler");
        text = kodo_report_file_name(file, scratch, sizeof scratch);
      } else {
        kodo_section *section = va_arg(ap, kodo_section *);
        if (section == nullptr) KODO_ABORT("_kodo_default_error_handler");
        text = kodo_report_section_name(section, scratch, sizeof scratch);
      }
      size_t n = strlen(text);
      if (n > avail) n = avail;
      size_t doubled = n;
      for (size_t i = 0; i < n; i++)
        if (text[i] == '%') doubled++;
      bool fits = doubled <= avail;
      while (doubled > avail) {
        n--;
        doubled -= text[n] == '%' ? 2 : 1;
      }
      for (size_t i = 0; i < n; i++) {
        *out++ = text[i];
        if (text[i] == '%') *out++ = '%';
      }
      avail = fits ? avail - doubled + 2 : 0;
    }
    p += 2;
    last = p;
    replaced = true;
  }
  if (replaced) {
    strcpy(out, last);
    format = buffer;
  }

  vfprintf(stderr, format, ap);
  va_end(ap);
  putc('\n', stderr);
}

kodo_error_handler_type kodo_error_handler = _kodo_default_error_handler;

kodo_error_handler_type kodo_set_error_handler(kodo_error_handler_type handler) {
  kodo_error_handler_type previous = kodo_error_handler;
  kodo_error_handler = handler;
  return previous;
}

kodo_error_handler_type kodo_get_error_handler(void) { return kodo_error_handler; }

void kodo_assert(const char *file, int line) {
  kodo_error_handler(_("KODO %s assertion fail %s:%d"), KODO_VERSION_TEXT, file, line);
}

void _kodo_abort(const char *file, int line, const char *function) {
  if (function)
    kodo_error_handler(_("KODO %s internal error, aborting at %s line %d in "
                         "%s\n"),
                       KODO_VERSION_TEXT, file, line, function);
  else
    kodo_error_handler(_("KODO %s internal error, aborting at %s line %d\n"), KODO_VERSION_TEXT, file, line);
  kodo_error_handler(_("Please report this bug.\n"));
  // The program's exit hooks do not run: what the run had begun to write
  // goes here, as it does when a run fails.
  outputs_remove_unkept();
  _exit(1);
}

void warn_deprecated(const char *what, const char *file, int line, const char *function) {
  /* One bit per function pointer bit: a function is reported once.  */
  static uintptr_t mask = 0;
  uintptr_t f = (uintptr_t)function;
  if ((f | mask) == ~(uintptr_t)0) return;
  if (function)
    fprintf(stderr, _("Deprecated %s called at %s line %d in %s\n"), what, file, line, function);
  else
    fprintf(stderr, _("Deprecated %s called\n"), what);
  mask |= ~f;
}
