// Tool support shared by the object-file utilities.
#include "lathe/lathecomm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "config.h"
#include "quill/demangle.h"
#include "quill/outputs.h"
#include "quill/quill.h"
#include "quill/replace.h"

// Gathers what the object-file tools share: start-up, diagnostics, target listings, archive member
// lines, and scratch and output files. lathe_start has to run first, because it fills in
// program_name, which the reporters print, and readies the object-file library. The reporters
// write to stderr after flushing stdout; the fatal ones then leave through xexit(1), the others
// return to the caller. display_info drives the listing helpers, which learn what a target takes
// by opening a scratch file with it. The file functions near the end join library handles to the
// outputs_* bookkeeping, so a new file is on record for removal as soon as it exists.
const char *program_name = "";

// The order matters: program_name is set before the calls that are handed it and before
// set_default_kodo_target, whose failure goes through fatal and prints it. It is also taken before
// expandargv, which may swap the vector behind argv. The library is initialised before its default
// target is chosen.
void lathe_start(int *argc, char ***argv) {
  outputs_open_standard_descriptors();
  bindtextdomain("lathe", LOCALEDIR);
  textdomain("lathe");
  if (*argc > 0 && (*argv)[0] != nullptr) program_name = (*argv)[0];
  xmalloc_set_program_name(program_name);
  outputs_init(program_name);
  expandargv(argc, argv);
  kodo_init();
  set_default_kodo_target();
}

void report(const char *format, va_list args) {
  // Flushed so that output already printed comes before the diagnostic when stdout and stderr lead
  // to the same place.
  fflush(stdout);
  fprintf(stderr, "%s: ", program_name);
  vfprintf(stderr, format, args);
  putc('\n', stderr);
}

void non_fatal(const char *format, ...) {
  va_list args;
  va_start(args, format);
  report(format, args);
  va_end(args);
}

void fatal(const char *format, ...) {
  va_list args;
  va_start(args, format);
  report(format, args);
  va_end(args);
  xexit(1);
}

void kodo_nonfatal(const char *text) {
  // The message is fetched before any output call, so that it describes the caller's error and not
  // one raised while flushing or printing.
  const char *message = kodo_errmsg(kodo_get_error());
  fflush(stdout);
  if (text != nullptr)
    fprintf(stderr, "%s: %s: %s\n", program_name, text, message);
  else
    fprintf(stderr, "%s: %s\n", program_name, message);
}

bool kodo_lookup_failed_reading(void) {
  kodo_error error = kodo_get_error();
  return error == kodo_error_no_memory || error == kodo_error_file_truncated || error == kodo_error_system_call;
}

void kodo_fatal(const char *text) {
  kodo_nonfatal(text);
  xexit(1);
}

void kodo_nonfatal_message(const char *filename, const kodo_file *file, const kodo_section *section, const char *format,
                           ...) {
  // Take the message first: the calls below may change the error code.
  const char *message = kodo_errmsg(kodo_get_error());
  const char *section_name = nullptr;
  fflush(stdout);
  fputs(program_name, stderr);
  if (file != nullptr) {
    // A name given by the caller wins; otherwise it is derived from the file. The section is
    // looked at only when there is a file. With member x.o of lib.a, section .text and a format
    // giving "bad", the line reads "prog:lib.a(x.o)[.text]: bad: " and then the library's message.
    if (filename == nullptr) filename = kodo_get_archive_filename(file);
    if (section != nullptr) section_name = section->name;
  }
  if (section_name != nullptr)
    fprintf(stderr, ":%s[%s]", filename, section_name);
  else if (filename != nullptr)
    fprintf(stderr, ":%s", filename);
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    fputs(": ", stderr);
    vfprintf(stderr, format, args);
    va_end(args);
  }
  fprintf(stderr, ": %s\n", message);
}

// Gives the name to show for a file: its report_name if set, its own filename outside an archive,
// otherwise "archive(member)". That last form lives in a static buffer which the next such call
// overwrites, so the caller must not free it and must copy it to keep it.
const char *kodo_get_archive_filename(const kodo_file *file) {
  static char *buffer;
  static size_t buffer_size;

  if (file == nullptr) {
    fprintf(stderr, "%s: internal error: lathecomm: %s called without a file\n", program_name, __func__);
    abort();
  }
  if (file->report_name != nullptr) return file->report_name;
  const kodo_file *archive = file->containing_archive;
  if (archive == nullptr) return file->filename;

  const char *archive_name = kodo_report_name(archive);
  // The 3 covers two parentheses and the terminator: "lib.a" and "x.o" need 5 + 3 + 3 = 11 bytes.
  // The buffer then gets half as much again, here 16, so that slightly longer names do not
  // allocate anew.
  size_t needed = strlen(archive_name) + strlen(file->filename) + 3;
  if (needed > buffer_size) {
    free(buffer);
    buffer_size = needed + needed / 2;
    buffer = (char *)kodo_malloc(buffer_size);
    if (buffer == nullptr) {
      // With the size back at zero the next call tries to allocate again instead of writing
      // through the null buffer. Meanwhile the bare member name is returned.
      buffer_size = 0;
      return file->filename;
    }
  }
  snprintf(buffer, buffer_size, "%s(%s)", archive_name, file->filename);
  return buffer;
}

namespace {

// The heading, then " %s" for each name of the allocated list, a newline;
// frees the list.
void print_name_list(FILE *stream, const char *heading, const char *name, const char **names) {
  // The heading is itself the format. When name is null the callers pass a heading without a
  // conversion, and the surplus argument is ignored.
  fprintf(stream, heading, name);
  for (int i = 0; names[i] != nullptr; i++) fprintf(stream, " %s", names[i]);
  fputc('\n', stream);
  free(names);
}

}  // namespace

void list_supported_targets(const char *name, FILE *stream) {
  print_name_list(stream, name == nullptr ? _("Supported targets:") : _("%s: supported targets:"), name,
                  kodo_target_list());
}

void list_supported_architectures(const char *name, FILE *stream) {
  print_name_list(stream, name == nullptr ? _("Supported architectures:") : _("%s: supported architectures:"), name,
                  kodo_arch_list());
}

// Unlike the two lists above, this one stays the caller's: it is read up to its null entry and not
// freed.
void list_matching_formats(char **names) {
  fflush(stdout);
  fprintf(stderr, _("%s: Matching formats:"), program_name);
  for (int i = 0; names[i] != nullptr; i++) fprintf(stderr, " %s", names[i]);
  fputc('\n', stderr);
}

// --- The target and architecture matrix of -i --------------------------

namespace {

// Both bounds are inclusive in the loops below, which cast the numbers to kodo_architecture; 2 to
// 76 makes 75 probes for a target.
const int first_arch = 2;
const int last_arch = 76;

const char *endian_string(kodo_endian order) {
  switch ((int)order) {
    case 0: return _("big endian");
    case 1: return _("little endian");
    default: return _("endianness unknown");
  }
}

// The probes' scratch file in the temporary directory, made as the
// support library makes its temporary files and removed by a failing or
// interrupted run like every scratch file.  Null when it cannot be made
// (no descriptor, no room): that is reported, and the probes it was for
// are a failure of the run.
char *make_probe_file(void) {
  const char *dir = choose_tmpdir();
  char *name = outputs_scratch(dir, "cc");
  if (name == nullptr) non_fatal(_("Cannot create temporary file in %s: %s"), dir, strerror(errno));
  return name;
}

// Pairs with make_probe_file: the file is removed by its name before the memory of that name is
// freed.
void remove_probe_file(char *name) {
  outputs_remove(name);
  free(name);
}

// Open the scratch file with the target, make it an object file and ask for
// the architecture.  -1: the open failed (reported); 0: refused; 1: taken.
// A format failure other than invalid_operation is reported and marks the
// probe failed.
int probe_arch(const char *scratch, const kodo_target *target, int arch, bool *failed) {
  kodo_file *file = kodo_openw(scratch, target->name);
  if (file == nullptr) {
    kodo_nonfatal(target->name);
    *failed = true;
    return -1;
  }
  int taken = 0;
  if (!kodo_set_format(file, kodo_object)) {
    if (kodo_get_error() != kodo_error_invalid_operation) {
      kodo_nonfatal(target->name);
      *failed = true;
    }
  } else if (target->set_arch_mach(file, (kodo_architecture)arch, 0))
    taken = 1;
  // The probe wanted just an answer, so the handle is released without writing. Refused, taken and
  // failed formats all pass here, which leaves the scratch file free to be opened again for the
  // next probe.
  kodo_close_all_done(file);
  return taken;
}

// Step 2: one line per target with its byte orders and the architectures
// it takes.
bool list_target_lines(void) {
  bool failed = false;
  char *scratch = make_probe_file();
  if (scratch == nullptr) return false;
  for (int t = 0; kodo_target_vector[t] != nullptr; t++) {
    const kodo_target *target = kodo_target_vector[t];
    printf(_("%s\n (header %s, data %s)\n"), target->name, endian_string(target->header_order),
           endian_string(target->data_order));
    kodo_file *file = kodo_openw(scratch, target->name);
    if (file == nullptr) {
      kodo_nonfatal(scratch);
      failed = true;
      // A target that cannot be opened has no handle to close; the run is marked as failed and the
      // remaining targets are still listed.
      continue;
    }
    if (kodo_set_format(file, kodo_object)) {
      // One handle serves all the architectures of the target here, whereas probe_arch opens the
      // file afresh for a single one. A refused architecture prints nothing and is no failure.
      for (int a = first_arch; a <= last_arch; a++)
        if (target->set_arch_mach(file, (kodo_architecture)a, 0))
          printf("  %s\n", kodo_printable_arch_mach((kodo_architecture)a, 0));
    } else if (kodo_get_error() != kodo_error_invalid_operation) {
      kodo_nonfatal(target->name);
      failed = true;
    }
    kodo_close_all_done(file);
  }
  remove_probe_file(scratch);
  return !failed;
}

// An unset, non-numeric, zero or negative COLUMNS gives 80.
int table_width(void) {
  const char *columns = getenv("COLUMNS");
  int width = columns != nullptr ? atoi(columns) : 0;
  return width > 0 ? width : 80;
}

// One group of columns: targets [first, last) of the vector.  False when a
// probe failed; *STOP set when no scratch file could be made for it, which
// ends the table.
bool list_table_group(int first, int last, bool *stop) {
  bool failed = false;
  // 15 blanks match the row labels below, which are 14 columns and a space, so the target names
  // stand over their cells.
  printf("\n%*s", 15, " ");
  for (int t = first; t < last; t++) printf("%s ", kodo_target_vector[t]->name);
  putchar('\n');

  char *scratch = make_probe_file();
  if (scratch == nullptr) {
    *stop = true;
    return false;
  }
  for (int a = first_arch; a <= last_arch; a++) {
    const char *arch_name = kodo_printable_arch_mach((kodo_architecture)a, 0);
    // Codes for which the library has no name get no row.
    if (strcmp(arch_name, "UNKNOWN!") == 0) continue;
    printf("%*s ", 14, arch_name);
    for (int t = first; t < last; t++) {
      const kodo_target *target = kodo_target_vector[t];
      // The test is for more than zero because -1, a failed open, must also be drawn as dashes.
      if (probe_arch(scratch, target, a, &failed) > 0)
        printf("%s ", target->name);
      else {
        // As many dashes as the name has letters keep the later columns in line.
        for (size_t n = strlen(target->name); n > 0; n--) putchar('-');
        putchar(' ');
      }
    }
    putchar('\n');
  }
  remove_probe_file(scratch);
  return !failed;
}

}  // namespace

int display_info(void) {
  printf(_("KODO header file version %s\n"), lathe_version_text);
  // A failure in the first listing ends the run with 1, before any table is printed.
  if (!list_target_lines()) return 1;

  int width = table_width();
  bool failed = false;
  int count = 0;
  while (kodo_target_vector[count] != nullptr) count++;
  for (int first = 0; first < count;) {
    // 16 is the 15-column margin plus the space after the name. At width 80 with names of 12
    // letters, wid goes 28, 41, 54, 67; a fifth name would reach 80 and is refused, so four share
    // a group. The first target is taken without a width check, so a very long name still moves
    // the loop forward.
    int wid = (int)strlen(kodo_target_vector[first]->name) + 16;
    int last = first + 1;
    while (last < count) {
      int next = wid + (int)strlen(kodo_target_vector[last]->name) + 1;
      if (next >= width) break;
      wid = next;
      last++;
    }
    bool stop = false;
    if (!list_table_group(first, last, &stop)) failed = true;
    if (stop) break;
    first = last;
  }
  return failed ? 1 : 0;
}

// --- Archive members --------------------------------------------------

void format_member_date(int64_t when, char *buffer, size_t size) {
  time_t t = (time_t)when;
  // The cast back detects a time that time_t cannot hold. ctime gives text such as "Thu Jan  1
  // 00:00:00 1970", from which offset 4 yields "Jan  1 00:00" and offset 20 yields "1970". The
  // length check keeps both offsets inside the string.
  const char *text = (int64_t)t == when ? ctime(&t) : nullptr;
  if (text == nullptr || strlen(text) < 24)
    snprintf(buffer, size, "%s", "??? ?? ??:?? ????");
  else
    snprintf(buffer, size, "%.12s %.4s", text + 4, text + 20);
}

void print_arelt_descr(FILE *stream, kodo_file *member, bool verbose) {
  struct stat status;
  // Without verbose, or when the member's details cannot be had, the line is just the name.
  if (verbose && member->target->stat_arch_elt(member, &status) == 0) {
    char mode[11];
    char date[32];
    mode_string(status.st_mode, mode);
    // Ends the text after ten characters whatever mode_string stored there; the first of them is
    // left out when printing.
    mode[10] = '\0';
    format_member_date((int64_t)status.st_mtime, date, sizeof date);
    fprintf(stream, "%s %lu/%lu %6ld %s ", mode + 1, (unsigned long)status.st_uid, (unsigned long)status.st_gid,
            (long)status.st_size, date);
  }
  fprintf(stream, "%s\n", member->filename);
}

// --- Files and options ------------------------------------------------

void print_usage_rows(FILE *stream, int width, const usage_row *rows, size_t count) {
  for (size_t i = 0; i < count; i++) fprintf(stream, "  %-*s%s\n", width, rows[i].option, _(rows[i].text));
}

void set_demangling_style(const char *name) {
  demangling_style style = cplus_demangle_name_to_style(name);
  if (style == unknown_demangling) fatal(_("unknown demangling style `%s'"), name);
  cplus_demangle_set_style(style);
}

// An empty file gives 0, so callers must test for a negative result, not for zero. stat follows
// symbolic links, so a link to a regular file is accepted.
int64_t get_file_size(const char *path) {
  struct stat status;
  if (stat(path, &status) < 0) {
    if (errno == ENOENT)
      non_fatal(_("'%s': No such file"), path);
    else
      non_fatal(_("Warning: could not locate '%s'.  reason: %s"), path, xstrerror(errno));
    return -1;
  }
  if (!S_ISREG(status.st_mode)) {
    non_fatal(_("Warning: '%s' is not an ordinary file"), path);
    return -1;
  }
  return (int64_t)status.st_size;
}

kodo_vma parse_vma(const char *text, const char *option) {
  const char *end;
  kodo_vma value = kodo_scan_vma(text, &end, 0);
  // The scan has to stop at the terminator; anything left after the number is fatal, and the
  // message names the option it came from.
  if (*end != '\0') fatal(_("%s: bad number: %s"), option, text);
  return value;
}

void set_default_kodo_target(void) {
  if (!kodo_set_default_target(TARGET_TRIPLET))
    fatal(_("can't set KODO default target to `%s': %s"), TARGET_TRIPLET, kodo_errmsg(kodo_get_error()));
}

// --- Temporary names beside a file ------------------------------------

kodo_file *open_written(const char *name, const char *target) {
  // Signals are held from before the file is created until it is recorded, since an interrupt
  // between the two would leave a file that the clean-up does not know of. A failed open records
  // nothing.
  outputs_hold_signals();
  kodo_file *file = kodo_openw(name, target);
  if (file != nullptr) outputs_created(name);
  outputs_release_signals();
  return file;
}

bool close_written(kodo_file *file) {
  if (kodo_close(file)) return true;
  // Both error values are saved because releasing the handle can overwrite them. errno is put back
  // last, so that the caller can still report a system failure with its cause.
  kodo_error error = kodo_get_error();
  int saved_errno = errno;
  kodo_close_all_done(file);
  kodo_set_error(error);
  errno = saved_errno;
  return false;
}

int commit_output(const char *name) {
  // The error number arrives as the return value, not in errno. The failure is reported but not
  // fatal, and the 1 can serve as the caller's exit status.
  int error = outputs_commit(name);
  if (error == 0) return 0;
  non_fatal(_("unable to rename '%s'; reason: %s"), name, xstrerror(error));
  return 1;
}

char *make_tempname(const char *path, int *fd) { return outputs_scratch(path, "st", fd); }

char *make_tempdir(const char *path) { return outputs_scratch_dir(path, "st"); }

kodo_file *replaced_read(const replaced_file *file, const char *name, const char *target) {
  // No replacement file, or one without a descriptor, means an ordinary open by name.
  if (file == nullptr || file->descriptor < 0) return kodo_openr(name, target);
  // Without a descriptor left for the copy the cause is the system's
  // (too many open files), reported with errno as it stands.
  int copy = fcntl(file->descriptor, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    kodo_set_error(kodo_error_system_call);
    return nullptr;
  }
  // The library's handle works on the duplicate, so the descriptor in file stays with its owner.
  // The two still share one file offset, as duplicated descriptors do.
  return kodo_fdopenr(name, target, copy);
}
