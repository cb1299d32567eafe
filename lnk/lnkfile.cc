/* Finding and opening inputs, libraries and scripts.  */
#include "lnk/lnkfile.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "config.h"
#include "lnk/lnk.h"
#include "lnk/lnkemul.h"
#include "lnk/lnkgram.h"
#include "lnk/lnklang.h"
#include "lnk/lnklex.h"
#include "lnk/lnkmisc.h"
#include "quill/filenames.h"
#include "quill/outputs.h"
#include "quill/quill.h"
#include "quill/replace.h"
#include "quill/safe-ctype.h"

// Turns names of inputs, libraries and scripts into open files. Directories and architecture names
// are first registered in two linked lists kept in the order given; an input search then walks
// them, architecture by architecture and directory by directory, until a candidate is accepted.
// Whether a candidate is kept or the walk goes on depends on its format, its architecture and, for
// an unrecognised file, a quick look at it as a script. Scripts share the directory list, with one
// extra script directory hung on its end while a script is sought. Files opened here are checked
// against the link's outputs before they are read.
lnkfile_search_dir *search_head;
const char *lnkfile_input_filename;
bool lnkfile_assumed_script;
kodo_architecture lnkfile_output_architecture;
unsigned long lnkfile_output_machine;
const char *lnkfile_output_machine_name = "";

namespace {

// Points at the null link that ends the list, so an append needs no walk. find_command_file
// redirects it for a moment so that lnkfile_add_library_path builds script_search instead.
lnkfile_search_dir **search_tail_ptr = &search_head;
lnkfile_search_arch *search_arch_head;
lnkfile_search_arch **search_arch_tail_ptr = &search_arch_head;
// Holds at most one directory, the first candidate that has a script subdirectory, and stays null
// when none has.
lnkfile_search_dir *script_search;
// Set before the candidates are probed, so a probe that finds nothing is not repeated for the next
// script.
bool script_search_done;
const char slash[] = "/";

bool is_absolute(const char *path) { return path[0] == '/'; }

/* Probes a file the library did not recognise as a linker script: false
   when its OUTPUT_FORMAT names another output format.  */
bool library_script_compatible(const char *attempt) {
  // While this is set, yyerror first says that the file format was not recognised, which explains
  // a syntax error in what may not be a script at all.
  lnkfile_assumed_script = true;
  lnkfile_open_command_file(attempt);
  parser_input = input_none;
  lnklex_both();
  bool skip = false;
  bool finished = false;
  // A start value that is neither 0 nor OUTPUT_FORMAT, so the first pass of the loop just reads a
  // token.
  int token = INPUT_SCRIPT;
  while (token != 0) {
    if (token != OUTPUT_FORMAT) {
      token = yylex();
      continue;
    }
    token = yylex();
    // Goes back without reading on: the unexpected token is tested again at the top of the loop,
    // so an OUTPUT_FORMAT or the end of input standing here is still seen.
    if (token != '(') continue;
    if ((token = yylex()) != NAME) continue;
    char *arg1 = yylval.name, *arg2 = nullptr, *arg3 = nullptr;
    token = yylex();
    if (token == ',') {
      if ((token = yylex()) != NAME) continue;
      arg2 = yylval.name;
      if ((token = yylex()) != ',' || (token = yylex()) != NAME) continue;
      arg3 = yylval.name;
      token = yylex();
    }
    if (token == ')') {
      const char *arg = arg1;
      // For OUTPUT_FORMAT(a, b, c) a big-endian link compares b, a little-endian link c, and a
      // link with neither option a. The one-name form compares that name whatever the option.
      if (command_line.endian == ENDIAN_BIG && arg2 != nullptr)
        arg = arg2;
      else if (command_line.endian == ENDIAN_LITTLE && arg3 != nullptr)
        arg = arg3;
      if (strcmp(arg, lang_get_output_target()) != 0) skip = true;
    }
    finished = true;
    break;
  }
  lnklex_popstate();
  lnkfile_assumed_script = false;
  /* The rest of the script is not needed now; it is read again later.  */
  if (finished) lex_drop_input();
  // open_command_file_1 left the stream here when the probe began; it is closed and cleared so
  // that the later full reading starts with a handle of its own.
  if (saved_script_handle != nullptr) {
    fclose(saved_script_handle);
    saved_script_handle = nullptr;
  }
  // A script without an OUTPUT_FORMAT counts as compatible, since skip is set by a differing name
  // alone.
  return !skip;
}

// Leaves entry->file null, which is the state lnkfile_try_open_kodo promises when it returns false
// and the search moves to the next directory.
void skip_incompatible(const char *attempt, lang_input_stmt *entry) {
  if (command_line.warn_search_mismatch)
    einfo(_("%P: skipping incompatible %s when searching for %s\n"), attempt, entry->symbol_name);
  kodo_close(entry->file);
  entry->file = nullptr;
}

// Gives the candidates in order of preference: relative to the installed program in two layouts,
// the configured directory itself, then the program's own directory. The caller frees the string
// and must expect null.
char *find_scripts_dir_candidate(int which) {
  switch (which) {
    case 0: return make_relative_prefix(program_name, BINDIR, TOOLLIBDIR);
    case 1: return make_relative_prefix(program_name, TOOLBINDIR, TOOLLIBDIR);
    case 2: return xstrdup(TOOLLIBDIR);
    default: return make_relative_prefix(program_name, ".", ".");
  }
}

// Tries NAME as it stands, then NAME under the search directories. With default_only both the
// plain name and the -L directories are passed over, so a file of the same name in the current
// directory cannot replace a default script.
FILE *find_command_file(const char *name, bool default_only) {
  if (!default_only) {
    FILE *result = try_open(name, "");
    if (result != nullptr) return result;
  }
  if (!script_search_done) {
    script_search_done = true;
    for (int which = 0; which < 4; ++which) {
      char *dir = find_scripts_dir_candidate(which);
      if (dir == nullptr) continue;
      if (check_for_scripts_dir(dir)) {
        lnkfile_search_dir **save_tail = search_tail_ptr;
        search_tail_ptr = &script_search;
        lnkfile_add_library_path(dir, true);
        search_tail_ptr = save_tail;
        // The list node made its own copy of the name, so the candidate can be freed here.
        free(dir);
        break;
      }
      free(dir);
    }
  }
  /* The script directory comes after the -L directories for this search
     only.  */
  *search_tail_ptr = script_search;
  FILE *result = nullptr;
  for (lnkfile_search_dir *search = default_only ? script_search : search_head; search != nullptr;
       search = search->next) {
    char *buffer = concat(search->name, slash, name, nullptr);
    result = try_open(buffer, "");
    free(buffer);
    if (result != nullptr) break;
  }
  *search_tail_ptr = nullptr;
  return result;
}

void open_command_file_1(const char *name, bool default_only) {
  FILE *stream = find_command_file(name, default_only);
  if (stream == nullptr) {
    kodo_set_error(kodo_error_system_call);
    einfo(_("%P%F: cannot open linker script file %s: %E\n"), name);
  }
  lex_push_file(stream, name);
  // Keeps the caller's pointer, not a copy; yyerror prints it later, so the string has to outlive
  // the parse.
  lnkfile_input_filename = name;
  lineno = 1;
  saved_script_handle = stream;
}

}  // namespace

// Resolves NAME and tests whether the sysroot is a leading part of it that ends at a directory
// boundary. With the sysroot "/sys" (length 4), "/sys/lib" has '/' at index 4, is cut to "/sys"
// and matches, while "/system" has 't' there and fails. NOTSAME excludes the sysroot directory
// itself. Without a sysroot, or when NAME cannot be resolved, the answer is false.
bool is_sysrooted_pathname(const char *name, bool notsame) {
  if (lnk_canon_sysroot == nullptr) return false;
  char *realname = lrealpath(name);
  if (realname == nullptr) return false;
  size_t len = strlen(realname);
  size_t root = static_cast<size_t>(lnk_canon_sysroot_len);
  bool result = false;
  if ((!notsame && len == root) || (len > root && realname[root] == '/')) {
    realname[root] = '\0';
    result = filename_cmp(lnk_canon_sysroot, realname) == 0;
  }
  free(realname);
  return result;
}

void lnkfile_add_library_path(const char *name, bool cmdline) {
  // Directories that come from a script are dropped without a message when the link is limited to
  // command-line directories.
  if (!cmdline && config.only_cmd_line_lib_dirs) return;
  lnkfile_search_dir *n = static_cast<lnkfile_search_dir *>(xmalloc(sizeof *n));
  n->next = nullptr;
  n->cmdline = cmdline;
  *search_tail_ptr = n;
  search_tail_ptr = &n->next;
  // A leading '=' stands for the sysroot: with the sysroot "/sys", "=/usr/lib" is stored as
  // "/sys/usr/lib". Other names are kept as given and merely tested for lying inside it.
  if (name[0] == '=') {
    n->name = concat(lnk_sysroot, name + 1, nullptr);
    n->sysrooted = true;
  } else {
    n->name = xstrdup(name);
    n->sysrooted = is_sysrooted_pathname(name, false);
  }
}

// The list gets a lower-case copy for building library file names, while
// lnkfile_output_machine_name keeps the caller's own string with its case, so that string must
// stay alive.
void lnkfile_add_arch(const char *in_name) {
  char *name = xstrdup(in_name);
  lnkfile_search_arch *n = static_cast<lnkfile_search_arch *>(xmalloc(sizeof *n));
  lnkfile_output_machine_name = in_name;
  n->name = name;
  n->next = nullptr;
  for (char *p = name; *p != '\0'; ++p) *p = static_cast<char>(TOLOWER(static_cast<unsigned char>(*p)));
  *search_arch_tail_ptr = n;
  search_arch_tail_ptr = &n->next;
}

// When STRING is not known, a default replaces the architecture alone and leaves machine and name
// as they were. Passing kodo_arch_unknown means there is no default and makes an unknown name an
// error, as the OUTPUT_ARCH command does.
void lnkfile_set_output_arch(const char *string, kodo_architecture defarch) {
  const kodo_arch_info *arch = kodo_scan_arch(string);
  if (arch != nullptr) {
    lnkfile_output_architecture = arch->arch;
    lnkfile_output_machine = arch->mach;
    lnkfile_output_machine_name = arch->printable_name;
  } else if (defarch != kodo_arch_unknown)
    lnkfile_output_architecture = defarch;
  else
    einfo(_("%P%F: cannot represent machine `%s'\n"), string);
}

void lnkfile_note_input(const char *name) {
  if (outputs_note_input(name) == nullptr) return;
  // The outputs are given up before the fatal message, so that their cleanup does not depend on
  // anything that follows it.
  outputs_abandon();
  einfo(_("%P%F: input file '%s' is the same as output file\n"), name);
}

kodo_file *lnkfile_next_member(kodo_file *archive, kodo_file *member) {
  // Null means both "end" and "failure", and the error code tells them apart. Without this reset a
  // no_more_archived_files left by an earlier walk could make a failure look like a normal end.
  kodo_set_error(kodo_error_no_error);
  kodo_file *next = kodo_openr_next_archived_file(archive, member);
  if (next == nullptr && kodo_get_error() != kodo_error_no_more_archived_files) einfo(_("%F%B: %E\n"), archive);
  return next;
}

void lnkfile_note_thin_members(kodo_file *archive) {
  for (kodo_file *member = lnkfile_next_member(archive, nullptr); member != nullptr;
       member = lnkfile_next_member(archive, member)) {
    /* A member of an archive the thin one names is read from that archive.  */
    kodo_file *file = member;
    while (file->containing_archive != nullptr) file = file->containing_archive;
    lnkfile_note_input(file->filename);
  }
}

// True ends the caller's search with entry->file open; false leaves entry->file null so that
// another candidate can be tried. True does not mean the format is known: entry->unrecognized then
// holds the reason.
bool lnkfile_try_open_kodo(const char *attempt, lang_input_stmt *entry) {
  entry->unrecognized = kodo_error_no_error;
  entry->file = kodo_openr(attempt, entry->target);
  if (entry->file != nullptr) lnkfile_note_input(attempt);
  if (trace_file_tries) {
    if (entry->file == nullptr)
      info_msg(_("attempt to open %s failed\n"), attempt);
    else
      info_msg(_("attempt to open %s succeeded\n"), attempt);
  }
  if (entry->file == nullptr) {
    // A bad target name would fail in the same way for the next candidate, so it is reported here
    // instead of being taken for a missing file.
    if (kodo_get_error() == kodo_error_invalid_target) einfo(_("%F%P: invalid KODO target `%s'\n"), entry->target);
    return false;
  }
  if (!entry->search_dirs && entry->dynamic) return true;

  kodo_file *check = entry->file;
  // An archive is judged by its first member. An empty one has nothing to compare and is accepted
  // below.
  if (kodo_check_format(entry->file, kodo_archive)) check = kodo_openr_next_archived_file(entry->file, nullptr);
  if (check == nullptr) return true;

  if (kodo_check_format(check, kodo_object)) {
    if (!entry->dynamic && (entry->file->flags & DYNAMIC) != 0)
      einfo(_("%F%P: attempted static link of dynamic object `%s'\n"), attempt);
    // A file named outright is taken whatever its architecture; skipping makes sense only when a
    // search can offer another one.
    if (!entry->search_dirs) return true;
    if (kodo_arch_get_compatible(check, link_info.output_file, command_line.accept_unknown_input_arch) == nullptr &&
        !(check->target->family == kodo_family_xcoff && link_info.output_file->target->family == kodo_family_xcoff &&
          kodo_check_format(entry->file, kodo_archive))) {
      skip_incompatible(attempt, entry);
      return false;
    }
    return true;
  }

  // An archive whose first member is not an object is kept, and unrecognized stays clear.
  if (check != entry->file) return true;
  entry->unrecognized = kodo_get_error();
  // The order matters: the emulation may claim the file first, and only then is it scanned as a
  // script, which moves the scanner.
  if (entry->search_dirs && entry->unrecognized == kodo_error_file_not_recognized &&
      !lnkemul_unrecognized_file(entry) && !library_script_compatible(attempt)) {
    skip_incompatible(attempt, entry);
    return false;
  }
  return true;
}

// On success entry->filename takes over the allocated path; on failure the string is freed and the
// old name stays for the next attempt. LIB, ARCH and SUFFIX must not be null, because concat stops
// at the first null argument.
bool lnkfile_open_file_search(const char *arch, lang_input_stmt *entry, const char *lib, const char *suffix) {
  if (!entry->is_archive) {
    if (entry->sysrooted && is_absolute(entry->filename)) {
      char *name = concat(lnk_sysroot, entry->filename, nullptr);
      if (lnkfile_try_open_kodo(name, entry)) {
        entry->filename = name;
        return true;
      }
      free(name);
    } else if (lnkfile_try_open_kodo(entry->filename, entry)) {
      entry->sysrooted = is_absolute(entry->filename) && is_sysrooted_pathname(entry->filename, true);
      return true;
    }
    // An absolute name is not combined with the search directories.
    if (is_absolute(entry->filename)) return false;
  }
  for (lnkfile_search_dir *search = search_head; search != nullptr; search = search->next) {
    // The shared form is tried before the static one within a directory, so a static library in an
    // earlier directory still wins over a shared one in a later directory.
    if (entry->dynamic && !link_info.relocatable && lnkemul_open_dynamic_archive(arch, search, entry)) {
      entry->sysrooted = search->sysrooted;
      return true;
    }
    char *string;
    // Directory "/usr/lib", lib "lib", name "m", an arch of "" and suffix ".a" give
    // "/usr/lib/libm.a". A name that is not a library is appended unchanged.
    if (entry->is_archive)
      string = concat(search->name, slash, lib, entry->filename, arch, suffix, nullptr);
    else
      string = concat(search->name, slash, entry->filename, nullptr);
    if (lnkfile_try_open_kodo(string, entry)) {
      entry->filename = string;
      entry->sysrooted = search->sysrooted;
      return true;
    }
    free(string);
  }
  return false;
}

void lnkfile_open_file(lang_input_stmt *entry) {
  if (entry->file != nullptr) return;
  if (!entry->search_dirs) {
    if (lnkfile_try_open_kodo(entry->filename, entry)) return;
    if (strcmp(entry->filename, entry->symbol_name) != 0)
      einfo(_("%P: cannot find %s (%s): %E\n"), entry->filename, entry->symbol_name);
    else
      einfo(_("%P: cannot find %s: %E\n"), entry->symbol_name);
  } else {
    // With no architecture registered this loop does not run and the library is reported missing,
    // so lnkfile_add_arch has to come first, even if with an empty name.
    for (lnkfile_search_arch *arch = search_arch_head; arch != nullptr; arch = arch->next)
      if (lnkfile_open_file_search(arch->name, entry, "lib", ".a") ||
          lnkemul_find_potential_libraries(arch->name, entry) != 0) {
        // The name is settled now, so the entry is no longer treated as one to search for.
        entry->search_dirs = 0;
        return;
      }
    if (entry->sysrooted && lnk_sysroot != nullptr && is_absolute(entry->symbol_name))
      einfo(_("%P: cannot find %s inside %s\n"), entry->symbol_name, lnk_sysroot);
    else
      einfo(_("%P: cannot find %s\n"), entry->symbol_name);
  }
  // Reached on failure alone. The flags record it, so that other missing inputs can be reported in
  // the same run.
  entry->missing = 1;
  missing_file = true;
}

// An empty EXTEN means one attempt only. The caller owns the returned stream.
FILE *try_open(const char *name, const char *exten) {
  FILE *result = fopen_for_reading(name, "r");
  if (result != nullptr) lnkfile_note_input(name);
  if (trace_file_tries) {
    if (result == nullptr)
      info_msg(_("cannot find script file %s\n"), name);
    else
      info_msg(_("opened script file %s\n"), name);
  }
  if (result != nullptr || *exten == '\0') return result;
  char *buff = concat(name, exten, nullptr);
  result = fopen_for_reading(buff, "r");
  if (result != nullptr) lnkfile_note_input(buff);
  if (trace_file_tries) {
    if (result == nullptr)
      info_msg(_("cannot find script file %s\n"), buff);
    else
      info_msg(_("opened script file %s\n"), buff);
  }
  free(buff);
  return result;
}

// The subdirectory serves as a marker here: find_command_file then adds DIR itself, not the
// subdirectory, to the script search.
bool check_for_scripts_dir(const char *dir) {
  char *buf = concat(dir, "/lnkscripts", nullptr);
  struct stat s;
  bool res = stat(buf, &s) == 0 && S_ISDIR(s.st_mode);
  free(buf);
  return res;
}

void lnkfile_open_command_file(const char *name) { open_command_file_1(name, false); }

void lnkfile_open_default_command_file(const char *name) { open_command_file_1(name, true); }
