// The ELF layer's section side: .section and its kin with flag letters,
// type words, entity sizes and groups; the section stack; .previous and
// .subsection; the PowerPC section hooks; section groups and stab headers
// finished before the object is written.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kodo/elf-kodo.h"
#include "quill/safe-ctype.h"
#include "smithy/as.h"

namespace {

// ELF section attributes and types used here.
constexpr uint64_t SHF_WRITE_ = 0x1, SHF_ALLOC_ = 0x2, SHF_EXECINSTR_ = 0x4, SHF_MERGE_ = 0x10, SHF_STRINGS_ = 0x20,
                   SHF_GROUP_ = 0x200, SHF_TLS_ = 0x400, SHF_EXCLUDE_ = 0x80000000u;
// SHT_NULL_ doubles as "no type given": obj_elf_section starts from it, and obj_elf_change_section
// then takes the type from the special-section table or from the flags.
constexpr unsigned SHT_NULL_ = 0, SHT_PROGBITS_ = 1, SHT_NOTE_ = 7, SHT_NOBITS_ = 8, SHT_INIT_ARRAY_ = 14,
                   SHT_FINI_ARRAY_ = 15, SHT_PREINIT_ARRAY_ = 16, SHT_GROUP_ = 17, SHT_ORDERED_ = 0x7fffffffu;

// The place .previous goes back to, held as a pair with previous_subsection. Whatever switches
// sections must store now_seg and now_subseg here before the switch. It starts null, which
// obj_elf_previous reports as nothing to return to.
kodo_section *previous_section;
int previous_subsection;

// Saved by .pushsection, newest first.
struct section_stack {
  section_stack *next;
  // seg is the section in force at the push and prev_seg the .previous target at that moment;
  // .popsection restores both.
  kodo_section *seg, *prev_seg;
  int subseg, prev_subseg;
};
section_stack *section_stack_top;

// The group ties of an output section, made on first use.
elf_section_links *links_of(kodo_section *sec) {
  // Callers use the result with no null test, so a failure here has to end the run.
  elf_section_links *l = elf_sec_links(stdoutput, elf_sec_data(sec));
  if (l == nullptr) anvil_fatal(_("can't create group: %s"), kodo_errmsg(kodo_get_error()));
  return l;
}

// Steps over at most one space; a tab or a second space stays in front of the caller.
void skip_blank() {
  if (*input_line_pointer == ' ') ++input_line_pointer;
}

void obj_elf_previous(int);
void obj_elf_popsection(int);
void obj_elf_subsection(int);
void obj_elf_text(int);
void obj_elf_data(int);
void obj_elf_struct(int);

}  // namespace

void obj_elf_common(int);
void obj_elf_tls_common(int);
void obj_elf_lcomm(int);
void obj_elf_local(int);
void obj_elf_ident(int);
void obj_elf_size(int);
void obj_elf_type(int);
void obj_elf_version(int);
void obj_elf_weak(int);
void obj_elf_visibility(int);
void obj_elf_line(int);
void obj_elf_symver(int);
void obj_elf_vtable_inherit(int);
void obj_elf_vtable_entry(int);

// The third field is the int handed to the handler, which lets one handler serve several names:
// obj_elf_section gets 1 for .pushsection and 0 for .section, and cons gets the byte count. The
// null row ends the table.
const pseudo_op_entry elf_pseudo_table[] = {
    {"comm", obj_elf_common, 0},
    {"common", obj_elf_common, 1},
    {"ident", obj_elf_ident, 0},
    {"lcomm", obj_elf_lcomm, 0},
    {"local", obj_elf_local, 0},
    {"previous", obj_elf_previous, 0},
    {"section", obj_elf_section, 0},
    {"section.s", obj_elf_section, 0},
    {"sect", obj_elf_section, 0},
    {"sect.s", obj_elf_section, 0},
    {"pushsection", obj_elf_section, 1},
    {"popsection", obj_elf_popsection, 0},
    {"size", obj_elf_size, 0},
    {"type", obj_elf_type, 0},
    {"version", obj_elf_version, 0},
    {"weak", obj_elf_weak, 0},
    {"internal", obj_elf_visibility, 1},
    {"hidden", obj_elf_visibility, 2},
    {"protected", obj_elf_visibility, 3},
    {"line", obj_elf_line, 0},
    {"symver", obj_elf_symver, 0},
    {"subsection", obj_elf_subsection, 0},
    {"vtable_inherit", obj_elf_vtable_inherit, 0},
    {"vtable_entry", obj_elf_vtable_entry, 0},
    {"2byte", cons, 2},
    {"4byte", cons, 4},
    {"8byte", cons, 8},
    {"file", dwarf2_directive_file, 0},
    {"loc", dwarf2_directive_loc, 0},
    {"loc_mark_labels", dwarf2_directive_loc_mark_labels, 0},
    {"data", obj_elf_data, 0},
    {"offset", obj_elf_struct, 0},
    {"struct", obj_elf_struct, 0},
    {"text", obj_elf_text, 0},
    {"tls_common", obj_elf_tls_common, 0},
    {nullptr, nullptr, 0},
};

void elf_pop_insert() { pop_insert(elf_pseudo_table); }

kodo_section *elf_com_section_ptr;

// Gives the three standard sections their section symbols. The lookups go straight into
// section_symbol, so .text, .data and .bss must exist in stdoutput before this is called.
void elf_begin() {
  symbol_table_insert(section_symbol(kodo_get_section_by_name(stdoutput, ".text")));
  symbol_table_insert(section_symbol(kodo_get_section_by_name(stdoutput, ".data")));
  symbol_table_insert(section_symbol(kodo_get_section_by_name(stdoutput, ".bss")));
  elf_com_section_ptr = kodo_com_section_ptr;
}

// ---------------------------------------------------------------- PowerPC

uint64_t ppc_section_letter(int letter, const char **message) {
  // A zero return means the letter is unknown, and *message is set in that case alone;
  // obj_elf_parse_section_letters relies on this to have a text for its fatal error.
  if (letter == 'e') return SHF_EXCLUDE_;
  *message = _("Bad .section directive: want a,e,w,x,M,S,G,T in string");
  return 0;
}

// The word may point into the middle of the input line with no terminator, so the length is
// compared first; this also keeps "excluded" from matching "exclude".
uint64_t ppc_section_word(const char *word, size_t len) {
  if (len == 7 && strncmp(word, "exclude", 7) == 0) return SHF_EXCLUDE_;
  return 0;
}

// Returns -1 for an unknown word. SHT_ORDERED_ is 0x7fffffff, which still fits a 32-bit int as a
// positive number, so it passes the caller's md_type >= 0 test.
int ppc_section_type(const char *word, size_t len) {
  if (len == 7 && strncmp(word, "ordered", 7) == 0) return static_cast<int>(SHT_ORDERED_);
  return -1;
}

// Runs after the generic ELF-to-library flag translation and adds to its result. An ordered
// section becomes allocated and loaded even if the directive gave no "a" letter.
unsigned ppc_section_flags(unsigned flags, uint64_t attr, unsigned type) {
  if (type == SHT_ORDERED_) flags |= SEC_ALLOC | SEC_LOAD | SEC_SORT_ENTRIES;
  if ((attr & SHF_EXCLUDE_) != 0) flags |= SEC_EXCLUDE;
  return flags;
}

// ---------------------------------------------------------------- sections

void obj_elf_section_change_hook() {
  // Must run while now_seg and now_subseg still name the old place, so callers invoke it before
  // they switch.
  previous_section = now_seg;
  previous_subsection = now_subseg;
}

namespace {

// The section of a name that belongs to the same group (no group counts as
// a group of its own).
bool get_section(kodo_file *, kodo_section *sec, void *inf) {
  // inf is the wanted group name, or null for a section outside any group. A .text in group "foo"
  // is thus a different section from the plain .text, and each is found separately.
  const char *gname = static_cast<const char *>(inf);
  const char *group_name = elf_group_name(elf_sec_data(sec));
  // A section that itself describes a group is matched as if it had no group.
  if (sec->flags & SEC_GROUP) group_name = nullptr;
  return group_name == gname || (group_name != nullptr && gname != nullptr && strcmp(group_name, gname) == 0);
}

}  // namespace

// Switches to the named section, making it if no section of that name and group exists. A new
// section gets its type, attributes, entity size and group from the arguments, completed from the
// special-section table; an existing one keeps what it has, and differences draw warnings. The
// subsection afterwards is 0.
void obj_elf_change_section(const char *name, unsigned type, uint64_t attr, int entsize, const char *group_name,
                            int linkonce, int push) {
  // The push has to come before previous_section is overwritten below, since the saved entry must
  // hold the older .previous target for .popsection to bring back.
  if (push) {
    section_stack *elt = static_cast<section_stack *>(xmalloc(sizeof *elt));
    elt->next = section_stack_top;
    elt->seg = now_seg;
    elt->prev_seg = previous_section;
    elt->subseg = now_subseg;
    elt->prev_subseg = previous_subsection;
    section_stack_top = elt;
  }
  previous_section = now_seg;
  previous_subsection = now_subseg;

  kodo_section *old_sec = kodo_get_section_by_name_if(stdoutput, name, get_section, const_cast<char *>(group_name));
  kodo_section *sec;
  if (old_sec) {
    sec = old_sec;
    subseg_set(sec, 0);
  } else {
    // A section of the same name may already exist in another group, so a new one is forced rather
    // than looked up by name.
    sec = subseg_force_new(name, 0);
  }

  const elf_backend_data *bed = get_elf_backend_data(stdoutput);
  // Null when the name has no entry among the special sections; type and attributes then stay as
  // given.
  const elf_special_section *ssect = bed->get_sec_type_attr(stdoutput, sec);
  if (ssect != nullptr) {
    bool override = false;
    if (type == SHT_NULL_)
      type = ssect->type;
    else if (type != ssect->type) {
      // For a new section a differing type is kept, with a warning unless the table says note. The
      // init, fini and preinit array sections are stricter: they fall to the other branch, which
      // puts the table's type back, as happens for a section that already exists.
      if (old_sec == nullptr && ssect->type != SHT_INIT_ARRAY_ && ssect->type != SHT_FINI_ARRAY_ &&
          ssect->type != SHT_PREINIT_ARRAY_) {
        // A note may be given its type; anything else is kept with a warning.
        if (ssect->type != SHT_NOTE_) anvil_warn(_("setting incorrect section type for %s"), name);
      } else {
        anvil_warn(_("ignoring incorrect section type for %s"), name);
        type = ssect->type;
      }
    }

    // Looks for attributes beyond those the table allows. If the table has alloc and execinstr
    // (0x6) and the directive says "aw" (0x3), then 0x3 & ~0x6 leaves 0x1, so the general case
    // below warns and sets override, and the section keeps exactly 0x3.
    if (old_sec == nullptr && (attr & ~ssect->attr) != 0) {
      // The two empty branches accept the extra bits but leave override false, so the table's
      // attributes are still added. The branches after them set override, so the directive's bits
      // stand alone.
      if (ssect->type == SHT_NOTE_ && (attr == SHF_ALLOC_ || attr == SHF_EXECINSTR_))
        ;  // allocatable notes, and .note.GNU-stack with "x"
      else if (ssect->suffix_length == -2 && name[ssect->prefix_length] == '.' &&
               (attr & ~ssect->attr & ~SHF_MERGE_ & ~SHF_STRINGS_) == 0)
        ;  // .rodata.str1.1 and the like
      else if (attr == SHF_ALLOC_ &&
               (strcmp(name, ".interp") == 0 || strcmp(name, ".strtab") == 0 || strcmp(name, ".symtab") == 0))
        override = true;
      else if (attr == SHF_EXECINSTR_ && strcmp(name, ".note.GNU-stack") == 0)
        override = true;
      else {
        // Members of a group get no warning, but their own attributes still win.
        if (group_name == nullptr) anvil_warn(_("setting incorrect section attributes for %s"), name);
        override = true;
      }
    }
    // Without an override the given bits are added to the table's, so a bare ".section NAME" of a
    // special section gets its usual attributes.
    if (!override && old_sec == nullptr) attr |= ssect->attr;
  }

  // Write permission is inverted into SEC_READONLY, and SEC_LOAD needs both alloc and a type other
  // than nobits. "aw" with @nobits gives SEC_RELOC and SEC_ALLOC alone: space in memory, nothing
  // loaded from the file.
  unsigned flags = SEC_RELOC | ((attr & SHF_WRITE_) ? 0 : SEC_READONLY) | ((attr & SHF_ALLOC_) ? SEC_ALLOC : 0) |
                   (((attr & SHF_ALLOC_) && type != SHT_NOBITS_) ? SEC_LOAD : 0) |
                   ((attr & SHF_EXECINSTR_) ? SEC_CODE : 0) | ((attr & SHF_MERGE_) ? SEC_MERGE : 0) |
                   ((attr & SHF_STRINGS_) ? SEC_STRINGS : 0) | ((attr & SHF_TLS_) ? SEC_THREAD_LOCAL : 0);
  flags = ppc_section_flags(flags, attr, type);
  if (linkonce) flags |= SEC_LINK_ONCE | SEC_LINK_DUPLICATES_DISCARD;

  if (old_sec == nullptr) {
    // Reached with a null type when neither the directive nor the table named one; the finished
    // flags then decide.
    if (type == SHT_NULL_) type = kodo_elf_get_default_section_type(flags);
    elf_section_data *esd = elf_sec_data(sec);
    esd->this_hdr.sh_type = type;
    esd->this_hdr.sh_flags = attr;
    if (type == SHT_NOBITS_) seg_info(sec)->bss = 1;
    kodo_set_section_flags(stdoutput, sec, flags);
    if (flags & SEC_MERGE) sec->entsize = entsize;
    // links_of would make a links block, so it is called just for a section that has a group name
    // or already has such a block.
    if (group_name != nullptr || esd->links != nullptr) links_of(sec)->group.name = group_name;

    // A symbol already named after the section becomes its section symbol;
    // a label defined elsewhere keeps its own.
    asm_symbol *secsym = symbol_find(name);
    if (secsym == nullptr || symbol_section_p(secsym))
      symbol_table_insert(section_symbol(sec));
    else if (!S_IS_DEFINED(secsym))
      symbol_set_kodosym(secsym, sec->symbol);
  } else {
    // A reopened section is compared with the type stored when it was made; a null type means the
    // directive said nothing and there is nothing to compare.
    if (type != SHT_NULL_ && type != elf_sec_data(old_sec)->this_hdr.sh_type)
      anvil_warn(_("ignoring changed section type for %s"), name);
    // Zero attributes mean a bare reopening, which must not warn.
    if (attr != 0) {
      // The xor leaves the flags that differ and the mask picks those that matter. Reopening an
      // "aw" section with "a" leaves SEC_READONLY, so it warns and the section stays writable.
      if (((old_sec->flags ^ flags) &
           (SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_CODE | SEC_EXCLUDE | SEC_SORT_ENTRIES | SEC_MERGE | SEC_STRINGS |
            SEC_LINK_ONCE | SEC_LINK_DUPLICATES | SEC_THREAD_LOCAL)) != 0)
        anvil_warn(_("ignoring changed section attributes for %s"), name);
      else if ((flags & SEC_MERGE) && old_sec->entsize != static_cast<unsigned>(entsize))
        anvil_warn(_("ignoring changed section entity size for %s"), name);
    }
  }
}

// Reads a section or group name, quoted or bare, and the blank after it. On a null return the rest
// of the line has already been consumed, so the caller must not check the line end again.
char *obj_elf_section_name() {
  skip_blank();
  char *name;
  if (*input_line_pointer == '"') {
    int dummy;
    name = demand_copy_C_string(&dummy);
    if (name == nullptr) {
      ignore_rest_of_line();
      return nullptr;
    }
  } else {
    // strchr also finds the terminating NUL of its set, so the scan stops at a NUL in the input as
    // well as at the listed characters.
    char *end = input_line_pointer;
    while (strchr("\n\t,; ", *end) == nullptr) end++;
    if (end == input_line_pointer) {
      anvil_bad(_("missing name"));
      ignore_rest_of_line();
      return nullptr;
    }
    // Section and group names live as long as the sections.
    name =
        static_cast<char *>(obstack_copy0(&notes, input_line_pointer, static_cast<size_t>(end - input_line_pointer)));
    input_line_pointer = end;
  }
  skip_blank();
  return name;
}

// Returns 0 for an unknown word. obj_elf_section_word passes warn as false because it prints its
// own message, so one bad word gives one warning.
unsigned obj_elf_section_type(const char *str, size_t len, bool warn) {
  struct type_word {
    const char *word;
    unsigned type;
  };
  static const type_word words[] = {
      {"note", SHT_NOTE_},
      {"nobits", SHT_NOBITS_},
      {"progbits", SHT_PROGBITS_},
      {"init_array", SHT_INIT_ARRAY_},
      {"fini_array", SHT_FINI_ARRAY_},
      {"preinit_array", SHT_PREINIT_ARRAY_},
  };
  for (const type_word &w : words)
    if (strlen(w.word) == len && strncmp(str, w.word, len) == 0) return w.type;
  // The generic words are tried first, then the PowerPC ones.
  int md_type = ppc_section_type(str, len);
  if (md_type >= 0) return static_cast<unsigned>(md_type);
  if (warn) anvil_warn(_("unrecognized section type"));
  return 0;
}

namespace {

uint64_t obj_elf_parse_section_letters(const char *str, size_t len) {
  uint64_t attr = 0;
  const char *start = str;
  while (len > 0) {
    switch (*str) {
      case 'a': attr |= SHF_ALLOC_; break;
      case 'w': attr |= SHF_WRITE_; break;
      case 'x': attr |= SHF_EXECINSTR_; break;
      case 'M': attr |= SHF_MERGE_; break;
      case 'S': attr |= SHF_STRINGS_; break;
      case 'G': attr |= SHF_GROUP_; break;
      case 'T': attr |= SHF_TLS_; break;
      default:
        // An old spelling: "am" for a merge section, "ams" for strings.
        if (*str == 'm' && str > start && str[-1] == 'a') {
          // For "ams" the 'a' has set alloc, this 'm' sets merge and the 's' after it sets
          // strings: 0x2 | 0x10 | 0x20 = 0x32. An 'm' without an 'a' just before it goes on to the
          // PowerPC letters.
          attr |= SHF_MERGE_;
          if (len > 1 && str[1] == 's') {
            attr |= SHF_STRINGS_;
            // Consumes the 's'; the step at the end of the loop then accounts for the other
            // character.
            str++, len--;
          }
          break;
        }
        const char *bad_msg = nullptr;
        uint64_t md_attr = ppc_section_letter(*str, &bad_msg);
        if (md_attr == 0) anvil_fatal("%s", bad_msg);
        attr |= md_attr;
        break;
    }
    str++, len--;
  }
  return attr;
}

// A word is either an attribute, whose bit is returned, or a type, which goes to *type with 0
// returned. An unknown word leaves *type alone, and when several type words are given the last one
// stands.
uint64_t obj_elf_section_word(const char *str, size_t len, unsigned *type) {
  if (len == 5 && strncmp(str, "write", 5) == 0) return SHF_WRITE_;
  if (len == 5 && strncmp(str, "alloc", 5) == 0) return SHF_ALLOC_;
  if (len == 9 && strncmp(str, "execinstr", 9) == 0) return SHF_EXECINSTR_;
  if (len == 3 && strncmp(str, "tls", 3) == 0) return SHF_TLS_;
  uint64_t md_attr = ppc_section_word(str, len);
  if (md_attr != 0) return md_attr;
  unsigned ret = obj_elf_section_type(str, len, false);
  if (ret != 0)
    *type = ret;
  else
    anvil_warn(_("unrecognized section attribute"));
  return 0;
}

}  // namespace

// .section NAME [, "FLAGS" [, @TYPE [, ENTSIZE | , GROUP [, comdat]]]]
// .section NAME, #WORD [, #WORD ...]
// .pushsection NAME [, SUBSECTION] [, FLAGS ...]
void obj_elf_section(int push) {
  // MRI syntax is parsed by s_mri_sect and never reaches obj_elf_change_section, so the .previous
  // place is recorded here.
  if (flag_mri) {
    previous_section = now_seg;
    previous_subsection = now_subseg;
    s_mri_sect(nullptr);
    return;
  }

  char *name = obj_elf_section_name();
  if (name == nullptr) return;

  unsigned type = SHT_NULL_;
  uint64_t attr = 0;
  char *group_name = nullptr;
  int entsize = 0;
  int linkonce = 0;
  // -1 marks that no subsection was given, as 0 is a valid number.
  int new_subsection = -1;
  bool line_done = false;

  if (*input_line_pointer == ',') {
    ++input_line_pointer;
    skip_blank();

    // A digit here can only be the subsection of .pushsection, since flags begin with a quote or
    // '#'. With no further comma the operands end here.
    if (push && ISDIGIT(*input_line_pointer)) {
      new_subsection = static_cast<int>(get_absolute_expression());
      skip_blank();
      if (*input_line_pointer != ',') goto done;
      ++input_line_pointer;
      skip_blank();
    }

    if (*input_line_pointer == '"') {
      int dummy;
      char *beg = demand_copy_C_string(&dummy);
      if (beg == nullptr) {
        ignore_rest_of_line();
        return;
      }
      attr |= obj_elf_parse_section_letters(beg, strlen(beg));

      skip_blank();
      if (*input_line_pointer == ',') {
        // The comma may introduce an entity size or a group instead of a type. In "aMS",1 the
        // character after the comma is '1', so the pointer goes back to the comma and the merge
        // step below reads the 1.
        char *save = input_line_pointer;
        ++input_line_pointer;
        skip_blank();
        char c = *input_line_pointer;
        if (c == '"') {
          beg = demand_copy_C_string(&dummy);
          if (beg == nullptr) {
            ignore_rest_of_line();
            return;
          }
          type = obj_elf_section_type(beg, strlen(beg), true);
        } else if (c == '@' || c == '%') {
          beg = ++input_line_pointer;
          // get_symbol_end hands back the character that ended the word; it is put back at once,
          // so the word has no terminator and is measured by the pointer difference.
          c = get_symbol_end();
          *input_line_pointer = c;
          type = obj_elf_section_type(beg, static_cast<size_t>(input_line_pointer - beg), true);
        } else {
          input_line_pointer = save;
        }
      }

      skip_blank();
      // The entity size is read before the group, so with "aMG",@progbits,4,grp the 4 is taken
      // here and grp by the group step.
      if ((attr & SHF_MERGE_) != 0 && *input_line_pointer == ',') {
        ++input_line_pointer;
        skip_blank();
        entsize = static_cast<int>(get_absolute_expression());
        skip_blank();
        if (entsize < 0) {
          anvil_warn(_("invalid merge entity size"));
          // A merge section needs a valid entity size; without one the flag is dropped and the
          // section is made as an ordinary one.
          attr &= ~SHF_MERGE_;
          entsize = 0;
        }
      } else if ((attr & SHF_MERGE_) != 0) {
        anvil_warn(_("entity size for SHF_MERGE not specified"));
        attr &= ~SHF_MERGE_;
      }

      if ((attr & SHF_GROUP_) != 0 && *input_line_pointer == ',') {
        ++input_line_pointer;
        group_name = obj_elf_section_name();
        if (group_name == nullptr) {
          // The rest of the line is gone already.
          attr &= ~SHF_GROUP_;
          line_done = true;
        } else if (strncmp(input_line_pointer, ",comdat", 7) == 0) {
          input_line_pointer += 7;
          linkonce = 1;
        } else if (strncmp(name, ".gnu.linkonce", 13) == 0) {
          linkonce = 1;
        }
      } else if ((attr & SHF_GROUP_) != 0) {
        anvil_warn(_("group name for SHF_GROUP not specified"));
        attr &= ~SHF_GROUP_;
      }
    } else {
      do {
        skip_blank();
        if (*input_line_pointer != '#') {
          anvil_bad(_("character following name is not '#'"));
          ignore_rest_of_line();
          return;
        }
        char *beg = ++input_line_pointer;
        char c = get_symbol_end();
        *input_line_pointer = c;
        // Attribute words accumulate: "#alloc,#write" gives 0x2 | 0x1 = 0x3.
        attr |= obj_elf_section_word(beg, static_cast<size_t>(input_line_pointer - beg), &type);
        skip_blank();
      } while (*input_line_pointer++ == ',');
      // The loop test steps past the character it looks at even if it is no comma, so the line-end
      // check would miss it without this step back.
      --input_line_pointer;
    }
  }

done:
  if (!line_done) demand_empty_rest_of_line();

  // Does the switch, the push and the .previous bookkeeping together, after all operands have been
  // read; the early returns above therefore leave the current section and the stack untouched.
  obj_elf_change_section(name, type, attr, entsize, group_name, linkonce, push);

  // The change always lands in subsection 0, so the requested one is entered afterwards. Using
  // subseg_set directly keeps the .previous target at the place before the push.
  if (push && new_subsection != -1) subseg_set(now_seg, new_subsection);
}

namespace {

void obj_elf_previous(int) {
  if (previous_section == nullptr) {
    anvil_warn(_(".previous without corresponding .section; ignored"));
    demand_empty_rest_of_line();
    return;
  }
  // The target is copied before the pair is overwritten with the current place. The two places
  // swap, so a second .previous returns to where the first was given.
  kodo_section *new_section = previous_section;
  int new_subsection = previous_subsection;
  previous_section = now_seg;
  previous_subsection = now_subseg;
  subseg_set(new_section, new_subsection);
  demand_empty_rest_of_line();
}

void obj_elf_popsection(int) {
  section_stack *top = section_stack_top;
  if (top == nullptr) {
    anvil_warn(_(".popsection without corresponding .pushsection; ignored"));
    demand_empty_rest_of_line();
    return;
  }
  // The saved .previous target is restored rather than set to the section being left, so a push
  // and its pop have no effect on a later .previous.
  section_stack_top = top->next;
  previous_section = top->prev_seg;
  previous_subsection = top->prev_subseg;
  subseg_set(top->seg, top->subseg);
  free(top);
  demand_empty_rest_of_line();
}

// Stays in the current section and changes the subsection; the old one is recorded first, so
// .previous undoes it.
void obj_elf_subsection(int) {
  previous_section = now_seg;
  previous_subsection = now_subseg;
  int temp = static_cast<int>(get_absolute_expression());
  subseg_set(now_seg, temp);
  demand_empty_rest_of_line();
}

void obj_elf_text(int i) {
  obj_elf_section_change_hook();
  s_text(i);
}

void obj_elf_data(int i) {
  obj_elf_section_change_hook();
  s_data(i);
}

void obj_elf_struct(int i) {
  obj_elf_section_change_hook();
  s_struct(i);
}

// ---------------------------------------------------------------- stabs

void adjust_stab_sections(kodo_file *abfd, kodo_section *sec, void *) {
  // Run for each section of the output; goes on for names starting with ".stab" that do not end in
  // "str", as the latter are the string tables.
  size_t len = strlen(sec->name);
  if (strncmp(".stab", sec->name, 5) != 0) return;
  if (len >= 3 && strcmp("str", sec->name + len - 3) == 0) return;

  std::string strname = std::string(sec->name) + "str";
  kodo_section *strsec = kodo_get_section_by_name(abfd, strname.c_str());
  uint64_t strsz = strsec ? strsec->size : 0;
  // Entries are 12 bytes and the first is the header, which does not count: 36 bytes give 36 / 12
  // - 1 = 2 symbols.
  uint64_t nsyms = sec->size / 12 - 1;

  // A stab section named by .section alone has no header to complete.
  segment_info *info = seg_info(sec);
  if (info == nullptr || info->stabu.p == nullptr) return;
  // Completes the header begun by obj_elf_init_stab_section: the entry count at bytes 6 and 7, the
  // size of the string section at bytes 8 to 11, with 0 if there is no string section.
  md_number_to_chars(info->stabu.p + 6, nsyms, 2);
  md_number_to_chars(info->stabu.p + 8, strsz, 4);
}

// ---------------------------------------------------------------- groups

struct group_list {
  std::vector<kodo_section *> head;  // head section of each group
  std::vector<unsigned> elt_count;   // member count of each group
  // The + 1 keeps index 0 apart from the null that hash_find returns for an unknown name.
  asm_hash_table *indexes;           // group name -> index + 1
};

// Sorts one section into its group's chain. Sections without a group, and sections that describe a
// group, are passed over.
void build_group_lists(kodo_file *, kodo_section *sec, void *inf) {
  group_list *list = static_cast<group_list *>(inf);
  const char *group_name = elf_group_name(elf_sec_data(sec));
  if (group_name == nullptr || (sec->flags & SEC_GROUP) != 0) return;

  uintptr_t slot = reinterpret_cast<uintptr_t>(hash_find(list->indexes, group_name));
  if (slot != 0) {
    unsigned i = static_cast<unsigned>(slot - 1);
    // Members are put in front, so sections A, B, C met in that order end as the chain C, B, A
    // with C as head and a count of 3.
    links_of(sec)->next_in_group = list->head[i];
    list->head[i] = sec;
    list->elt_count[i] += 1;
    return;
  }

  // The two vectors are indexed alike and must grow in step, one entry each per group.
  if (list->head.size() == list->head.capacity()) {
    list->head.reserve(list->head.size() + 128);
    list->elt_count.reserve(list->elt_count.size() + 128);
  }
  list->head.push_back(sec);
  list->elt_count.push_back(1);
  // The size after the push is the new index + 1: the first group stores 1, and a later lookup
  // takes 1 off to reach index 0.
  hash_insert(list->indexes, group_name, reinterpret_cast<void *>(static_cast<uintptr_t>(list->head.size())));
}

}  // namespace

void obj_elf_init_stab_section(kodo_section *seg) {
  // The header must be the first 12 bytes of the section, so this has to run before any stab is
  // emitted into it.
  char *p = frag_more(12);
  memset(p, 0, 12);
  const char *file;
  anvil_where(&file, nullptr);
  // The string section keeps the name it was made with.
  std::string stabstr_name = std::string(seg->name) + "str";
  // Copied to the notes obstack because the std::string dies on return.
  const char *name = static_cast<const char *>(obstack_copy0(&notes, stabstr_name.data(), stabstr_name.size()));
  unsigned stroff = get_stab_string_offset(file ? file : "", name);
  // With a file name present its string must be the first in the table, at offset 1; anything else
  // means strings were added before the header.
  if (stroff != 1 && file && *file) anvil_abort(__FILE__, __LINE__, "obj_elf_init_stab_section");
  md_number_to_chars(p, stroff, 4);
  // Remembered because the count and string size are unknown until all stabs are out;
  // adjust_stab_sections writes them through this pointer.
  seg_info(seg)->stabu.p = p;
}

// Finishes the stab headers, then makes one group section for each group name. All members are
// collected before the first group section is created, since its size depends on the final count.
void elf_frob_file() {
  kodo_map_over_sections(stdoutput, adjust_stab_sections, nullptr);

  group_list list;
  list.indexes = hash_new();
  kodo_map_over_sections(stdoutput, build_group_lists, &list);

  // The group sections; the library's writer fills in their words once the
  // section indices are known.
  for (size_t i = 0; i < list.head.size(); i++) {
    const char *group_name = elf_group_name(elf_sec_data(list.head[i]));
    unsigned flags = SEC_READONLY | SEC_IN_MEMORY | SEC_GROUP;
    // Makes the group COMDAT if a member is link-once. A link-once head sets the flag quietly; any
    // later member that disagrees with the flags so far, in either direction, draws the warning
    // and ends the search.
    for (kodo_section *s = list.head[i]; s != nullptr; s = elf_next_in_group(elf_sec_data(s)))
      if (((s->flags ^ flags) & SEC_LINK_ONCE) != 0) {
        flags |= SEC_LINK_ONCE | SEC_LINK_DUPLICATES_DISCARD;
        if (s != list.head[i]) {
          anvil_warn(_("assuming all members of group `%s' are COMDAT"), group_name);
          break;
        }
      }

    const char *sec_name = group_name;
    // If a symbol with the group's name can sign, it becomes the group's id and the section is
    // called ".group"; otherwise the section itself takes the group's name.
    asm_symbol *sy = symbol_find_exact(group_name);
    // Only a symbol of the chain (not a clone kept out of it) can sign.
    bool has_sym = sy != nullptr && !local_symbol_p(sy) &&
                   (sy == symbol_lastP || (sy->next != nullptr && sy->next->previous == sy));
    if (has_sym) sec_name = ".group";

    // This also makes the new section current, so the frag_more below allocates inside it.
    kodo_section *s = subseg_force_new(sec_name, 0);
    if (s == nullptr || !kodo_set_section_flags(stdoutput, s, flags))
      anvil_fatal(_("can't create group: %s"), kodo_errmsg(kodo_get_error()));
    s->alignment_power = 2;
    elf_sec_data(s)->this_hdr.sh_type = SHT_GROUP_;
    // From the group section this link leads to the head member, and from there the chain runs
    // through the rest.
    links_of(s)->next_in_group = list.head[i];
    if (has_sym) links_of(s)->group.id = symbol_get_kodosym(sy);

    // One 4-byte word for the group's flags and one for each member: 3 members take 4 * (3 + 1) =
    // 16 bytes. The alignment power of 2 above matches these words.
    uint64_t size = 4 * (list.elt_count[i] + 1);
    kodo_set_section_size(stdoutput, s, size);
    // The contents point straight into the frag, so the words filled in later land in the
    // section's own data.
    s->contents = reinterpret_cast<unsigned char *>(frag_more(size));
    memset(s->contents, 0, size);
    // The frag's fixed size is set by hand and the frag closed, as nothing more is added to this
    // section.
    frag_now->fix = frag_now_fix_octets();
    frag_wane(frag_now);
  }
  hash_die(list.indexes);
}
