// Tool support shared by the object-file utilities: reporters that put the
// program name before every diagnostic, target and architecture listings,
// archive member descriptions, file checks, address parsing, temporary
// names, the version banner and the common start-up.
#ifndef LATHE_LATHECOMM_H
#define LATHE_LATHECOMM_H

#include <libintl.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "kodo/kodo.h"

// The utilities' messages come from their own catalogue.
#undef _
#undef N_
#define _(text) gettext(text)
#define N_(text) text

// Where the help texts send bug reports.
#define LATHE_BUG_ADDRESS "<https://vexa.invalid/bugs>"

// The running tool's name as it was started (argv[0], unchanged).
extern const char *program_name;

// "(VEXA Lathe) 2.20.51.20100213".
extern const char lathe_version_text[];

// Common start-up of every utility: message domain, program name, response
// files, library initialisation and the default target.  May replace the
// argument vector.
void lathe_start(int *argc, char ***argv);

void report(const char *format, va_list args);
void non_fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));

void kodo_nonfatal(const char *text);
[[noreturn]] void kodo_fatal(const char *text);
void kodo_nonfatal_message(const char *filename, const kodo_file *file, const kodo_section *section, const char *format,
                           ...);

const char *kodo_get_archive_filename(const kodo_file *file);

// Whether the library's error, after a lookup that found nothing (a line
// number, a symbol), says the file could not be read (memory ran out, a
// section lies past the end of the file, the system failed) rather than
// that the answer is not there.
bool kodo_lookup_failed_reading(void);

void list_supported_targets(const char *name, FILE *stream);
void list_supported_architectures(const char *name, FILE *stream);
void list_matching_formats(char **names);
int display_info(void);

void print_arelt_descr(FILE *stream, kodo_file *member, bool verbose);
void mode_string(unsigned long mode, char *str);

// Size of a regular file; -1 after a warning when it is missing or not an
// ordinary file.
int64_t get_file_size(const char *path);

kodo_vma parse_vma(const char *text, const char *option);
void set_default_kodo_target(void);

// kodo_openw, and the new file is removed by a failing or interrupted run
// until it is kept (quill/outputs.h).
kodo_file *open_written(const char *name, const char *target);

// kodo_close of FILE, opened by open_written; a close that fails, which
// leaves the handle to its caller, releases it without writing, the error
// of the failure kept.
bool close_written(kodo_file *file);

// The separate output NAME, begun by outputs_begin and written, takes its
// name: 0, or 1 after a message.
int commit_output(const char *name);

// A new scratch file or directory beside PATH, removed by a failing or
// interrupted run until it is kept and reached by its name only while the
// name leads to it (quill/outputs.h); none on failure.  The file's
// descriptor, open for reading and writing, goes to *FD when FD is given.
char *make_tempname(const char *path, int *fd = nullptr);
char *make_tempdir(const char *path);

struct replaced_file;

// The file FILE holds to replace it (quill/replace.h), read by the
// object-file library through a copy of its descriptor and known as NAME;
// when FILE holds none (or is null), NAME is opened.  Null, as kodo_openr
// gives it, on failure.
kodo_file *replaced_read(const replaced_file *file, const char *name, const char *target);

[[noreturn]] void print_version(const char *name);

// One line of a help text: an option and its description, which is looked
// up in the message catalogue when printed.
struct usage_row {
  const char *option;
  const char *text;
};

// Prints each row as two spaces, the option padded to WIDTH columns and the
// description.
void print_usage_rows(FILE *stream, int width, const usage_row *rows, size_t count);
template <size_t N>
void print_usage_rows(FILE *stream, int width, const usage_row (&rows)[N]) {
  print_usage_rows(stream, width, rows, N);
}

// The style of --demangle=STYLE; an unknown name is fatal.
void set_demangling_style(const char *name);

// The text of a member date, "%.12s %.4s" of the host's rendering, or a
// fixed placeholder when the host cannot render the time.
void format_member_date(int64_t when, char *buffer, size_t size);

#endif
