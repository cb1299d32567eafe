// The ELF layer's symbol side: .type, .size, .weak, .local, visibility,
// .symver, common symbols, .ident, .version, the vtable directives, .line,
// the .file symbol and the hooks that finish symbols before the object is
// written.
#include <cstdlib>
#include <cstring>
#include <string>

#include "kodo/elf-kodo.h"
#include "quill/safe-ctype.h"
#include "smithy/as.h"

// Carries out the ELF symbol directives and settles what they recorded before the object is
// written. Handlers either change a symbol at once (flags, visibility, binding) or leave notes in
// its elf_obj_sy: a size expression, a versioned name, a local mark. elf_frob_file_before_adjust
// and then elf_frob_symbol turn the notes into final sizes, names and aliases; the first must run
// before the second, because it shortens the @@@ of undefined symbols, which the second would
// reject. Handlers that write to .comment or .note select that section only for the moment and
// then return to the current one.
extern kodo_section *elf_com_section_ptr;

namespace {

constexpr char ELF_VER_CHR = '@';

void skip_blank() {
  if (*input_line_pointer == ' ') ++input_line_pointer;
}

// The cast holds only if the kodo symbol is the start of an elf_symbol_type, as it is for symbols
// made for ELF output.
elf_symbol_type *elf_sym(asm_symbol *sym) { return reinterpret_cast<elf_symbol_type *>(symbol_get_kodosym(sym)); }

}  // namespace

uint64_t S_GET_SIZE(asm_symbol *sym) { return elf_sym(sym)->internal_elf_sym.st_size; }

void S_SET_SIZE(asm_symbol *sym, uint64_t size) { elf_sym(sym)->internal_elf_sym.st_size = size; }

unsigned S_GET_OTHER(asm_symbol *sym) { return elf_sym(sym)->internal_elf_sym.st_other; }

void S_SET_OTHER(asm_symbol *sym, unsigned other) {
  // st_other is one byte; its low two bits are the visibility, which is why masks with 3 appear
  // below.
  elf_sym(sym)->internal_elf_sym.st_other = static_cast<unsigned char>(other);
}

// ELF keeps the alignment of a common symbol in st_value, so that is the field written here.
void S_SET_ALIGN(asm_symbol *sym, uint64_t align) { elf_sym(sym)->internal_elf_sym.st_value = align; }

void elf_set_symbol_size(asm_symbol *sym, kodo_vma size) { S_SET_SIZE(sym, size); }

void elf_set_symbol_alignment(asm_symbol *sym, kodo_vma align) { S_SET_ALIGN(sym, align); }

// ---------------------------------------------------------------- hooks

void elf_obj_symbol_new_hook(asm_symbol *sym) {
  // The null pointers matter: later code takes them to mean that nothing was recorded, and size
  // may be passed to free.
  elf_obj_sy *obj = symbol_get_obj(sym);
  obj->local = 0;
  obj->size = nullptr;
  obj->versioned_name = nullptr;
}

void elf_copy_symbol_attributes(asm_symbol *dest, asm_symbol *src) {
  elf_obj_sy *srcelf = symbol_get_obj(src);
  elf_obj_sy *destelf = symbol_get_obj(dest);
  if (srcelf->size) {
    // dest gets its own allocation, because each symbol frees its size expression separately; a
    // shared one would be freed twice.
    if (destelf->size == nullptr) destelf->size = static_cast<asm_expression *>(xmalloc(sizeof(asm_expression)));
    *destelf->size = *srcelf->size;
  } else {
    // An expression left in dest would later make elf_frob_symbol overwrite the size copied below.
    free(destelf->size);
    destelf->size = nullptr;
  }
  S_SET_SIZE(dest, S_GET_SIZE(src));
  // The visibility stays the destination's own.
  S_SET_OTHER(dest, (S_GET_OTHER(dest) & 3) | (S_GET_OTHER(src) & ~3u));
}

asm_symbol *elf_file_symbol(const char *name, int appfile) {
  // With appfile set, a file symbol already at the head of the table is returned unchanged and
  // name is not used.
  if (appfile && symbol_rootP != nullptr && (symbol_get_kodosym(symbol_rootP)->flags & SYM_FILE) != 0)
    return symbol_rootP;

  asm_symbol *sym = symbol_new(name, absolute_section(), 0, zero_address_frag);
  symbol_get_kodosym(sym)->flags |= SYM_FILE;
  // ELF wants the file symbol ahead of the file's other local symbols, and the test above looks
  // only at the head. In a table that was empty the new symbol is the head already.
  if (symbol_rootP != sym) {
    symbol_remove(sym, &symbol_rootP, &symbol_lastP);
    symbol_insert(sym, symbol_rootP, &symbol_rootP, &symbol_lastP);
  }
  return sym;
}

void elf_frob_file_before_adjust() {
  for (asm_symbol *sym = symbol_rootP, *next; sym; sym = next) {
    // Fetched first, because sym may be unlinked from the list below.
    next = symbol_next(sym);
    if (S_IS_DEFINED(sym)) continue;
    elf_obj_sy *obj = symbol_get_obj(sym);
    if (obj->versioned_name) {
      // An undefined name@@@version refers to name@version.
      char *p = strchr(obj->versioned_name, ELF_VER_CHR);
      // foo@@@V1 becomes foo@V1; the + 1 moves the closing NUL as well.
      if (p && p[1] == ELF_VER_CHR && p[2] == ELF_VER_CHR) memmove(&p[1], &p[3], strlen(&p[3]) + 1);
    } else if (!S_IS_WEAK(sym)) {
      // A plain undefined symbol is kept even when unused; only weak or versioned ones can be
      // dropped.
      continue;
    }
    // Nothing refers to it: it stays out of the object.
    if (!symbol_used_p(sym) && !symbol_used_in_reloc_p(sym)) symbol_remove(sym, &symbol_rootP, &symbol_lastP);
  }
}

void elf_frob_symbol(asm_symbol *sym, int *punt) {
  elf_obj_sy *obj = symbol_get_obj(sym);

  if (obj->size != nullptr) {
    // Addresses are final enough by now to subtract: for .size f, .-f with f at 0x10 and the end
    // label at 0x30 the size is 0x20.
    if (obj->size->op == EX_subtract)
      S_SET_SIZE(sym, S_GET_VALUE(obj->size->add_symbol) + obj->size->add_number - S_GET_VALUE(obj->size->op_symbol));
    else
      anvil_bad(_(".size expression too complicated to fix up"));
    free(obj->size);
    obj->size = nullptr;
  }

  // Finds the first '@'; the characters after it tell @, @@ and @@@ apart.
  char *p = obj->versioned_name ? strchr(obj->versioned_name, ELF_VER_CHR) : nullptr;
  if (p != nullptr) {
    if (!S_IS_DEFINED(sym)) {
      // An external reference takes the versioned name, so that the
      // relocations name that version; "@@" is for definitions only.
      if (p[1] == ELF_VER_CHR) {
        anvil_bad(_("invalid attempt to declare external version name as default in symbol `%s'"), obj->versioned_name);
        *punt = 1;
      }
      S_SET_NAME(sym, obj->versioned_name);
    } else if (p[1] == ELF_VER_CHR && p[2] == ELF_VER_CHR) {
      // name@@@version defines name@@version itself.
      memmove(&p[2], &p[3], strlen(&p[3]) + 1);
      S_SET_NAME(sym, obj->versioned_name);
    } else {
      // A definition gets an alias with the versioned name.
      asm_symbol *sym2 = symbol_find_or_make(obj->versioned_name);
      S_SET_SEGMENT(sym2, S_GET_SEGMENT(sym));
      // The alias is tied to the same frag, so its value is the offset within it: a symbol at 0x48
      // in a frag at 0x40 gives 8.
      S_SET_VALUE(sym2, S_GET_VALUE(sym) - symbol_get_frag(sym)->address);
      symbol_set_frag(sym2, symbol_get_frag(sym));
      copy_symbol_attributes(sym2, sym);
      // Set outright, because elf_copy_symbol_attributes leaves the destination's visibility alone
      // and the alias needs that of sym.
      S_SET_OTHER(sym2, S_GET_OTHER(sym));
      if (S_IS_WEAK(sym)) S_SET_WEAK(sym2);
      if (S_IS_EXTERNAL(sym)) S_SET_EXTERNAL(sym2);
    }
  }

  if (S_IS_WEAK(sym) && S_IS_COMMON(sym)) anvil_bad(_("symbol `%s' can not be both weak and common"), S_GET_NAME(sym));
}

void elf_frob_file_after_relocs() {}

// ---------------------------------------------------------------- directives

namespace {

// NAME [, NAME ...] with one action per name.
template <typename Action>
void for_each_name(Action action) {
  for (;;) {
    char *name = input_line_pointer;
    char c = get_symbol_end();
    // Creates the symbol if it is new, so these directives may come before the definition.
    asm_symbol *sym = symbol_find_or_make(name);
    *input_line_pointer = c;
    action(sym);
    skip_blank();
    if (*input_line_pointer != ',') break;
    ++input_line_pointer;
    skip_blank();
    // A comma at the end of the line is accepted.
    if (is_end_of_line[static_cast<unsigned char>(*input_line_pointer)]) break;
  }
  demand_empty_rest_of_line();
}

}  // namespace

void obj_elf_local(int) {
  for_each_name([](asm_symbol *sym) {
    S_CLEAR_EXTERNAL(sym);
    // elf_common_parse reads this mark: a later .comm of the name gets space in bss instead of
    // becoming common.
    symbol_get_obj(sym)->local = 1;
  });
}

void obj_elf_weak(int) {
  for_each_name([](asm_symbol *sym) {
    S_SET_WEAK(sym);
    // The same mark as for .local keeps a later .comm of the name out of the common section, where
    // elf_frob_symbol would report a weak symbol.
    symbol_get_obj(sym)->local = 1;
  });
}

void obj_elf_visibility(int visibility) {
  for_each_name([visibility](asm_symbol *sym) {
    // The old visibility is cleared first, so the last directive wins. The argument must lie in 0
    // to 3, or it would spill into the other bits.
    S_SET_OTHER(sym, (S_GET_OTHER(sym) & ~3u) | static_cast<unsigned>(visibility));
  });
}

// .type NAME, [@%#"]TYPE
void obj_elf_type(int) {
  char *name = input_line_pointer;
  char c = get_symbol_end();
  asm_symbol *sym = symbol_find_or_make(name);
  *input_line_pointer = c;

  skip_blank();
  // The comma is optional, so .type NAME TYPE is read too.
  if (*input_line_pointer == ',') ++input_line_pointer;
  skip_blank();
  if (*input_line_pointer == '#' || *input_line_pointer == '@' || *input_line_pointer == '"' ||
      *input_line_pointer == '%')
    ++input_line_pointer;

  char *type_name = input_line_pointer;
  // A numeric type is cut off by hand. Either way c holds the character replaced by the NUL, and
  // it goes back only after the last use of type_name.
  if (ISDIGIT(*input_line_pointer)) {
    while (ISDIGIT(*input_line_pointer)) ++input_line_pointer;
    c = *input_line_pointer;
    *input_line_pointer = '\0';
  } else {
    c = get_symbol_end();
  }

  auto is = [type_name](const char *a, const char *b, const char *d) {
    return strcmp(type_name, a) == 0 || strcmp(type_name, b) == 0 || strcmp(type_name, d) == 0;
  };
  auto vexa_osabi = []() {
    int osabi = get_elf_backend_data(stdoutput)->elf_osabi;
    return osabi == 0 || osabi == 3;
  };

  unsigned type = 0;
  if (is("function", "2", "STT_FUNC"))
    type = SYM_FUNCTION;
  else if (is("object", "1", "STT_OBJECT"))
    type = SYM_OBJECT;
  else if (is("tls_object", "6", "STT_TLS"))
    type = SYM_OBJECT | SYM_THREAD_LOCAL;
  else if (is("notype", "0", "STT_NOTYPE"))
    ;
  else if (is("common", "5", "STT_COMMON")) {
    type = SYM_OBJECT;
    // A symbol that is already common keeps its size; an undefined one becomes common with size 0.
    if (!S_IS_COMMON(sym)) {
      if (S_IS_VOLATILE(sym)) {
        // From here on sym is the clone, so the type flags set at the end land on it.
        sym = symbol_clone(sym, 1);
        S_SET_SEGMENT(sym, kodo_com_section_ptr);
        S_SET_VALUE(sym, 0);
        S_SET_EXTERNAL(sym);
        symbol_set_frag(sym, zero_address_frag);
        S_CLEAR_VOLATILE(sym);
      } else if (S_IS_DEFINED(sym) || symbol_equated_p(sym)) {
        anvil_bad(_("symbol '%s' is already defined"), S_GET_NAME(sym));
      } else {
        S_SET_SEGMENT(sym, kodo_com_section_ptr);
        S_SET_VALUE(sym, 0);
        S_SET_EXTERNAL(sym);
      }
    }
  } else if (is("gnu_indirect_function", "10", "STT_GNU_IFUNC")) {
    if (!vexa_osabi()) anvil_bad(_("symbol type \"%s\" is supported only by Vexa targets"), type_name);
    type = SYM_FUNCTION | SYM_INDIRECT_FUNCTION;
  } else if (strcmp(type_name, "gnu_unique_object") == 0) {
    if (!vexa_osabi()) anvil_bad(_("symbol type \"%s\" is supported only by Vexa targets"), type_name);
    type = SYM_OBJECT | SYM_UNIQUE_GLOBAL;
    // The output is marked with the OS ABI that knows unique symbols.
    elf_tdata(stdoutput)->elf_header.e_ident[EI_OSABI] = 3;
  } else {
    anvil_bad(_("unrecognized symbol type \"%s\""), type_name);
  }

  *input_line_pointer = c;
  if (*input_line_pointer == '"') ++input_line_pointer;

  // Flags are only ever added: for notype, or after an unknown type, type is 0 and nothing
  // changes.
  symbol_get_kodosym(sym)->flags |= type;
  demand_empty_rest_of_line();
}

// .size NAME, EXPRESSION
void obj_elf_size(int) {
  char *name = input_line_pointer;
  char c = get_symbol_end();
  // Marks the end of the name, so that it can be cut off there again once the expression has been
  // read and input_line_pointer has moved on.
  char *p = input_line_pointer;
  *p = c;
  skip_blank();
  if (*input_line_pointer != ',') {
    *p = '\0';
    anvil_bad(_("expected comma after name `%s' in .size directive"), name);
    *p = c;
    ignore_rest_of_line();
    return;
  }
  ++input_line_pointer;

  asm_expression exp;
  expression(&exp);
  if (exp.op == EX_absent) {
    anvil_bad(_("missing expression in .size directive"));
    // After the error a missing expression counts as size 0.
    exp.op = EX_constant;
    exp.add_number = 0;
  }

  *p = '\0';
  asm_symbol *sym = symbol_find_or_make(name);
  *p = c;
  elf_obj_sy *obj = symbol_get_obj(sym);
  if (exp.op == EX_constant) {
    S_SET_SIZE(sym, static_cast<uint64_t>(exp.add_number));
    // An expression kept from an earlier .size would otherwise replace this constant in
    // elf_frob_symbol.
    free(obj->size);
    obj->size = nullptr;
  } else {
    // Kept for elf_frob_symbol, because labels in it may not have their final addresses yet. A
    // repeated .size reuses the allocation.
    if (obj->size == nullptr) obj->size = static_cast<asm_expression *>(xmalloc(sizeof(asm_expression)));
    *obj->size = exp;
  }
  demand_empty_rest_of_line();
}

namespace {

// NAME followed by a comma: the symbol, or null after MESSAGE with the rest
// of the line ignored.
asm_symbol *name_and_comma(const char *message) {
  char *name = input_line_pointer;
  char c = get_symbol_end();
  asm_symbol *sym = symbol_find_or_make(name);
  *input_line_pointer = c;
  skip_blank();
  if (*input_line_pointer != ',') {
    // Passed through "%s" so that a percent sign in the message is not taken as a format.
    anvil_bad("%s", message);
    ignore_rest_of_line();
    return nullptr;
  }
  ++input_line_pointer;
  return sym;
}

}  // namespace

// .symver NAME, NAME2@VERSION
void obj_elf_symver(int) {
  asm_symbol *sym = name_and_comma(_("expected comma after name in .symver"));
  if (sym == nullptr) return;
  skip_blank();
  char *name = input_line_pointer;
  char c;

  // "@" is part of the name here.
  char old_lexat = lex_type[static_cast<unsigned char>('@')];
  // Without this, get_symbol_end would stop after foo in foo@V1. The old value is put back
  // straight after, so that other names are read as before.
  lex_type[static_cast<unsigned char>('@')] |= LEX_NAME;
  c = get_symbol_end();
  lex_type[static_cast<unsigned char>('@')] = old_lexat;

  elf_obj_sy *obj = symbol_get_obj(sym);
  if (obj->versioned_name == nullptr) {
    // Must be copied while the NUL still ends the name. The copy belongs to the symbol, and the
    // frob hooks later shorten it in place.
    obj->versioned_name = xstrdup(name);
    *input_line_pointer = c;
    if (strchr(obj->versioned_name, ELF_VER_CHR) == nullptr) {
      anvil_bad(_("missing version name in `%s' for symbol `%s'"), obj->versioned_name, S_GET_NAME(sym));
      ignore_rest_of_line();
      return;
    }
  } else {
    // Repeating the same version is accepted, but a symbol can hold only one versioned name.
    if (strcmp(obj->versioned_name, name) != 0) {
      anvil_bad(_("multiple versions [`%s'|`%s'] for symbol `%s'"), name, obj->versioned_name, S_GET_NAME(sym));
      *input_line_pointer = c;
      ignore_rest_of_line();
      return;
    }
    *input_line_pointer = c;
  }
  demand_empty_rest_of_line();
}

// The ELF tail of .comm NAME, SIZE [, ALIGN | , "SEGMENT"].
asm_symbol *elf_common_parse(int, asm_symbol *sym, uint64_t size) {
  uint64_t align = 0;
  // Nonzero after .local or .weak of the same name.
  int is_local = symbol_get_obj(sym)->local;

  if (*input_line_pointer == ',') {
    char *save = input_line_pointer;
    ++input_line_pointer;
    skip_blank();
    if (*input_line_pointer == '"') {
      // .comm sym, size, "bss" (the segment name is only checked).
      char *text = ++input_line_pointer;
      // The leading dot is optional. The closing quote is part of the comparison, so "bssx" is
      // refused.
      if (*input_line_pointer == '.') ++input_line_pointer;
      if (strncmp(input_line_pointer, "bss\"", 4) == 0)
        input_line_pointer += 4;
      else if (strncmp(input_line_pointer, "data\"", 5) == 0)
        input_line_pointer += 5;
      else {
        while (!is_end_of_line[static_cast<unsigned char>(*input_line_pointer)] && *input_line_pointer != '"')
          ++input_line_pointer;
        std::string segment(text, input_line_pointer);
        anvil_bad(_("bad .common segment %s"), segment.c_str());
        ignore_rest_of_line();
        return nullptr;
      }
      // Naming a segment makes the symbol common even after .local.
      is_local = 0;
    } else {
      // Goes back to the comma, from which parse_align is to start.
      input_line_pointer = save;
      int64_t power = parse_align(is_local);
      if (power == -1) return nullptr;
      align = static_cast<uint64_t>(power);
    }
  }

  if (is_local) {
    bss_alloc(sym, size, static_cast<int>(align));
    S_CLEAR_EXTERNAL(sym);
  } else {
    // A common symbol has no storage yet: its value carries the size, while st_value carries the
    // alignment.
    S_SET_VALUE(sym, size);
    S_SET_ALIGN(sym, align);
    S_SET_EXTERNAL(sym);
    S_SET_SEGMENT(sym, elf_com_section_ptr);
  }
  symbol_get_kodosym(sym)->flags |= SYM_OBJECT;
  return sym;
}

void obj_elf_common(int is_common) {
  if (flag_mri && is_common)
    s_mri_common(0);
  else
    s_comm_internal(0, elf_common_parse);
}

void obj_elf_tls_common(int) {
  asm_symbol *sym = s_comm_internal(0, elf_common_parse);
  // sym is null when the directive failed and the error has been reported.
  if (sym) symbol_get_kodosym(sym)->flags |= SYM_THREAD_LOCAL;
}

namespace {

asm_symbol *lcomm_tail(int, asm_symbol *sym, kodo_vma size) {
  bss_alloc(sym, size, 0);
  return sym;
}

}  // namespace

// Shadowed by the target's .lcomm; kept for the table.
void obj_elf_lcomm(int) {
  asm_symbol *sym = s_comm_internal(0, lcomm_tail);
  if (sym) symbol_get_kodosym(sym)->flags |= SYM_OBJECT;
}

// .ident "TEXT": a string in .comment.
void obj_elf_ident(int) {
  static kodo_section *comment_section;
  kodo_section *old_section = now_seg;
  int old_subsection = now_subseg;

  // Only the first .ident creates the section and its single leading zero byte; later ones append
  // their string.
  if (comment_section == nullptr) {
    comment_section = subseg_new(".comment", 0);
    // With an entsize of 1 these flags describe zero-terminated byte strings, which a linker may
    // merge across objects.
    kodo_set_section_flags(stdoutput, comment_section, SEC_READONLY | SEC_HAS_CONTENTS | SEC_MERGE | SEC_STRINGS);
    comment_section->entsize = 1;
    *frag_more(1) = 0;
  } else {
    subseg_set(comment_section, 0);
  }
  stringer(8 + 1);
  subseg_set(old_section, old_subsection);
}

// .version "TEXT": an ELF note in .note.
void obj_elf_version(int) {
  kodo_section *seg = now_seg;
  int subseg = now_subseg;

  skip_blank();
  if (*input_line_pointer != '"') {
    anvil_bad(_("expected quoted string"));
    ignore_rest_of_line();
    return;
  }
  ++input_line_pointer;
  std::string text;
  // A negative result or 256 ends the text; the values between are kept as one byte each.
  for (int c; (c = next_char_of_string()) >= 0 && c != 256;) text += static_cast<char>(c);

  kodo_section *note = subseg_new(".note", 0);
  kodo_set_section_flags(stdoutput, note, SEC_HAS_CONTENTS | SEC_READONLY);
  size_t len = text.size() + 1;
  // An ELF note opens with three four-byte words: name length, descriptor length and type. The
  // text is the name, counted with its NUL, so "01.01" gives 6, 0 and 1.
  md_number_to_chars(frag_more(4), len, 4);
  md_number_to_chars(frag_more(4), 0, 4);
  md_number_to_chars(frag_more(4), 1, 4);
  memcpy(frag_more(len), text.c_str(), len);
  // Pads the name, as the next note has to start on a four-byte boundary.
  frag_align(2, 0, 0);
  subseg_set(seg, subseg);
  demand_empty_rest_of_line();
}

// .vtable_inherit CHILD, PARENT
void obj_elf_vtable_inherit(int) {
  if (*input_line_pointer == '#') ++input_line_pointer;
  char *cname = input_line_pointer;
  char c = get_symbol_end();
  asm_symbol *csym = symbol_find(cname);
  bool bad = false;
  if (csym == nullptr || symbol_get_frag(csym) == nullptr) {
    anvil_bad(_("expected `%s' to have already been set for .vtable_inherit"), cname);
    // Remembered rather than returned on, so that the rest of the line is still parsed and
    // checked.
    bad = true;
  }
  *input_line_pointer = c;

  skip_blank();
  if (*input_line_pointer != ',') {
    anvil_bad(_("expected comma after name in .vtable_inherit"));
    ignore_rest_of_line();
    return;
  }
  ++input_line_pointer;
  skip_blank();
  if (*input_line_pointer == '#') ++input_line_pointer;

  asm_symbol *psym;
  // A lone 0 stands for no parent and is recorded as the absolute section's symbol. The next
  // character is tested so that a longer operand starting with 0 is not taken for it.
  if (input_line_pointer[0] == '0' &&
      (is_end_of_line[static_cast<unsigned char>(input_line_pointer[1])] || ISSPACE(input_line_pointer[1]))) {
    psym = section_symbol(absolute_section());
    ++input_line_pointer;
  } else {
    char *pname = input_line_pointer;
    c = get_symbol_end();
    psym = symbol_find_or_make(pname);
    *input_line_pointer = c;
  }
  demand_empty_rest_of_line();

  if (bad) return;
  asm_expression *value = symbol_get_value_expression(csym);
  // The value serves as an offset in the child's frag, so nothing but a constant will do.
  if (value->op != EX_constant) anvil_abort(__FILE__, __LINE__, "obj_elf_vtable_inherit");
  // The size of 0 means that no bytes are patched; the fix only records the link from child to
  // parent at the child's address.
  fix_new(symbol_get_frag(csym), value->add_number, 0, psym, 0, 0, KODO_RELOC_VTABLE_INHERIT);
}

// .vtable_entry NAME, OFFSET
void obj_elf_vtable_entry(int) {
  if (*input_line_pointer == '#') ++input_line_pointer;
  asm_symbol *sym = name_and_comma(_("expected comma after name in .vtable_entry"));
  if (sym == nullptr) return;
  if (*input_line_pointer == '#') ++input_line_pointer;
  int64_t offset = get_absolute_expression();
  demand_empty_rest_of_line();
  // Tied to the current output position, again with size 0, and the table offset travels as the
  // addend.
  fix_new(frag_now, frag_now_fix(), 0, sym, offset, 0, KODO_RELOC_VTABLE_ENTRY);
}

// .line N
void obj_elf_line(int) {
  new_logical_line(nullptr, static_cast<int>(get_absolute_expression()));
  demand_empty_rest_of_line();
}
