/* The link callbacks through which the object-file library reports link
   events, and the option helpers that fill the link's name tables.  */
#include <cstdlib>
#include <cstring>

#include "lnk/lnk.h"
#include "lnk/lnkcref.h"
#include "lnk/lnkctor.h"
#include "lnk/lnkfile.h"
#include "lnk/lnklang.h"
#include "lnk/lnkmisc.h"
#include "quill/quill.h"
#include "quill/replace.h"
#include "quill/safe-ctype.h"

namespace {

// Answers the object-file library's calls during a link: it records archive members, constructors
// and cross references, and turns conflicts, undefined symbols and relocation trouble into
// messages. The functions are reached through the link_callbacks table, and apart from one path in
// notice they return true, so reporting a problem does not by itself stop the caller. Some keep
// state between calls, such as the counters that shorten repeated messages. The option helpers at
// the end fill the hash tables of link_info; notice reads the one filled by add_ysym, so options
// must be handled before symbols are reported.
kodo_file *symbol_reason_file(kodo_link_hash_entry *h) {
  switch (h->type) {
    case kodo_link_hash_undefined:
    case kodo_link_hash_undefweak: return h->u.undef.file;
    case kodo_link_hash_defined:
    case kodo_link_hash_defweak: return h->u.def.section->owner;
    case kodo_link_hash_common: return h->u.c.info->section->owner;
    default: return nullptr;
  }
}

bool add_archive_element(kodo_link_info *, kodo_file *abfd, const char *name) {
  // The statement is zeroed before the few fields below are set, so every other field starts as
  // zero or null.
  lang_input_stmt *input = static_cast<lang_input_stmt *>(stat_alloc(sizeof *input));
  memset(input, 0, sizeof *input);
  input->header.kind = lang_input_statement_enum;
  input->filename = abfd->filename;
  input->symbol_name = abfd->filename;
  input->file = abfd;
  input->real = 1;
  lnklang_add_file(input);

  if (config.map_file != nullptr) {
    static bool header_printed;
    // The symbol that pulled the member in may have no entry; then h stays null, no file is named,
    // and the raw name is printed instead.
    kodo_link_hash_entry *h = kodo_link_hash_lookup(link_info.hash, name, false, false, true);
    kodo_file *from = h != nullptr ? symbol_reason_file(h) : nullptr;
    if (!header_printed) {
      char buf[100];
      snprintf(buf, sizeof buf, "%s", _("Archive member included because of file (symbol)\n\n"));
      minfo("%s", buf);
      header_printed = true;
    }
    size_t len;
    if (abfd->containing_archive == nullptr) {
      minfo("%s", abfd->filename);
      len = strlen(abfd->filename);
    } else {
      minfo("%s(%s)", abfd->containing_archive->filename, abfd->filename);
      // The 2 counts the parentheses around the member name.
      len = strlen(abfd->containing_archive->filename) + strlen(abfd->filename) + 2;
    }
    // The reason starts in column 30, with at least two spaces before it. A name of 28 characters
    // is padded with two; one of 29 or more gets a line of its own, and the next line is padded
    // from zero.
    if (len >= 29) {
      print_nl();
      len = 0;
    }
    while (len < 30) {
      print_space();
      ++len;
    }
    if (from != nullptr) minfo("%B ", from);
    if (h != nullptr)
      minfo("(%T)\n", h->root.string);
    else
      minfo("(%s)\n", name);
  }
  if (trace_files || trace_file_tries) info_msg("%I\n", input);
  return true;
}

// A discarded section shows itself by having the absolute section as its output section without
// being absolute itself. Symbols that are truly absolute are therefore still reported.
bool multiple_definition(kodo_link_info *, const char *name, kodo_file *obfd, kodo_section *osec, kodo_vma oval,
                         kodo_file *nbfd, kodo_section *nsec, kodo_vma nval) {
  /* A copy in a discarded section is not worth a report.  */
  if ((osec != nullptr && !kodo_is_abs_section(osec) && osec->output_section != nullptr &&
       kodo_is_abs_section(osec->output_section)) ||
      (nsec != nullptr && !kodo_is_abs_section(nsec) && nsec->output_section != nullptr &&
       kodo_is_abs_section(nsec->output_section)))
    return true;
  einfo(_("%X%C: multiple definition of `%T'\n"), nbfd, nsec, nval, name);
  if (obfd != nullptr) einfo(_("%D: first defined here\n"), obfd, osec, oval);
  if (relaxation_enabled()) {
    einfo(_("%P: Disabling relaxation: it will not work with multiple definitions\n"));
    // relaxation_enabled tests for 0, so -1 turns relaxation off and also keeps this message from
    // being repeated at the next duplicate.
    command_line.relax = -1;
  }
  return true;
}

bool is_def_state(kodo_link_hash_type t) {
  return t == kodo_link_hash_defined || t == kodo_link_hash_defweak || t == kodo_link_hash_indirect;
}

// Tells the cases apart by the old type (otype) and the new type (ntype): a definition meeting a
// common, a common meeting a definition, or two commons compared by size. An old size of 8 and a
// new size of 4 give the "overridden by larger common" message. Each warning about the new file is
// followed by one about the old file, if that is known.
bool multiple_common(kodo_link_info *, const char *name, kodo_file *obfd, kodo_link_hash_type otype, kodo_vma osize,
                     kodo_file *nbfd, kodo_link_hash_type ntype, kodo_vma nsize) {
  if (!config.warn_common) return true;
  if (is_def_state(ntype)) {
    LNK_ASSERT(otype == kodo_link_hash_common);
    einfo(_("%B: warning: definition of `%T' overriding common\n"), nbfd, name);
    if (obfd != nullptr) einfo(_("%B: warning: common is here\n"), obfd);
  } else if (is_def_state(otype)) {
    LNK_ASSERT(ntype == kodo_link_hash_common);
    einfo(_("%B: warning: common of `%T' overridden by definition\n"), nbfd, name);
    if (obfd != nullptr) einfo(_("%B: warning: defined here\n"), obfd);
  } else {
    LNK_ASSERT(otype == kodo_link_hash_common && ntype == kodo_link_hash_common);
    if (osize > nsize) {
      einfo(_("%B: warning: common of `%T' overridden by larger common\n"), nbfd, name);
      if (obfd != nullptr) einfo(_("%B: warning: larger common is here\n"), obfd);
    } else if (nsize > osize) {
      einfo(_("%B: warning: common of `%T' overriding smaller common\n"), nbfd, name);
      if (obfd != nullptr) einfo(_("%B: warning: smaller common is here\n"), obfd);
    } else {
      einfo(_("%B: warning: multiple common of `%T'\n"), nbfd, name);
      if (obfd != nullptr) einfo(_("%B: warning: previous common is here\n"), obfd);
    }
  }
  return true;
}

bool add_to_set(kodo_link_info *, kodo_link_hash_entry *h, kodo_reloc_code reloc, kodo_file *abfd,
                kodo_section *section, kodo_vma value) {
  if (config.warn_constructors) einfo(_("%P: warning: global constructor %s used\n"), h->root.string);
  if (!config.build_constructors) return true;
  lnkctor_add_set_entry(h, reloc, nullptr, section, value);
  // A symbol first seen here would otherwise stay in the new state. Marking it undefined with abfd
  // as its file also gives symbol_reason_file something to return for it.
  if (h->type == kodo_link_hash_new) {
    h->type = kodo_link_hash_undefined;
    h->u.undef.file = abfd;
    /* Not on the library's list of undefined symbols.  */
  }
  return true;
}

bool constructor_callback(kodo_link_info *info, bool constructor, const char *name, kodo_file *abfd,
                          kodo_section *section, kodo_vma value) {
  if (config.warn_constructors) einfo(_("%P: warning: global constructor %s used\n"), name);
  if (!config.build_constructors) return true;
  // The output target must know the constructor relocation; in a final link it is enough that the
  // input's target does, but a relocatable link gets no such alternative.
  if (kodo_reloc_type_lookup(info->output_file, KODO_RELOC_CTOR) == nullptr &&
      (info->relocatable || kodo_reloc_type_lookup(abfd, KODO_RELOC_CTOR) == nullptr))
    einfo(_("%P%F: KODO backend error: KODO_RELOC_CTOR unsupported\n"));
  char lead = abfd->target->leading_char;
  // Both list names have 13 characters, so the 2 leaves room for the target's leading character
  // and the terminating null. With '_' as leading character the result is ___CTOR_LIST__.
  char *set_name = static_cast<char *>(xmalloc(strlen("__CTOR_LIST__") + 2));
  char *s = set_name;
  if (lead != '\0') *s++ = lead;
  strcpy(s, constructor ? "__CTOR_LIST__" : "__DTOR_LIST__");
  // The entry outlives set_name, which is freed below, so the table needs its own copy of the
  // string.
  kodo_link_hash_entry *h = kodo_link_hash_lookup(info->hash, set_name, true, true, true);
  // The next line uses h unchecked, so this relies on einfo not returning from a %F message.
  if (h == nullptr) einfo(_("%P%F: kodo_link_hash_lookup failed: %E\n"));
  if (h->type == kodo_link_hash_new) {
    h->type = kodo_link_hash_undefined;
    h->u.undef.file = abfd;
  }
  lnkctor_add_set_entry(h, KODO_RELOC_CTOR, name, section, value);
  free(set_name);
  return true;
}

bool warning_callback(kodo_link_info *, const char *warning, const char *symbol, kodo_file *abfd, kodo_section *section,
                      kodo_vma address) {
  if (!config.warn_multiple_gp && strcmp(warning, "using multiple gp values") == 0) return true;
  if (section != nullptr)
    einfo("%C: %s%s\n", abfd, section, address, _("warning: "), warning);
  else if (abfd == nullptr)
    einfo("%P: %s%s\n", _("warning: "), warning);
  else if (symbol == nullptr)
    einfo("%B: %s%s\n", abfd, _("warning: "), warning);
  else {
    /* The warning belongs where a relocation refers to the symbol.  */
    if (!kodo_generic_link_read_symbols(abfd)) einfo(_("%B%F: could not read symbols: %E\n"), abfd);
    // Searches the sections in order and reports only the first relocation against the symbol. If
    // none names it, the warning falls back to the file alone after the loop.
    for (kodo_section *s = abfd->sections; s != nullptr; s = s->next) {
      long relsize = kodo_get_reloc_upper_bound(abfd, s);
      if (relsize < 0) einfo(_("%B%F: could not read relocs: %E\n"), abfd);
      if (relsize == 0) continue;
      // relsize is already a size in bytes for the pointer array, not a number of relocations, so
      // it is not multiplied.
      kodo_reloc **relpp = static_cast<kodo_reloc **>(xmalloc(static_cast<size_t>(relsize)));
      long relcount = kodo_canonicalize_reloc(abfd, s, relpp, abfd->output_symbols);
      if (relcount < 0) einfo(_("%B%F: could not read relocs: %E\n"), abfd);
      for (long i = 0; i < relcount && relpp[i] != nullptr; ++i) {
        kodo_reloc *q = relpp[i];
        if (q->sym_ptr_ptr != nullptr && *q->sym_ptr_ptr != nullptr && strcmp((*q->sym_ptr_ptr)->name, symbol) == 0) {
          einfo("%C: %s%s\n", abfd, s, q->address, _("warning: "), warning);
          free(relpp);
          return true;
        }
      }
      free(relpp);
    }
    einfo("%B: %s%s\n", abfd, _("warning: "), warning);
  }
  return true;
}

// Limits the messages for one symbol. The static error_name holds the last name reported and
// error_count the repeats since then, so the count follows consecutive calls with one name,
// whatever the section; another name in between starts it afresh.
bool undefined_symbol(kodo_link_info *, const char *name, kodo_file *abfd, kodo_section *section, kodo_vma address,
                      bool error) {
  static char *error_name;
  static unsigned int error_count;
  static kodo_hash_table *hash;

  if (config.warn_once) {
    if (hash == nullptr) {
      hash = static_cast<kodo_hash_table *>(xmalloc(sizeof *hash));
      if (!kodo_hash_table_init(hash, kodo_hash_newfunc, sizeof(kodo_hash_entry)))
        einfo(_("%F%P: kodo_hash_table_init failed: %E\n"));
    }
    // With warn_once a name already in the table returns here, before the counter is touched, so
    // it gets a single message in the whole link.
    if (kodo_hash_lookup(hash, name, false, false) != nullptr) return true;
    if (kodo_hash_lookup(hash, name, true, true) == nullptr) einfo(_("%F%P: kodo_hash_lookup failed: %E\n"));
  }

  if (error_name != nullptr && strcmp(name, error_name) == 0)
    ++error_count;
  else {
    error_count = 0;
    free(error_name);
    error_name = xstrdup(name);
  }

  const int max_errors_in_section = 5;
  if (section != nullptr) {
    // The first call for a name has count 0, so counts 0 to 4 give five full messages, count 5
    // gives the "more follow" line, and later calls print nothing. For errors those later calls
    // still pass %X to einfo, so each of them is registered as an error.
    if (error_count < max_errors_in_section) {
      if (error)
        einfo(_("%X%C: undefined reference to `%T'\n"), abfd, section, address, name);
      else
        einfo(_("%C: warning: undefined reference to `%T'\n"), abfd, section, address, name);
    } else if (error_count == max_errors_in_section) {
      if (error)
        einfo(_("%X%D: more undefined references to `%T' follow\n"), abfd, section, address, name);
      else
        einfo(_("%D: warning: more undefined references to `%T' follow\n"), abfd, section, address, name);
    } else if (error)
      einfo("%X");
  } else {
    // The same limits and the same counter apply when no section is known; only the file can then
    // be named.
    if (error_count < max_errors_in_section) {
      if (error)
        einfo(_("%X%B: undefined reference to `%T'\n"), abfd, name);
      else
        einfo(_("%B: warning: undefined reference to `%T'\n"), abfd, name);
    } else if (error_count == max_errors_in_section) {
      if (error)
        einfo(_("%X%B: more undefined references to `%T' follow\n"), abfd, name);
      else
        einfo(_("%B: warning: more undefined references to `%T' follow\n"), abfd, name);
    } else if (error)
      einfo("%X");
  }
  return true;
}

bool reloc_overflow(kodo_link_info *, kodo_link_hash_entry *entry, const char *name, const char *reloc_name,
                    kodo_vma addend, kodo_file *abfd, kodo_section *section, kodo_vma address) {
  // The value -1 means that the closing notice has been given and everything further is dropped. A
  // limit below -1 never reaches the countdown, so reports are then unlimited.
  if (overflow_cutoff_limit == -1) return true;
  einfo("%X%C:", abfd, section, address);
  // The decrement happens inside the test. A limit of 2 lets two overflows through, going to 1 and
  // then 0; the third finds 0, prints the notice and leaves -1, which silences the rest.
  if (overflow_cutoff_limit >= 0 && overflow_cutoff_limit-- == 0) {
    einfo(_(" additional relocation overflows omitted from the output\n"));
    return true;
  }
  if (entry != nullptr) {
    while (entry->type == kodo_link_hash_indirect || entry->type == kodo_link_hash_warning) entry = entry->u.i.link;
    // The loop above has followed indirect and warning entries to the real symbol. Only undefined
    // and defined states, weak or not, are expected here; anything else aborts the linker.
    switch (entry->type) {
      case kodo_link_hash_undefined:
      case kodo_link_hash_undefweak:
        einfo(_(" relocation truncated to fit: %s against undefined symbol `%T'"), reloc_name, entry->root.string);
        break;
      case kodo_link_hash_defined:
      case kodo_link_hash_defweak:
        // For a symbol in the absolute section the output file is named in place of the section's
        // owner.
        einfo(_(" relocation truncated to fit: %s against symbol `%T' defined in %A section in %B"), reloc_name,
              entry->root.string, entry->u.def.section,
              entry->u.def.section == kodo_abs_section_ptr ? link_info.output_file : entry->u.def.section->owner);
        break;
      default: lnk_abort(__FILE__, __LINE__, "reloc_overflow");
    }
  } else
    einfo(_(" relocation truncated to fit: %s against `%T'"), reloc_name, name);
  // The addend and the newline end the line that the location and one of the messages above began,
  // which is why those carry no newline.
  if (addend != 0) einfo("+%v", addend);
  einfo("\n");
  return true;
}

bool reloc_dangerous(kodo_link_info *, const char *message, kodo_file *abfd, kodo_section *section, kodo_vma address) {
  einfo(_("%X%C: dangerous relocation: %s\n"), abfd, section, address, message);
  return true;
}

bool unattached_reloc(kodo_link_info *, const char *name, kodo_file *abfd, kodo_section *section, kodo_vma address) {
  einfo(_("%X%C: reloc refers to symbol `%T' which is not being output\n"), abfd, section, address, name);
  return true;
}

bool notice(kodo_link_info *info, const char *name, kodo_file *abfd, kodo_section *section, kodo_vma value) {
  // A null name marks an as-needed event rather than a symbol, with value carrying its action
  // code. It is passed on only when cross references are wanted.
  if (name == nullptr) {
    if (command_line.cref || nocrossref_list != nullptr) return handle_asneeded_cref(abfd, static_cast<int>(value));
    return true;
  }
  // With notice_all set, symbols arrive whether or not they were asked for, so only those in
  // notice_hash are printed. Without it, each symbol passed in is printed.
  if (!info->notice_all ||
      (info->notice_hash != nullptr && kodo_hash_lookup(info->notice_hash, name, false, false) != nullptr)) {
    if (kodo_is_und_section(section))
      einfo("%B: reference to %s\n", abfd, name);
    else
      einfo("%B: definition of %s\n", abfd, name);
  }
  if (command_line.cref || nocrossref_list != nullptr) add_cref(name, abfd, section, value);
  return true;
}

}  // namespace

// The entries are matched by position, so their order must be that of the fields of
// kodo_link_callbacks. The message functions are included so that the library can print through
// the linker.
const kodo_link_callbacks link_callbacks = {add_archive_element,
                                            multiple_definition,
                                            multiple_common,
                                            add_to_set,
                                            constructor_callback,
                                            warning_callback,
                                            undefined_symbol,
                                            reloc_overflow,
                                            reloc_dangerous,
                                            unattached_reloc,
                                            notice,
                                            einfo,
                                            info_msg,
                                            minfo,
                                            lnklang_override_segment_assignment};

void add_keepsyms_file(const char *filename) {
  // strip_some is set at the end of this function, so finding it here means that a symbol file was
  // read before.
  if (link_info.strip == strip_some) einfo(_("%X%P: error: duplicate retain-symbols-file\n"));
  FILE *file = fopen_for_reading(filename, "r");
  if (file == nullptr) {
    kodo_set_error(kodo_error_system_call);
    einfo("%X%P: %s: %E\n", filename);
    // Returning here leaves strip and keep_hash as they were, so an unreadable file does not
    // change what is kept.
    return;
  }
  lnkfile_note_input(filename);
  link_info.keep_hash = static_cast<kodo_hash_table *>(xmalloc(sizeof(kodo_hash_table)));
  if (!kodo_hash_table_init(link_info.keep_hash, kodo_hash_newfunc, sizeof(kodo_hash_entry)))
    einfo(_("%P%F: kodo_hash_table_init failed: %E\n"));
  size_t bufsize = 100;
  char *buf = static_cast<char *>(xmalloc(bufsize));
  int c = getc(file);
  while (c != EOF) {
    while (c != EOF && ISSPACE(c)) c = getc(file);
    if (c == EOF) break;
    size_t len = 0;
    while (c != EOF && !ISSPACE(c)) {
      buf[len++] = static_cast<char>(c);
      // Growing as soon as the buffer is full always leaves room for the terminating null: the
      // 100th character brings len to 100, and the buffer becomes 200 before buf[100] is written.
      if (len >= bufsize) {
        bufsize *= 2;
        buf = static_cast<char *>(xrealloc(buf, bufsize));
      }
      c = getc(file);
    }
    buf[len] = '\0';
    // buf is reused for the next word, so the table has to keep its own copy. A name listed twice
    // simply finds its entry again.
    if (kodo_hash_lookup(link_info.keep_hash, buf, true, true) == nullptr)
      einfo(_("%P%F: kodo_hash_lookup for insertion failed: %E\n"));
  }
  // This must be tested before strip is overwritten below, or the earlier option could no longer
  // be seen.
  if (link_info.strip != strip_none) einfo(_("%P: `-retain-symbols-file' overrides `-s' and `-S'\n"));
  free(buf);
  fclose(file);
  link_info.strip = strip_some;
}

namespace {

// Creates the table on the first name, so a null table means that the option was never given;
// notice tests for that before its lookup. Takes the address of the pointer so that one function
// serves both tables.
void add_to_name_table(kodo_hash_table **table, const char *name) {
  if (*table == nullptr) {
    *table = static_cast<kodo_hash_table *>(xmalloc(sizeof(kodo_hash_table)));
    if (!kodo_hash_table_init_n(*table, kodo_hash_newfunc, sizeof(kodo_hash_entry), 61))
      einfo(_("%P%F: kodo_hash_table_init failed: %E\n"));
  }
  if (kodo_hash_lookup(*table, name, true, true) == nullptr) einfo(_("%P%F: kodo_hash_lookup failed: %E\n"));
}

}  // namespace

void add_wrap(const char *name) { add_to_name_table(&link_info.wrap_hash, name); }

void add_ysym(const char *name) { add_to_name_table(&link_info.notice_hash, name); }
