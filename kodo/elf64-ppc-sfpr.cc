// The out-of-line register save and restore routines of 64-bit PowerPC
// code: each family is one straight-line block in ".sfpr", entered at the
// routine of its first register to save or restore; a link provides the
// routines its inputs reference and none defines.
#include <cstdio>

#include "kodo/elf64-ppc-link.h"

using namespace ppc64;

namespace {

// Writes the routines as PowerPC instruction words into the .sfpr buffer and defines the symbols
// that reach them. define_sfpr_routines runs sfpr_define over the rows of funcs. Each row walks
// its registers upwards, and from the first wanted routine on, code is written to the end of the
// row, because an entry runs on into the next until the tail returns. A writer takes the output
// position and returns the position after what it wrote; sfpr->size carries it from row to row.
typedef unsigned char *(*sfpr_writer)(kodo_file *, unsigned char *, unsigned);

unsigned char *put(kodo_file *abfd, unsigned char *p, uint32_t insn) {
  kodo_put_32(abfd, insn, p);
  return p + 4;
}

constexpr uint32_t STD_R0_16R1 = 0xf8010010, LD_R0_16R1 = 0xe8010010, MTLR_R0 = 0x7c0803a6, BLR = 0x4e800020;

// Register r at -8 * (32 - r) below the stack pointer (r1) or r12.

unsigned char *savegpr0(kodo_file *abfd, unsigned char *p, unsigned r) {
  // Adding r * 0x200008 puts r into the register field and 8 * r into the offset. For r31 that is
  // 0xf801ff00 + 0x3e000f8 = 0xfbe1fff8, std r31,-8(r1); the offset stays below 0x10000, so it
  // does not carry into the base register.
  return put(abfd, p, 0xf801ff00 + r * 0x200008);
}
unsigned char *restgpr0(kodo_file *abfd, unsigned char *p, unsigned r) {
  return put(abfd, p, 0xe801ff00 + r * 0x200008);
}
unsigned char *savegpr1(kodo_file *abfd, unsigned char *p, unsigned r) {
  return put(abfd, p, 0xf80cff00 + r * 0x200008);
}
unsigned char *restgpr1(kodo_file *abfd, unsigned char *p, unsigned r) {
  return put(abfd, p, 0xe80cff00 + r * 0x200008);
}
unsigned char *savefpr(kodo_file *abfd, unsigned char *p, unsigned r) {
  return put(abfd, p, 0xd801ff00 + r * 0x200008);
}
unsigned char *restfpr(kodo_file *abfd, unsigned char *p, unsigned r) {
  return put(abfd, p, 0xc801ff00 + r * 0x200008);
}

// li r12,-16*(32-r), then stvx or lvx vr,r12,r0.
unsigned char *savevr(kodo_file *abfd, unsigned char *p, unsigned r) {
  // For v20 the offset is 0xfe00 + 0x140 = 0xff40, or -192, which is -16 * 12. The caller must
  // have the base address in r0, and r12 is overwritten.
  p = put(abfd, p, 0x3980fe00 + 16 * r);
  return put(abfd, p, 0x7c0c01ce + (r << 21));
}
unsigned char *restvr(kodo_file *abfd, unsigned char *p, unsigned r) {
  p = put(abfd, p, 0x3980fe00 + 16 * r);
  return put(abfd, p, 0x7c0c00ce + (r << 21));
}

// A tail saving or restoring the link register through r0 around the
// entry of the last register; the routine of register 29 restores 30 and
// 31 itself.
unsigned char *save_lr_tail(kodo_file *abfd, unsigned char *p, unsigned r, sfpr_writer entry) {
  p = entry(abfd, p, r);
  p = put(abfd, p, STD_R0_16R1);
  return put(abfd, p, BLR);
}
unsigned char *rest_lr_tail(kodo_file *abfd, unsigned char *p, unsigned r, sfpr_writer entry) {
  p = put(abfd, p, LD_R0_16R1);
  p = entry(abfd, p, r);
  p = put(abfd, p, MTLR_R0);
  // The row of this family ends at 29, and 30 and 31 have a row of their own, so this routine
  // cannot run on into them.
  if (r == 29) {
    p = entry(abfd, p, 30);
    p = entry(abfd, p, 31);
  }
  return put(abfd, p, BLR);
}
unsigned char *savegpr0_tail(kodo_file *abfd, unsigned char *p, unsigned r) {
  return save_lr_tail(abfd, p, r, savegpr0);
}
unsigned char *restgpr0_tail(kodo_file *abfd, unsigned char *p, unsigned r) {
  return rest_lr_tail(abfd, p, r, restgpr0);
}
unsigned char *savefpr0_tail(kodo_file *abfd, unsigned char *p, unsigned r) {
  return save_lr_tail(abfd, p, r, savefpr);
}
unsigned char *restfpr0_tail(kodo_file *abfd, unsigned char *p, unsigned r) {
  return rest_lr_tail(abfd, p, r, restfpr);
}
unsigned char *savegpr1_tail(kodo_file *abfd, unsigned char *p, unsigned r) {
  return put(abfd, savegpr1(abfd, p, r), BLR);
}
unsigned char *restgpr1_tail(kodo_file *abfd, unsigned char *p, unsigned r) {
  return put(abfd, restgpr1(abfd, p, r), BLR);
}
unsigned char *savefpr1_tail(kodo_file *abfd, unsigned char *p, unsigned r) {
  return put(abfd, savefpr(abfd, p, r), BLR);
}
unsigned char *restfpr1_tail(kodo_file *abfd, unsigned char *p, unsigned r) {
  return put(abfd, restfpr(abfd, p, r), BLR);
}
unsigned char *savevr_tail(kodo_file *abfd, unsigned char *p, unsigned r) { return put(abfd, savevr(abfd, p, r), BLR); }
unsigned char *restvr_tail(kodo_file *abfd, unsigned char *p, unsigned r) { return put(abfd, restvr(abfd, p, r), BLR); }

// write_ent emits registers lo to hi - 1, and write_tail emits hi with the return. name holds at
// most 11 characters and its end.
struct sfpr_def_parms {
  char name[12];
  unsigned char lo, hi;
  sfpr_writer write_ent;
  sfpr_writer write_tail;
};

const sfpr_def_parms funcs[] = {
    {"_savegpr0_", 14, 31, savegpr0, savegpr0_tail}, {"_restgpr0_", 14, 29, restgpr0, restgpr0_tail},
    {"_restgpr0_", 30, 31, restgpr0, restgpr0_tail}, {"_savegpr1_", 14, 31, savegpr1, savegpr1_tail},
    {"_restgpr1_", 14, 31, restgpr1, restgpr1_tail}, {"_savefpr_", 14, 31, savefpr, savefpr0_tail},
    {"_restfpr_", 14, 29, restfpr, restfpr0_tail},   {"_restfpr_", 30, 31, restfpr, restfpr0_tail},
    {"._savef", 14, 31, savefpr, savefpr1_tail},     {"._restf", 14, 31, restfpr, restfpr1_tail},
    {"_savevr_", 20, 31, savevr, savevr_tail},       {"_restvr_", 20, 31, restvr, restvr_tail},
};

// Every block written whole.
constexpr kodo_size_type SFPR_MAX = 872;

bool sfpr_define(kodo_link_info *info, ppc64_link_hash_table *htab, const sfpr_def_parms *parm) {
  kodo_section *sfpr = htab->sfpr;
  bool writing = false;
  for (unsigned i = parm->lo; i <= parm->hi; i++) {
    char sym[32];
    snprintf(sym, sizeof sym, "%.11s%02u", parm->name, i % 100);
    elf_link_hash_entry *h = elf_link_hash_lookup(&htab->elf, sym, false, false, true);
    // Only names some input mentions are found, as the lookup creates nothing, and a routine
    // defined by an input object is left alone. The symbol gets the current end of .sfpr as its
    // address and is then hidden from other modules.
    if (h && !h->def_regular) {
      h->root.type = kodo_link_hash_defined;
      h->root.u.def.section = sfpr;
      h->root.u.def.value = sfpr->size;
      h->type = STT_FUNC;
      h->def_regular = 1;
      _kodo_elf_link_hash_hide_symbol(info, h, true);
      writing = true;
      if (!sfpr->contents) {
        sfpr->contents = static_cast<unsigned char *>(kodo_alloc(htab->elf.dynobj, SFPR_MAX));
        if (!sfpr->contents) return false;
      }
    }
    // Once on, writing stays on for the rest of the row. If only _savegpr0_29 is wanted, 29 and 30
    // take 4 bytes each and the tail of 31 takes 12, 20 in all.
    if (writing) {
      if (sfpr->size + 32 > SFPR_MAX) KODO_ABORT("sfpr_define");
      unsigned char *p = sfpr->contents + sfpr->size;
      p = i == parm->hi ? parm->write_tail(htab->elf.dynobj, p, i) : parm->write_ent(htab->elf.dynobj, p, i);
      sfpr->size = static_cast<kodo_size_type>(p - sfpr->contents);
    }
  }
  return true;
}

}  // namespace

namespace ppc64 {

bool define_sfpr_routines(kodo_link_info *info, ppc64_link_hash_table *htab) {
  htab->sfpr->size = 0;
  for (const sfpr_def_parms &row : funcs)
    if (!sfpr_define(info, htab, &row)) return false;
  return true;
}

}  // namespace ppc64
