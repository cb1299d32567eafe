/* Input-file statements, the walk that opens and loads them, and the
   registration of loaded files with the link.  */
#include <cstdlib>
#include <cstring>

#include "lnk/lnk.h"
#include "lnk/lnkemul.h"
#include "lnk/lnkfile.h"
#include "lnk/lnkgram.h"
#include "lnk/lnklang.h"
#include "lnk/lnkmisc.h"
#include "quill/quill.h"

// Records the inputs of the link and loads them on a walk over the statement list. new_afile makes
// an input statement and queues it on input_file_chain; open_input_kodos later hands the real ones
// to load_symbols, which opens the file and treats it as object, archive or script.
// lnklang_add_file registers an object with the link before its symbols are added, while a script
// is parsed into a separate list that the walk then splices in. Option globals are copied into
// each statement at creation, because loading happens later.
bool lnklang_sysrooted_script;

// The name is stored, not copied, so it must outlive the statement. With add_to_list false the
// statement is on input_file_chain only, where lookup_name can find it but open_input_kodos does
// not meet it.
lang_input_stmt *new_afile(const char *name, lang_input_file_kind kind, const char *target, bool add_to_list) {
  lang_input_stmt *p;
  if (add_to_list)
    p = stmt_cast<lang_input_stmt>(new_statement(lang_input_statement_enum, sizeof(lang_input_stmt), stat_ptr));
  else {
    p = static_cast<lang_input_stmt *>(stat_alloc(sizeof(lang_input_stmt)));
    memset(p, 0, sizeof *p);
    p->header.kind = lang_input_statement_enum;
  }
  lang_has_input_file = true;
  p->target = target;
  p->sysrooted = 0;
  p->filename = name;
  p->symbol_name = name;
  p->is_archive = 0;
  p->just_syms = 0;
  switch (kind) {
    case lang_input_file_is_symbols_only_enum:
      p->real = 1;
      p->just_syms = 1;
      p->search_dirs = 0;
      break;
    case lang_input_file_is_fake_enum:
      p->real = 0;
      p->search_dirs = 0;
      break;
    case lang_input_file_is_l_enum:
      p->is_archive = 1;
      p->real = 1;
      // For name "c" this gives "-lc", so lookup_name("c") does not take a library given as -lc
      // for a file called "c".
      p->symbol_name = concat("-l", name, nullptr);
      p->search_dirs = 1;
      break;
    case lang_input_file_is_marker_enum:
      p->real = 0;
      p->search_dirs = 1;
      break;
    case lang_input_file_is_search_file_enum:
      p->sysrooted = lnklang_sysrooted_script;
      p->real = 1;
      p->search_dirs = 1;
      break;
    case lang_input_file_is_file_enum:
      p->real = 1;
      p->search_dirs = 0;
      break;
    default: FAIL();
  }
  p->file = nullptr;
  p->next_real = nullptr;
  p->next_file = nullptr;
  // Later option changes must not reach this file, so the settings in force now are kept with it;
  // load_as_script puts them back while it parses a script.
  p->dynamic = config.dynamic_link;
  p->add_needed_dynamic = add_DT_NEEDED_for_dynamic;
  p->add_needed_regular = add_DT_NEEDED_for_regular;
  p->whole_archive = whole_archive;
  p->loaded = 0;
  p->missing = 0;
  *input_file_chain.tail = p;
  input_file_chain.tail = &p->next_real;
  return p;
}

lang_input_stmt *lang_add_input_file(const char *name, lang_input_file_kind kind, const char *target) {
  /* -l:NAME looks for exactly NAME along the library path.  */
  if (kind == lang_input_file_is_l_enum && name != nullptr && name[0] == ':' && name[1] != '\0')
    return new_afile(name + 1, lang_input_file_is_search_file_enum, target, true);
  // A lone ":" also comes here and stays an ordinary library name.
  return new_afile(name, kind, target, true);
}

// Returns the first input whose symbol_name equals name, making one when none matches, and loads
// it if it is real and not yet loaded. Null means the load failed.
lang_input_stmt *lookup_name(const char *name) {
  lang_input_stmt *search;
  for (search = input_file_chain.head; search != nullptr; search = search->next_real)
    if (search->symbol_name != nullptr && strcmp(search->symbol_name, name) == 0) break;
  if (search == nullptr) search = new_afile(name, lang_input_file_is_search_file_enum, default_target, false);
  if (search->loaded || !search->real) return search;
  // The null place means there is no list to take a script's statements, so the file has to be an
  // object or archive, or be claimed by the emulation.
  if (!load_symbols(search, nullptr)) return nullptr;
  return search;
}

namespace {

void apply_excluded_libs(kodo_file *archive) {
  for (lang_name_list *n = excluded_libs; n != nullptr; n = n->next) {
    if (strcmp(n->name, "ALL") == 0) {
      archive->no_export = 1;
      return;
    }
    const char *base = lbasename(archive->filename);
    size_t len = strlen(n->name);
    // An entry "libfoo" matches "libfoo" and "libfoo.a" but not "libfoobar.a". The strncmp comes
    // first because its success proves that base has at least len characters, which makes
    // base[len] readable.
    if (strncmp(n->name, base, len) == 0 && (base[len] == '\0' || strcmp(base + len, ".a") == 0)) {
      archive->no_export = 1;
      return;
    }
  }
}

/* Reads an input that is no object file as a script in its place.  */
void load_as_script(lang_input_stmt *entry, lang_statement_list *place) {
  kodo_close(entry->file);
  entry->file = nullptr;
  lnkfile_assumed_script = true;
  lnkfile_open_command_file(entry->filename);
  // Statements made by yyparse now collect in place until the matching pop_stat_ptr.
  push_stat_ptr(place);
  // Input statements created during yyparse copy these globals in new_afile, so the entry's own
  // settings have to be in force for the parse.
  bool save_sysrooted = lnklang_sysrooted_script;
  bool save_regular = add_DT_NEEDED_for_regular;
  bool save_dynamic = add_DT_NEEDED_for_dynamic;
  bool save_whole = whole_archive;
  lnklang_sysrooted_script = entry->sysrooted;
  add_DT_NEEDED_for_regular = entry->add_needed_regular;
  add_DT_NEEDED_for_dynamic = entry->add_needed_dynamic;
  whole_archive = entry->whole_archive;
  parser_input = input_script;
  config.dynamic_link = entry->dynamic;
  yyparse();
  lnkfile_assumed_script = false;
  lnklang_sysrooted_script = save_sysrooted;
  add_DT_NEEDED_for_regular = save_regular;
  add_DT_NEEDED_for_dynamic = save_dynamic;
  whole_archive = save_whole;
  pop_stat_ptr();
}

bool load_whole_archive(lang_input_stmt *entry) {
  bool loaded = true;
  kodo_file *member = nullptr;
  for (;;) {
    // Passing the previous member gives the next one; null asks for the first.
    member = lnkfile_next_member(entry->file, member);
    if (member == nullptr) break;
    if (!kodo_check_format(member, kodo_object)) {
      einfo(_("%F%B: member %B in archive is not an object\n"), entry->file, member);
      loaded = false;
    }
    if (!link_info.callbacks->add_archive_element(&link_info, member, "--whole-archive")) FAIL();
    if (!member->target->link_add_symbols(member, &link_info)) {
      einfo(_("%F%B: could not read symbols: %E\n"), member);
      loaded = false;
    }
  }
  entry->loaded = loaded;
  return loaded;
}

}  // namespace

// True does not always mean that symbols were added: a missing file, a parsed script and a file
// taken by the emulation return true as well, with entry->loaded left unset here.
bool load_symbols(lang_input_stmt *entry, lang_statement_list *place) {
  if (entry->loaded) return true;
  lnkfile_open_file(entry);
  if (entry->missing) return true;

  char **matching = nullptr;
  /* The open looked already unless the file matched several formats,
     whose names only a new look lists.  */
  kodo_error seen = entry->unrecognized;
  bool looked = seen != kodo_error_no_error && seen != kodo_error_file_ambiguously_recognized;
  if (looked || (!kodo_check_format(entry->file, kodo_archive) &&
                 !kodo_check_format_matches(entry->file, kodo_object, &matching))) {
    // Taken before the emulation is called, which may change the current error; it is set again
    // below so that %E prints the right one.
    kodo_error err = looked ? seen : kodo_get_error();
    /* Memory that ran out left the file unread, not unrecognised.  */
    if (err == kodo_error_no_memory) einfo(_("%F%B: %E\n"), entry->file);
    if (lnkemul_unrecognized_file(entry)) {
      free(matching);
      return true;
    }
    kodo_set_error(err);
    // Only a plain "not recognized" with a non-null place goes on to be read as a script without a
    // %F message.
    if (err == kodo_error_file_ambiguously_recognized) {
      einfo(_("%B: file not recognized: %E\n"), entry->file);
      einfo(_("%B: matching formats:"), entry->file);
      for (char **p = matching; p != nullptr && *p != nullptr; ++p) einfo(" %s", *p);
      einfo("%F\n");
    } else if (err != kodo_error_file_not_recognized || place == nullptr)
      einfo(_("%F%B: file not recognized: %E\n"), entry->file);
    free(matching);
    load_as_script(entry, place);
    return true;
  }
  free(matching);

  if (lnkemul_recognized_file(entry)) return true;

  switch (entry->file->format) {
    case kodo_object:
      // Must precede link_add_symbols below, so that the file is on the link's list and its
      // user_data leads back to the entry.
      lnklang_add_file(entry);
      if (trace_files || trace_file_tries) info_msg("%I\n", entry);
      break;
    case kodo_archive:
      if (entry->file->is_thin_archive) lnkfile_note_thin_members(entry->file);
      apply_excluded_libs(entry->file);
      // Each member's symbols are added there one by one, so the archive-wide call below must not
      // run too.
      if (entry->whole_archive) return load_whole_archive(entry);
      break;
    default: break;
  }

  if (entry->file->target->link_add_symbols(entry->file, &link_info))
    entry->loaded = true;
  else
    einfo(_("%F%B: could not read symbols: %E\n"), entry->file);
  return entry->loaded;
}

namespace {

/* Whether a wild statement's file pattern is one file name: no wildcard
   characters and no archive:member form.  */
bool names_one_file(const char *name) {
  return name != nullptr && !wildcardp(name) && strchr(name, link_info.path_separator) == nullptr;
}

}  // namespace

// Walks s and its successors in order. force is set inside a group and lets archives already
// loaded be searched again.
void open_input_kodos(lang_statement *s, bool force) {
  for (; s != nullptr; s = s->next) {
    switch (s->kind) {
      case lang_constructors_statement_enum: open_input_kodos(constructor_list.head, force); break;
      case lang_output_section_statement_enum:
        open_input_kodos(stmt_cast<lang_output_section_stmt>(s)->children.head, force);
        break;
      case lang_wild_statement_enum: {
        lang_wild_stmt *w = stmt_cast<lang_wild_stmt>(s);
        // A file named outright in a section pattern becomes an input even if nothing else listed
        // it.
        if (names_one_file(w->filename)) lookup_name(w->filename);
        open_input_kodos(w->children.head, force);
      } break;
      case lang_group_statement_enum: {
        /* Search the group's archives again until a pass finds no new
           undefined symbol.  */
        kodo_link_hash_entry *undefs;
        do {
          // If a pass pulls in a member that refers to a new symbol foo, the tail moves and the
          // children are walked again; an unmoved tail ends the loop.
          undefs = link_info.hash->undefs_tail;
          open_input_kodos(stmt_cast<lang_group_stmt>(s)->children.head, true);
        } while (undefs != link_info.hash->undefs_tail);
      } break;
      case lang_target_statement_enum: current_target = stmt_cast<lang_target_stmt>(s)->target; break;
      case lang_input_statement_enum: {
        lang_input_stmt *in = stmt_cast<lang_input_stmt>(s);
        if (!in->real) break;
        // The target in effect at this point of the walk replaces the one given at creation.
        in->target = current_target;
        // Only ordinary archives are reopened. An object loaded twice would trip the checks in
        // lnklang_add_file, and a whole archive has already given all its members.
        if (force && in->loaded && in->file != nullptr && kodo_check_format(in->file, kodo_archive) &&
            !in->whole_archive)
          in->loaded = false;
        // Remembered so that a script which defines output sections shows up as a moved tail after
        // the load.
        lang_output_section_stmt **os_tail = lang_output_section_statement.tail;
        lang_statement_list add;
        lang_list_init(&add);
        if (!load_symbols(in, &add)) config.make_executable = false;
        if (add.head != nullptr) {
          if (os_tail == lang_output_section_statement.tail) {
            /* The script's statements are walked next.  */
            *add.tail = s->next;
            // The added list's end was joined to the old successor first; the other order would
            // lose the rest of the walk.
            s->next = add.head;
          } else {
            einfo(_("%P: warning: %s contains output sections; did you forget -T?\n"), in->filename);
            *stat_ptr->tail = add.head;
            stat_ptr->tail = add.tail;
          }
        }
      } break;
      default: break;
    }
  }
  // Tested only after the whole list, so one missing input does not keep later ones from being
  // tried.
  if (missing_file) einfo("%F");
}

void lnklang_add_file(lang_input_stmt *entry) {
  *file_chain.tail = entry;
  file_chain.tail = &entry->next_file;

  kodo_file *file = entry->file;
  // A file already on the list has a successor, unless it is the last, whose next_input is null;
  // hence the second test.
  if (file->next_input != nullptr || file == link_info.input_files_tail) FAIL();
  if (file == link_info.output_file) FAIL();
  if (link_info.input_files_tail != nullptr)
    link_info.input_files_tail->next_input = file;
  else
    link_info.input_files = file;
  link_info.input_files_tail = file;
  // Lets code that holds only the file get back to its input statement.
  file->user_data = entry;
  kodo_set_gp_size(file, g_switch_value);

  for (kodo_section *sec = file->sections; sec != nullptr; sec = sec->next) {
    if (entry->just_syms)
      file->target->link_just_syms(sec, &link_info);
    else if ((file->flags & DYNAMIC) == 0)
      /* The input's own format knows its groups and link-once sections,
         whatever the format of the output.  */
      file->target->section_already_linked(file, sec, &link_info);
  }
}
