// The archiver's emulation hooks: extra usage lines, adding a file to the
// member chain, putting a file in place of a member and extra options.  The
// configured record is the default one.
#include "lathe/bale.h"

#include "lathe/lathecomm.h"

#include <vector>

namespace {

// Archives flattened into their members stay open, and reachable, while the
// members are read from them.
std::vector<kodo_file *> *flattened_archives;

void bale_emul_default_usage(FILE *stream) {
  fprintf(stream, _(" emulation options: \n"));
  fprintf(stream, _("  No emulation specific options\n"));
}

bool bale_emul_default_parse_arg(char *) { return false; }

bool bale_emul_default_replace(kodo_file **link, const char *file_name, bool verbose) {
  kodo_file *old = *link;
  kodo_file *file = kodo_openr(file_name, nullptr);
  if (file == nullptr) kodo_fatal(file_name);
  *link = file;
  if (verbose) printf("r - %s\n", file_name);
  file->next_member = old;
  return true;
}

bool do_bale_emul_default_append(kodo_file **link, kodo_file *file, bool verbose, bool flatten) {
  if (flatten && kodo_check_format(file, kodo_archive)) {
    // The archive's members go in, in their order; the archive itself
    // does not.
    bool added = false;
    if (flattened_archives == nullptr) flattened_archives = new std::vector<kodo_file *>;
    flattened_archives->push_back(file);
    for (kodo_file *member = nullptr;;) {
      kodo_set_error(kodo_error_no_error);
      member = kodo_openr_next_archived_file(file, member);
      if (member == nullptr) break;
      if (do_bale_emul_default_append(link, member, verbose, true)) {
        added = true;
        link = &(*link)->next_member;
      }
    }
    // A walk that met a damaged header or an archive cut short fails.
    if (kodo_get_error() != kodo_error_no_more_archived_files) kodo_fatal(file->filename);
    return added;
  }
  if (verbose) printf("a - %s\n", file->filename);
  file->next_member = *link;
  *link = file;
  return true;
}

bool bale_emul_default_append(kodo_file **link, const char *file_name, bool verbose, bool flatten) {
  kodo_file *file = kodo_openr(file_name, nullptr);
  if (file == nullptr) kodo_fatal(file_name);
  return do_bale_emul_default_append(link, file, verbose, flatten);
}

}  // namespace

const bale_emulation bin_vanilla_emulation = {
    bale_emul_default_usage,
    bale_emul_default_append,
    bale_emul_default_replace,
    bale_emul_default_parse_arg,
};

namespace {
const bale_emulation *const bale_emul = &bin_vanilla_emulation;
}

void bale_emul_usage(FILE *stream) {
  if (bale_emul->usage != nullptr) bale_emul->usage(stream);
}

bool bale_emul_append(kodo_file **link, const char *file_name, bool verbose, bool flatten) {
  if (bale_emul->append != nullptr) return bale_emul->append(link, file_name, verbose, flatten);
  return false;
}

bool bale_emul_replace(kodo_file **link, const char *file_name, bool verbose) {
  if (bale_emul->replace != nullptr) return bale_emul->replace(link, file_name, verbose);
  return false;
}

bool bale_emul_parse_arg(char *argument) {
  if (bale_emul->parse_arg != nullptr) return bale_emul->parse_arg(argument);
  return false;
}
