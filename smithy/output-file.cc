// The output object: begun through the object-file library before any
// source is read, closed and put in place by the exit hook, removed after a
// failed run.
#include "smithy/as.h"

#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "quill/outputs.h"

static bool created;
static bool removed;

bool output_file_was_created() { return created; }

void output_file_remove() {
  if (created && !removed) {
    outputs_discard(out_file_name);
    removed = true;
  }
}

FILE *open_side_output(const char *name) { return outputs_fopen(name); }

void close_side_output(FILE *stream, const char *name) {
  int error = name != nullptr ? outputs_close_stream(stream) : outputs_flush_stdout();
  if (error != 0) anvil_fatal(_("can't write %s: %s"), name != nullptr ? name : _("standard output"), xstrerror(error));
  if (name != nullptr && (error = outputs_commit(name)) != 0)
    anvil_fatal(_("can't rename %s into place: %s"), name, xstrerror(error));
}

void output_file_create(const char *name) {
  if (name[0] == '-' && name[1] == '\0') anvil_fatal(_("can't open a kodo on stdout %s"), name);
  // The object is written beside its name and put in place when it is
  // closed: until then the name holds the file it held.
  int error = outputs_begin(name, output_kind::object);
  if (error == 0) stdoutput = kodo_openw(name, ppc_target_format());
  if (!stdoutput) {
    outputs_abandon();
    kodo_error err = kodo_get_error();
    if (error != 0) {
      errno = error;
      err = kodo_error_system_call;
      kodo_set_error(err);
    }
    if (err == kodo_error_invalid_target) anvil_fatal(_("selected target format '%s' unknown"), ppc_target_format());
    anvil_fatal(_("can't create %s: %s"), name, kodo_errmsg(err));
  }
  created = true;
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
  if (removed) return;
  int error = outputs_commit(name);
  if (error != 0) {
    removed = true;
    anvil_fatal(_("can't rename %s into place: %s"), name, xstrerror(error));
  }
}

void output_file_check_source(FILE *stream, const char *name) {
  if (outputs_note_input(name) == nullptr) return;
  fclose(stream);
  // The output goes, the listing and dependency file are not written, and
  // every file of their names stays as it was.
  output_file_remove();
  outputs_abandon();
  anvil_fatal(_("input file `%s' is the same as output file"), name);
}
