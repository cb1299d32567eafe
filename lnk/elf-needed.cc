/* Shared libraries named in DT_NEEDED entries of the loaded libraries:
   found along -rpath-link and the scripts' search directories and loaded
   as DT_NEEDED-only inputs.  */
#include "kodo/elf-kodo.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "kodo/elf-link.h"
#include "lnk/lnk.h"
#include "lnk/lnkfile.h"
#include "lnk/lnklang.h"
#include "lnk/lnkmisc.h"
#include "lnk/ppc32elf.h"
#include "quill/quill.h"

namespace {

// lang_for_each_input_file calls its function with the input statement alone, so these globals
// carry arguments in and results out. Set the ones a callback reads before each walk.
const kodo_link_needed_list *global_needed;
lang_input_stmt *global_found;
// Filled by try_needed for the candidate file and compared by stat_needed with the loaded inputs.
struct stat global_stat;
const kodo_link_needed_list *global_vercheck_needed;
bool global_vercheck_failed;

const char *dt_soname(kodo_file *f) {
  if (!is_elf_file(f) || f->format != kodo_object) return nullptr;
  return kodo_elf_get_dt_soname(f);
}

/* The leading part of name up to and including its first ".so.", or 0
   when it has none or contains a "/".  */
size_t versioned_prefix(const char *name) {
  if (strchr(name, '/') != nullptr) return 0;
  const char *suffix = strstr(name, ".so.");
  if (suffix == nullptr) return 0;
  // The 4 counts ".so." itself: for "libx.so.6" the offset is 4 and the result 8, covering
  // "libx.so.".
  return static_cast<size_t>(suffix - name) + 4;
}

// Matches an input by file name or soname. A match that is not as-needed ends the search; an
// as-needed one is kept only until a match that is not as-needed replaces it.
void check_needed(lang_input_stmt *s) {
  if (global_found != nullptr && (kodo_elf_get_dyn_lib_class(global_found->file) & DYN_AS_NEEDED) == 0) return;
  if (s->filename == nullptr || s->file == nullptr) return;
  if (global_found != nullptr && (kodo_elf_get_dyn_lib_class(s->file) & DYN_AS_NEEDED) != 0) return;
  const char *name = global_needed->name;
  if (strcmp(s->filename, name) == 0) {
    global_found = s;
    return;
  }
  const char *soname = dt_soname(s->file);
  if (soname != nullptr && strcmp(soname, name) == 0) global_found = s;
}

void stat_needed(lang_input_stmt *s) {
  if (global_found != nullptr || s->file == nullptr) return;
  if ((kodo_elf_get_dyn_lib_class(s->file) & DYN_AS_NEEDED) != 0) return;
  struct stat st;
  if (kodo_stat(s->file, &st) != 0) {
    einfo("%P:%B: kodo_stat failed: %E\n", s->file);
    return;
  }
  // Device and inode together identify a file, so a library reached by another path or a symlink
  // is still recognised. An inode of 0 is not taken as a match.
  if (st.st_dev == global_stat.st_dev && st.st_ino == global_stat.st_ino && st.st_ino != 0) {
    global_found = s;
    return;
  }
  const char *name = global_needed->name;
  size_t prefix = versioned_prefix(name);
  if (prefix == 0) return;
  const char *soname = dt_soname(s->file);
  if (soname == nullptr) soname = lbasename(s->filename);
  if (strncmp(soname, name, prefix) == 0)
    einfo("%P: warning: %s, needed by %B, may conflict with %s\n", name, global_needed->by, soname);
}

// Fails the candidate when a loaded shared library has the same versioned prefix as one of its
// needs but a different full name: "libx.so.1" loaded against "libx.so.2" needed. An exact match
// is no conflict.
void vercheck(lang_input_stmt *s) {
  if (global_vercheck_failed) return;
  if (s->file == nullptr || (s->file->flags & DYNAMIC) == 0) return;
  const char *soname = dt_soname(s->file);
  if (soname == nullptr) soname = lbasename(s->file->filename);
  for (const kodo_link_needed_list *l = global_vercheck_needed; l != nullptr; l = l->next) {
    const char *name = l->name;
    if (strcmp(soname, name) == 0) continue;
    size_t prefix = versioned_prefix(name);
    if (prefix != 0 && strncmp(soname, name, prefix) == 0) {
      global_vercheck_failed = true;
      return;
    }
  }
}

/* Tries one file name for the needed library.  */
bool try_needed(kodo_file *by, const char *name, bool force) {
  kodo_file *out = link_info.output_file;
  kodo_file *abfd = kodo_openr(name, out->target->name);
  if (abfd == nullptr) return false;
  lnkfile_note_input(name);
  // A file that is no shared library for the output's target is passed over, and false lets the
  // search go on to later directories.
  if (!kodo_check_format(abfd, kodo_object) || (abfd->flags & DYNAMIC) == 0 || abfd->target != out->target) {
    kodo_close(abfd);
    return false;
  }
  if (!force) {
    kodo_link_needed_list *needed;
    if (!kodo_elf_get_kodo_needed_list(abfd, &needed))
      einfo(_("%F%P:%B: kodo_elf_get_kodo_needed_list failed: %E\n"), abfd);
    if (needed != nullptr) {
      global_vercheck_needed = needed;
      global_vercheck_failed = false;
      lang_for_each_input_file(vercheck);
      if (global_vercheck_failed) {
        kodo_close(abfd);
        return false;
      }
    }
  }
  if (kodo_stat(abfd, &global_stat) != 0) einfo(_("%F%P:%B: kodo_stat failed: %E\n"), abfd);
  const char *soname = lbasename(name);
  if (trace_file_tries) info_msg(_("found %s at %s\n"), soname, name);
  // Must be cleared: the caller may have left an as-needed match here, and stat_needed does
  // nothing once it is set.
  global_found = nullptr;
  lang_for_each_input_file(stat_needed);
  if (global_found != nullptr) {
    /* Already part of the link.  */
    kodo_close(abfd);
    return true;
  }
  /* NAME stays as the file's name, so its tail can serve.  */
  kodo_elf_set_dt_needed_name(abfd, soname);
  int link_class = DYN_DT_NEEDED;
  // A library whose own class bars adding its needs passes that restriction on to the libraries
  // loaded for it.
  if (by != nullptr && (kodo_elf_get_dyn_lib_class(by) & DYN_NO_ADD_NEEDED) != 0)
    link_class |= DYN_NO_NEEDED | DYN_NO_ADD_NEEDED;
  kodo_elf_set_dyn_lib_class(abfd, link_class);
  if (!abfd->target->link_add_symbols(abfd, &link_info)) einfo(_("%F%B: could not read symbols: %E\n"), abfd);
  return true;
}

bool search_needed(const char *path, kodo_file *by, const char *name, bool force) {
  if (name[0] == '/') return try_needed(by, name, force);
  if (path == nullptr || *path == '\0') return false;
  for (;;) {
    const char *s = strchr(path, config.rpath_separator);
    if (s == nullptr) s = path + strlen(path);
    std::string filename;
    // An empty path element adds no directory, so the bare name is tried relative to the current
    // directory.
    if (s != path) {
      filename.assign(path, static_cast<size_t>(s - path));
      filename += '/';
    }
    filename += name;
    char *copy = xstrdup(filename.c_str());
    if (try_needed(by, copy, force)) return true;
    // Freed only on failure; after success the opened file may still be using the name.
    free(copy);
    if (*s == '\0') return false;
    path = s + 1;
  }
}

}  // namespace

void vlkelf32ppc_search_needed() {
  /* Names already handled by an entry whose library is not as-needed.  */
  std::unordered_set<std::string> handled;
  for (const kodo_link_needed_list *l = kodo_elf_get_needed_list(link_info.output_file, &link_info); l != nullptr;
       l = l->next) {
    kodo_file *by = l->by;
    const char *name = l->name;
    // Skipped before the name is recorded, so the same name needed by another library that is not
    // as-needed is still handled.
    if (by != nullptr && (kodo_elf_get_dyn_lib_class(by) & DYN_AS_NEEDED) != 0) continue;
    if (!handled.insert(name).second) continue;

    global_needed = l;
    global_found = nullptr;
    lang_for_each_input_file(check_needed);
    if (global_found != nullptr && (kodo_elf_get_dyn_lib_class(global_found->file) & DYN_AS_NEEDED) == 0) continue;

    if (trace_file_tries) info_msg(_("%s needed by %B\n"), name, by);

    // The only match is an as-needed library, so its own file is loaded again as a needed one;
    // forcing skips the version check.
    if (global_found != nullptr && try_needed(by, global_found->filename, true)) continue;

    bool found = false;
    // The first pass refuses candidates whose needs conflict with loaded versions; the second
    // takes them, so a conflicting library is used only when the first pass finds nothing in any
    // directory.
    for (int force = 0; force < 2 && !found; ++force) {
      if (search_needed(command_line.rpath_link, by, name, force != 0)) {
        found = true;
        break;
      }
      for (lnkfile_search_dir *search = search_head; search != nullptr; search = search->next) {
        if (search->cmdline) continue;
        char *filename = concat(search->name, "/", name, nullptr);
        if (try_needed(by, filename, force != 0)) {
          found = true;
          break;
        }
        free(filename);
      }
    }
    if (!found) einfo("%P: warning: %s, needed by %B, not found (try using -rpath or -rpath-link)\n", name, by);
  }
}
