// The output object: created through the object-file library before any
// source is read, closed by the exit hook, removed after a failed run.
#include "smithy/as.h"

#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "quill/outputs.h"

static bool created;
static bool removed;
// The file the output name held before this run, moved aside under a
// scratch name until the run ends, so that a source that turns out to be
// the output can be put back; and the output's own identity.
static char *previous;
static struct stat output_identity;
static bool have_identity;

// Moves a non-empty ordinary file at NAME aside; the scratch name is
// removed when the run ends, as NAME's old contents would have been.
static void set_previous_aside(const char *name) {
  struct stat st;
  if (lstat(name, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return;
  std::string dir(name, lbasename(name) - name);
  std::string templ = dir + "stXXXXXX";
  int fd = mkstemp(templ.data());
  if (fd < 0) return;
  close(fd);
  outputs_created(templ.c_str());
  if (rename(name, templ.c_str()) != 0) {
    unlink(templ.c_str());
    outputs_keep(templ.c_str());
    return;
  }
  // The scratch file is now the old file: registered by its new identity.
  outputs_keep(templ.c_str());
  outputs_created(templ.c_str());
  previous = xstrdup(templ.c_str());
}

bool output_file_was_created() { return created; }

void output_file_remove() {
  if (created && !removed) {
    unlink_if_ordinary(out_file_name);
    removed = true;
  }
}

FILE *open_side_output(const char *name) { return outputs_fopen(name); }

void close_side_output(FILE *stream, const char *name) {
  int error = name != nullptr ? outputs_close_stream(stream) : outputs_flush_stdout();
  if (error != 0) anvil_fatal(_("can't write %s: %s"), name != nullptr ? name : _("standard output"), xstrerror(error));
  if (name != nullptr) outputs_keep(name);
}

void output_file_create(const char *name) {
  if (name[0] == '-' && name[1] == '\0') anvil_fatal(_("can't open a kodo on stdout %s"), name);
  outputs_hold_signals();
  set_previous_aside(name);
  stdoutput = kodo_openw(name, ppc_target_format());
  if (stdoutput) outputs_created(name);
  outputs_release_signals();
  if (!stdoutput && previous != nullptr && rename(previous, name) == 0) outputs_keep(previous);
  if (!stdoutput) {
    kodo_error err = kodo_get_error();
    if (err == kodo_error_invalid_target) anvil_fatal(_("selected target format '%s' unknown"), ppc_target_format());
    anvil_fatal(_("can't create %s: %s"), name, kodo_errmsg(err));
  }
  created = true;
  have_identity = stat(name, &output_identity) == 0;
  kodo_set_format(stdoutput, kodo_object);
  stdoutput->target->set_arch_mach(stdoutput, ppc_arch(), ppc_mach());
  if (flag_traditional_format) stdoutput->flags |= TRADITIONAL_FORMAT;
}

void output_file_close(const char *name) {
  if (!stdoutput) return;
  kodo_file *file = stdoutput;
  // Cleared first: a fatal error below runs the exit hooks again.
  stdoutput = nullptr;
  // A removed output is closed without writing anything into it.
  bool ok = removed ? kodo_close_all_done(file) : kodo_close(file);
  if (!ok) anvil_fatal(_("can't close %s: %s"), name, kodo_errmsg(kodo_get_error()));
  if (!removed) outputs_keep(name);
}

void output_file_check_source(FILE *stream, const char *name) {
  struct stat st;
  if (!have_identity || fstat(fileno(stream), &st) != 0 || st.st_dev != output_identity.st_dev ||
      st.st_ino != output_identity.st_ino)
    return;
  fclose(stream);
  // The output goes, and the file it replaced comes back unchanged.
  output_file_remove();
  if (previous != nullptr && rename(previous, out_file_name) == 0) outputs_keep(previous);
  anvil_fatal(_("input file `%s' is the same as output file"), name);
}
