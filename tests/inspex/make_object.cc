// Writes a small 32-bit PowerPC object through the object-file library: a
// greeting function that calls puts, its message, and the relocations an
// assembler would leave.  The demo dumps and lists it, and the tests use it
// as input written by the library itself.
#include <cstdio>
#include <cstring>

#include "kodo/kodo.h"

namespace {

// Builds an object from fixed tables: code and message become two sections, three symbols name the
// function, the text and the external puts, and three relocations tie the code to them. The steps
// depend on each other, since symbols need their sections and relocations need slots in the symbol
// table. Address fields in the code are left zero for the relocations to fill in. A failed step
// prints the library's error and gives exit status 1.
const uint32_t greet_code[] = {
    0x9421fff0,  // stwu  r1,-16(r1)
    0x7c0802a6,  // mflr  r0
    0x90010014,  // stw   r0,20(r1)
    0x3c600000,  // lis   r3,msg@ha
    0x38630000,  // addi  r3,r3,msg@l
    0x48000001,  // bl    puts
    0x80010014,  // lwz   r0,20(r1)
    0x7c0803a6,  // mtlr  r0
    0x38210010,  // addi  r1,r1,16
    0x38600000,  // li    r3,0
    0x4e800020,  // blr
};

// The terminating null belongs to the section, since puts needs it: sizeof gives 17 for 16
// characters.
const char message[] = "Hello from vexa\n";

bool fail(const char *what) {
  fprintf(stderr, "make_object: %s: %s\n", what, kodo_errmsg(kodo_get_error()));
  return false;
}

// The name is stored as a pointer, so it must outlive the file; the callers pass literals. The
// value is an offset within the section.
kodo_symbol *new_symbol(kodo_file *file, const char *name, kodo_section *section, kodo_vma value, unsigned flags) {
  kodo_symbol *sym = file->target->make_empty_symbol(file);
  if (sym == nullptr) return nullptr;
  sym->name = name;
  sym->section = section;
  sym->value = value;
  sym->flags = flags;
  return sym;
}

bool write_object(const char *path) {
  kodo_file *file = kodo_openw(path, "elf32-powerpc");
  if (file == nullptr) return fail(path);
  if (!kodo_set_format(file, kodo_object) || !file->target->set_arch_mach(file, kodo_arch_powerpc, 0))
    return fail(path);

  kodo_section *text = kodo_make_section_with_flags(
      file, ".text", SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_READONLY | SEC_HAS_CONTENTS | SEC_RELOC);
  kodo_section *rodata =
      kodo_make_section_with_flags(file, ".rodata", SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_READONLY | SEC_HAS_CONTENTS);
  if (text == nullptr || rodata == nullptr) return fail(".text");
  // The power of two for the alignment: 4 bytes, the size of a PowerPC instruction.
  text->alignment_power = 2;
  if (!kodo_set_section_size(file, text, sizeof greet_code) || !kodo_set_section_size(file, rodata, sizeof message))
    return fail("section size");

  kodo_symbol *greet = new_symbol(file, "greet", text, 0, SYM_GLOBAL | SYM_FUNCTION);
  kodo_symbol *msg = new_symbol(file, "msg", rodata, 0, SYM_LOCAL | SYM_OBJECT);
  // Placed in the undefined section, with value 0, so that a linker looks for puts elsewhere.
  kodo_symbol *puts_sym = new_symbol(file, "puts", &kodo_und_section, 0, 0);
  if (greet == nullptr || msg == nullptr || puts_sym == nullptr) return fail("symbol");
  // Three symbols and a final null, which static storage provides. The relocations below point at
  // these slots, so the order matters: 0 is msg and 2 is puts.
  static kodo_symbol *symbols[4];
  symbols[0] = msg;
  symbols[1] = greet;
  symbols[2] = puts_sym;
  if (!kodo_set_symtab(file, symbols, 3)) return fail("symbol table");

  static kodo_reloc relocs[3];
  static kodo_reloc *reloc_ptrs[3];
  const kodo_reloc_howto *ha = kodo_reloc_type_lookup(file, KODO_RELOC_HI16_S);
  const kodo_reloc_howto *lo = kodo_reloc_type_lookup(file, KODO_RELOC_LO16);
  const kodo_reloc_howto *b26 = kodo_reloc_type_lookup(file, KODO_RELOC_PPC_B26);
  if (ha == nullptr || lo == nullptr || b26 == nullptr) return fail("relocation type");
  // The lis is the fourth instruction, at 0x0c, and its 16-bit field is the second half of the
  // big-endian word, hence 0x0e; the addi at 0x10 gives 0x12 likewise. The bl relocation covers
  // the whole word at 0x14. HI16_S makes up for addi extending the sign: 0x12348000 splits into
  // 0x1235 and -0x8000.
  relocs[0] = {&symbols[0], 0x0e, 0, ha};
  relocs[1] = {&symbols[0], 0x12, 0, lo};
  relocs[2] = {&symbols[2], 0x14, 0, b26};
  for (int i = 0; i < 3; i++) reloc_ptrs[i] = &relocs[i];
  kodo_set_reloc(file, text, reloc_ptrs, 3);

  uint8_t code[sizeof greet_code];
  // Stores the words big-endian whatever the host's order, so 0x9421fff0 becomes 94 21 ff f0.
  for (size_t i = 0; i < sizeof greet_code / 4; i++) kodo_putb32(greet_code[i], code + 4 * i);
  if (!kodo_set_section_contents(file, text, code, 0, sizeof code) ||
      !kodo_set_section_contents(file, rodata, message, 0, sizeof message))
    return fail("contents");
  if (!kodo_close(file)) return fail(path);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_object OUTPUT\n");
    return 2;
  }
  kodo_init();
  return write_object(argv[1]) ? 0 : 1;
}
