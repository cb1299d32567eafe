// The ELF layer, in the least form the generic assembler needs: the symbol
// hooks, the .file symbol, the removal of unused weak undefined symbols, and
// plain ".section NAME [, "FLAGS" [, @TYPE]]" and ".weak" so that sections
// and weak symbols can be made.  Special sections, groups, the section stack
// and the other ELF directives come with the ELF layer itself.
#include "kodo/elf-kodo.h"
#include "smithy/as.h"

#include <string>

static kodo_section *previous_section;
static int previous_subsection;

static elf_internal_sym &elf_sym(asm_symbol *s) {
  return reinterpret_cast<elf_symbol_type *>(symbol_get_kodosym(s))->internal_elf_sym;
}

void elf_set_symbol_size(asm_symbol *s, kodo_vma size) { elf_sym(s).st_size = size; }
void elf_set_symbol_alignment(asm_symbol *s, kodo_vma align) { elf_sym(s).st_value = align; }

void obj_elf_section_change_hook() {
  previous_section = now_seg;
  previous_subsection = now_subseg;
}

static inline void skip_one_blank() {
  if (*input_line_pointer == ' ') ++input_line_pointer;
}

static void obj_elf_section(int) {
  skip_one_blank();
  char *name;
  if (*input_line_pointer == '"') {
    int len;
    name = demand_copy_C_string(&len);
    if (!name) return;
  } else {
    char *start = input_line_pointer;
    while (!is_end_of_line[static_cast<unsigned char>(*input_line_pointer)] && *input_line_pointer != ',' &&
           *input_line_pointer != ' ' && *input_line_pointer != '\t')
      ++input_line_pointer;
    if (input_line_pointer == start) {
      anvil_bad(_("missing name"));
      ignore_rest_of_line();
      return;
    }
    name = static_cast<char *>(obstack_copy0(&notes, start, static_cast<size_t>(input_line_pointer - start)));
  }
  skip_one_blank();

  bool given = false;
  bool alloc = false, write = false, exec = false, nobits = false;
  if (*input_line_pointer == ',') {
    ++input_line_pointer;
    skip_one_blank();
    if (*input_line_pointer == '"') {
      int len;
      char *flags = demand_copy_C_string(&len);
      if (!flags) return;
      given = true;
      for (char *p = flags; *p; ++p) {
        switch (*p) {
          case 'a': alloc = true; break;
          case 'w': write = true; break;
          case 'x': exec = true; break;
          default:
            anvil_fatal(_("Bad .section directive: want a,e,w,x,M,S,G,T in string"));
        }
      }
      skip_one_blank();
      if (*input_line_pointer == ',') {
        ++input_line_pointer;
        skip_one_blank();
        if (*input_line_pointer == '@' || *input_line_pointer == '%') ++input_line_pointer;
        char *word = input_line_pointer;
        char c = get_symbol_end();
        if (strcmp(word, "nobits") == 0)
          nobits = true;
        else if (strcmp(word, "progbits") != 0)
          anvil_warn(_("unrecognized section type"));
        *input_line_pointer = c;
      }
    }
  }
  demand_empty_rest_of_line();

  obj_elf_section_change_hook();
  kodo_section *sec = kodo_get_section_by_name(stdoutput, name);
  bool is_new = sec == nullptr || seg_info(sec) == nullptr;
  subseg_new(name, 0);
  sec = now_seg;
  if (is_new) {
    unsigned flags = SEC_RELOC;
    if (given) {
      if (!write) flags |= SEC_READONLY;
      if (alloc) flags |= SEC_ALLOC;
      if (alloc && !nobits) flags |= SEC_LOAD;
      if (exec) flags |= SEC_CODE;
      if (nobits) seg_info(sec)->bss = 1;
      if (!nobits && (alloc || write)) flags |= SEC_DATA;
    }
    kodo_set_section_flags(stdoutput, sec, flags & stdoutput->target->section_flag_mask);
    symbol_table_insert(section_symbol(sec));
  }
}

static void obj_elf_weak(int) {
  for (;;) {
    char *name = input_line_pointer;
    char c = get_symbol_end();
    if (name == input_line_pointer) {
      *input_line_pointer = c;
      anvil_bad(_("expected symbol name"));
      ignore_rest_of_line();
      return;
    }
    asm_symbol *s = symbol_find_or_make(name);
    *input_line_pointer = c;
    S_SET_WEAK(s);
    symbol_get_obj(s)->local = 1;
    skip_one_blank();
    if (*input_line_pointer != ',') break;
    ++input_line_pointer;
    skip_one_blank();
    if (is_end_of_line[static_cast<unsigned char>(*input_line_pointer)]) break;
  }
  demand_empty_rest_of_line();
}

const pseudo_op_entry elf_pseudo_table[] = {
    {"file", dwarf2_directive_file, 0},
    {"loc", dwarf2_directive_loc, 0},
    {"loc_mark_labels", dwarf2_directive_loc_mark_labels, 0},
    {"section", obj_elf_section, 0},
    {"weak", obj_elf_weak, 0},
    {nullptr, nullptr, 0},
};

void elf_begin() {
  symbol_table_insert(section_symbol(text_section));
  symbol_table_insert(section_symbol(data_section));
  symbol_table_insert(section_symbol(bss_section));
}

void elf_obj_symbol_new_hook(asm_symbol *s) {
  s->obj.local = 0;
  s->obj.size = nullptr;
  s->obj.versioned_name = nullptr;
}

void elf_copy_symbol_attributes(asm_symbol *dest, asm_symbol *src) {
  elf_obj_sy *d = symbol_get_obj(dest);
  elf_obj_sy *s = symbol_get_obj(src);
  if (s->size) {
    if (!d->size) d->size = static_cast<asm_expression *>(xmalloc(sizeof(asm_expression)));
    *d->size = *s->size;
  } else if (d->size) {
    free(d->size);
    d->size = nullptr;
  }
  elf_sym(dest).st_size = elf_sym(src).st_size;
  elf_sym(dest).st_other = static_cast<unsigned char>((elf_sym(src).st_other & ~3) | (elf_sym(dest).st_other & 3));
}

asm_symbol *elf_file_symbol(const char *name, int appfile) {
  if (appfile && symbol_rootP && (symbol_get_kodosym(symbol_rootP)->flags & SYM_FILE)) return symbol_rootP;
  asm_symbol *s = symbol_new(name, absolute_section(), 0, zero_address_frag);
  S_SET_NAME(s, static_cast<char *>(obstack_copy0(&notes, name, strlen(name))));
  symbol_get_kodosym(s)->flags |= SYM_FILE;
  if (symbol_rootP != s) {
    symbol_remove(s, &symbol_rootP, &symbol_lastP);
    symbol_insert(s, symbol_rootP, &symbol_rootP, &symbol_lastP);
  }
  return s;
}

void elf_frob_file_before_adjust() {
  asm_symbol *next;
  for (asm_symbol *s = symbol_rootP; s; s = next) {
    next = symbol_next(s);
    if (S_IS_DEFINED(s)) continue;
    if (!S_IS_WEAK(s)) continue;
    // An unused weak undefined symbol is left out of the output.
    if (!symbol_used_p(s) && !symbol_used_in_reloc_p(s)) symbol_remove(s, &symbol_rootP, &symbol_lastP);
  }
}

void elf_frob_symbol(asm_symbol *s, int *) {
  if (S_IS_WEAK(s) && S_IS_COMMON(s)) anvil_bad(_("symbol `%s' can not be both weak and common"), S_GET_NAME(s));
}

void obj_elf_init_stab_section(kodo_section *seg) {
  char *p = frag_more(12);
  memset(p, 0, 12);
  const char *file;
  anvil_where(&file, nullptr);
  std::string stabstr_name = std::string(seg->name) + "str";
  // The string section keeps the name it was made with.
  const char *name = static_cast<const char *>(obstack_copy0(&notes, stabstr_name.data(), stabstr_name.size()));
  unsigned stroff = get_stab_string_offset(file ? file : "", name);
  if (stroff != 1 && file && *file) anvil_internal();
  md_number_to_chars(p, stroff, 4);
  seg_info(seg)->stabu.p = p;
}

// Completes the header entry of each stab section: the number of entries
// after it and the size of its string section.
static void adjust_stab_sections(kodo_file *file, kodo_section *sec, void *) {
  size_t length = strlen(sec->name);
  if (strncmp(sec->name, ".stab", 5) != 0 || (length >= 3 && strcmp(sec->name + length - 3, "str") == 0)) return;
  segment_info *info = seg_info(sec);
  if (!info || !info->stabu.p) anvil_internal();
  std::string stabstr_name = std::string(sec->name) + "str";
  kodo_section *strsec = kodo_get_section_by_name(file, stabstr_name.c_str());
  kodo_vma strsz = strsec ? strsec->size : 0;
  kodo_vma nsyms = sec->size / 12 - 1;
  md_number_to_chars(info->stabu.p + 6, nsyms, 2);
  md_number_to_chars(info->stabu.p + 8, strsz, 4);
}

void elf_frob_file() { kodo_map_over_sections(stdoutput, adjust_stab_sections, nullptr); }
void elf_frob_file_after_relocs() {}
