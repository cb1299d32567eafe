// PowerPC opcode, operand and macro tables, and the operand insert and
// extract routines.  The rows follow the instruction forms and extended
// mnemonics of the PowerPC architecture books, the Power ISA 2.06 and the
// processor manuals of the cores listed in ppc_opts.

#include "opcodes/ppc.h"

#include "opcodes/opintl.h"

namespace {

// Operand insert and extract routines.  Bits are given as values in the
// 32-bit word; RT is the field at 21, RA at 16, RB at 11.

uint64_t insert_bat(uint64_t insn, int64_t, ppc_cpu_t, const char **) { return insn | (((insn >> 21) & 0x1f) << 16); }

// A word fits crclr or crset when BA repeats BT. On a mismatch the flag is raised, so a search
// that takes the first fitting row moves on to crxor or creqv, which stand directly after them.
// The flag is set here but not cleared, so it must be zero before the call. The returned 0 is a
// dummy, just as insert_bat ignores its value argument.
int64_t extract_bat(uint64_t insn, ppc_cpu_t, int *invalid) {
  // With condition bit 6 in both places, as crset 6 gives, the two shifts yield 6 and the word
  // passes. With 6 in the field at 21 and 7 in the field at 16 it fails.
  if (((insn >> 21) & 0x1f) != ((insn >> 16) & 0x1f)) *invalid = 1;
  return 0;
}

// Copies the field at 16 into the field at 11 and ignores the value argument. The field at 16 must
// be in the word already, which is why the rows that use BBA list BI, BAT or RA before it. For
// evmr and evnot the copied field is a register number rather than a condition bit.
uint64_t insert_bba(uint64_t insn, int64_t, ppc_cpu_t, const char **) { return insn | (((insn >> 16) & 0x1f) << 11); }

// Counterpart of insert_bba: the short mnemonics crnot, crmove, crset, crclr, evmr and evnot fit
// when both source fields agree. Otherwise the flag makes the row unusable and the general row
// behind it, such as crnor or evor, has to take the word.
int64_t extract_bba(uint64_t insn, ppc_cpu_t, int *invalid) {
  // A cror word with 10 in both source fields passes and can print as crmove. With 10 and 11 the
  // flag goes up and the three-operand form is left.
  if (((insn >> 16) & 0x1f) != ((insn >> 11) & 0x1f)) *invalid = 1;
  // The operand is implied by the one before it, so there is no number to report.
  return 0;
}

// Sign-extends the 16-bit displacement without a branch: flipping the sign bit and subtracting it
// again maps 0x8000..0xfffc to negative numbers. The field 0xfff8 becomes 0x7ff8, then -8; the
// field 0x0010 becomes 0x8010, then 16. The mask 0xfffc first removes AA and LK, which share the
// low two bits of the word.
int64_t branch_displacement(uint64_t insn) { return static_cast<int64_t>((insn & 0xfffc) ^ 0x8000) - 0x8000; }

// BO bits as word bits: 0x10 << 21 is the "decrement CTR" bit, 0x04 << 21
// the "ignore the condition" bit, 0x01 << 21 the old y hint.
constexpr uint64_t BO_WORD(uint64_t bo) { return bo << 21; }

// Branch with the "not taken" hint.  Older CPUs reverse the static
// prediction with the y bit, which means "not taken" for a backward branch;
// POWER4 and later write the hint in the at bits.
uint64_t insert_bdm(uint64_t insn, int64_t value, ppc_cpu_t dialect, const char **) {
  // The hint depends on the dialect because the same BO bits have two meanings. The older y bit
  // reverses a prediction that is taken from the direction of the branch, so the displacement is
  // consulted; the at bits state the hint outright, so there only the kind of BO matters.
  if ((dialect & PPC_OPCODE_POWER4) == 0) {
    // Bit 15 is the sign of the displacement. For a target 8 bytes back the value ends in 0xfff8,
    // so BO 0x0c becomes 0x0d. A forward branch is predicted not taken already and keeps y clear.
    if ((value & 0x8000) != 0) insn |= BO_WORD(0x01);
  } else if ((insn & BO_WORD(0x14)) == BO_WORD(0x04)) {
    // A branch on a condition that leaves CTR alone has its two hint bits at the low end of BO, so
    // "not taken" turns 0x0c into 0x0e and 0x04 into 0x06, the values BOTM4 and BOFM4.
    insn |= BO_WORD(0x02);
  } else if ((insn & BO_WORD(0x14)) == BO_WORD(0x10)) {
    // A branch on CTR alone has its hint bits split: one at 0x08, the other at 0x01. "Not taken"
    // sets the first, so 0x10 becomes 0x18 and 0x12 becomes 0x1a. A BO that tests both CTR and a
    // condition matches neither test and stays unhinted, because it has no room for at bits.
    insn |= BO_WORD(0x08);
  }
  // The mask cuts the displacement to its field and keeps the low two bits, AA and LK, as the row
  // set them. A negative value loses its upper sign bits here too, so nothing spills into BI or
  // BO.
  return insn | (value & 0xfffc);
}

// Decides whether the hint bits in the word really say "not taken"; if not, the "-" row is
// rejected. The displacement is returned either way, so the caller has to look at the flag before
// it uses the result.
int64_t extract_bdm(uint64_t insn, ppc_cpu_t dialect, int *invalid) {
  if ((dialect & PPC_OPCODE_POWER4) == 0) {
    // On an older CPU "not taken" means that y and the sign of the displacement agree: both clear
    // for a forward branch, both set for a backward one. extract_bdp rejects exactly these cases,
    // so for one word one of the two accepts and the other refuses.
    if (((insn & BO_WORD(0x01)) == 0) != ((insn & 0x8000) == 0)) *invalid = 1;
  } else if ((insn & BO_WORD(0x17)) != BO_WORD(0x06) && (insn & BO_WORD(0x1d)) != BO_WORD(0x18)) {
    *invalid = 1;
  }
  // The same routine serves the relative and the absolute operand. It yields the signed field;
  // adding the address of the instruction is left to the RELATIVE flag of the operand.
  return branch_displacement(insn);
}

// Branch with the "taken" hint.
uint64_t insert_bdp(uint64_t insn, int64_t value, ppc_cpu_t dialect, const char **) {
  // Mirror image of insert_bdm: same split by dialect, opposite hint. A change to one of the two
  // needs the matching change in the other and in both extract routines, or a hint that was
  // assembled would not be read back.
  if ((dialect & PPC_OPCODE_POWER4) == 0) {
    // A forward branch is predicted not taken by default, so "taken" sets y when the sign bit is
    // clear: with a displacement of 16, BO 0x0c becomes 0x0d. A backward branch is predicted taken
    // already and needs no bit.
    if ((value & 0x8000) == 0) insn |= BO_WORD(0x01);
  } else if ((insn & BO_WORD(0x14)) == BO_WORD(0x04)) {
    // Both low bits set mean "taken" for a condition branch: 0x0c becomes 0x0f and 0x04 becomes
    // 0x07, the values BOTP4 and BOFP4.
    insn |= BO_WORD(0x03);
  } else if ((insn & BO_WORD(0x14)) == BO_WORD(0x10)) {
    // For a CTR branch "taken" sets 0x08 and 0x01 together: 0x10 becomes 0x19 and 0x12 becomes
    // 0x1b, the values BODNZP4 and BODZP4.
    insn |= BO_WORD(0x09);
  }
  // The low two bits of the value are dropped without a message here. They belong to AA and LK in
  // the word, so letting them through could turn a plain branch into an absolute or a linking one.
  return insn | (value & 0xfffc);
}

// Accepts the word when its hint reads "taken", by the rules that insert_bdp applied. As in
// extract_bdm, a refusal is reported through the flag and the displacement comes back regardless.
int64_t extract_bdp(uint64_t insn, ppc_cpu_t dialect, int *invalid) {
  // Without POWER4 in the dialect the hint can be read only together with the displacement, since
  // y on its own gives no direction.
  if ((dialect & PPC_OPCODE_POWER4) == 0) {
    // The test is the opposite of the one in extract_bdm: y and the sign bit must differ. A
    // forward branch with y set passes, and so does a backward branch with y clear, which older
    // CPUs predict as taken.
    if (((insn & BO_WORD(0x01)) == 0) == ((insn & 0x8000) == 0)) *invalid = 1;
  } else if ((insn & BO_WORD(0x17)) != BO_WORD(0x07) && (insn & BO_WORD(0x1d)) != BO_WORD(0x19)) {
    *invalid = 1;
  }
  // The hint bits lie in BO, outside the displacement field, so they need no removal before the
  // sign extension.
  return branch_displacement(insn);
}

// Whether a 5-bit BO value is allowed.  EXTRACT is set when the
// disassembler asks: with ANY it also accepts the POWER4 encodings.
bool valid_bo(int64_t value, ppc_cpu_t dialect, int extract) {
  // The dialect picks between two sets of rules, because bits that must be zero for an older CPU
  // hold hints for POWER4. BO 0x0e is refused by the first set and accepted by the second.
  if ((dialect & PPC_OPCODE_POWER4) == 0) {
    // Starts unset; the default case below makes sure that the switch assigns it on each path.
    bool valid;
    // The two bits 0x10 and 0x04 sort BO into four kinds. A set 0x10 means that the condition is
    // not tested, a set 0x04 that CTR is neither decremented nor tested.
    switch (value & 0x14) {
      // Condition test alone: bit 0x02 would choose between CTR zero and nonzero, has no use here
      // and must be zero. 0x0c and 0x0d are valid, 0x0e is not.
      case 0x04: valid = (value & 0x2) == 0; break;
      // CTR test alone: bit 0x08 would choose between true and false, has no use here and must be
      // zero. 0x10 and 0x13 are valid, 0x18 is not.
      case 0x10: valid = (value & 0x8) == 0; break;
      // Branch always: no further bit has a meaning, so exactly 0x14 is left, without even the y
      // bit.
      case 0x14: valid = value == 0x14; break;
      // Both CTR and the condition are tested, so every bit is in use, the lowest one being y.
      default: valid = true; break;
    }
    // A valid value leaves here, and so does an invalid one unless a disassembler with ANY is
    // asking. That last case falls through to the POWER4 rules as a second chance. The assembler
    // stays strict, so it does not emit a hint form that the chosen CPU lacks.
    if (valid || (dialect & PPC_OPCODE_ANY) == 0 || !extract) return valid;
  }
  // When both CTR and a condition are tested there are no at bits, and the lowest bit must be
  // zero. BO 0x08 is valid and 0x09 is not, which is why the "+" rows of bdnztlr and its relatives
  // exclude POWER4 in their fifth column.
  if ((value & 0x14) == 0) return (value & 0x1) == 0;
  // Branch always keeps its single encoding in both rule sets.
  if ((value & 0x14) == 0x14) return value == 0x14;
  // The remaining kinds, 001at, 011at, 1a00t and 1a01t, use their spare bits as at hints, so each
  // value of those bits passes here.
  return true;
}

// Reports a bad BO but still places it in the word, so the caller has to treat a set message as
// failure. On success the message pointer is left untouched and must therefore be null beforehand.
uint64_t insert_bo(uint64_t insn, int64_t value, ppc_cpu_t dialect, const char **errmsg) {
  // The final 0 marks the request as an assembler one, which turns off the leniency that ANY gives
  // to decoding.
  if (!valid_bo(value, dialect, 0)) *errmsg = _("invalid conditional option");
  // BO fills the RT position, bits 21 to 25; BO 0x14 contributes 0x02800000. Masking to five bits
  // keeps an oversized value away from the primary opcode next to it.
  return insn | ((value & 0x1f) << 21);
}

// The reverse of insert_bo. The value comes back even when it is refused, and only the flag says
// whether the row may be used.
int64_t extract_bo(uint64_t insn, ppc_cpu_t dialect, int *invalid) {
  int64_t value = (insn >> 21) & 0x1f;
  // The 1 marks a decoding request, so under ANY a POWER4 hint such as BO 0x0e is shown instead of
  // rejected.
  if (!valid_bo(value, dialect, 1)) *invalid = 1;
  return value;
}

// BO of the "+" and "-" forms: the hint comes from the mnemonic, so the
// written value must leave the y bit clear.
uint64_t insert_boe(uint64_t insn, int64_t value, ppc_cpu_t dialect, const char **errmsg) {
  // The order of the checks decides the message: a BO that is wrong altogether, such as 0x15, is
  // reported as invalid, and only an otherwise valid value with its lowest bit set, such as 0x0d,
  // gets the y-bit message.
  if (!valid_bo(value, dialect, 0))
    *errmsg = _("invalid conditional option");
  else if ((value & 1) != 0)
    *errmsg = _("attempt to set y bit when using + or - modifier");
  // The value is placed even after a message. The hint itself is added by a later step, insert_bdm
  // or insert_bdp for displacement branches, or is already part of the opcode in rows built with
  // XLYLK.
  return insn | ((value & 0x1f) << 21);
}

// Yields BO without its lowest bit, because the "+" or "-" of the mnemonic stands for it. A word
// with BO 0x0d gives 0x0c, the value that insert_boe would accept back.
int64_t extract_boe(uint64_t insn, ppc_cpu_t dialect, int *invalid) {
  // The mask is 0x1e rather than 0x1f, in step with the bit mask of the BOE row in
  // powerpc_operands.
  int64_t value = (insn >> 21) & 0x1e;
  // The check sees the value after the hint bit has been cut off, so the y bit has no part in the
  // verdict.
  if (!valid_bo(value, dialect, 1)) *invalid = 1;
  return value;
}

// Bit 20 lies just above the eight mask bits at 12 to 19. It is what tells the one-field
// instructions from mfcr and mtcrf, whose extended opcodes 19 and 144 they share.
constexpr uint64_t ONE_FIELD = 1 << 20;  // mfocrf, mtocrf
// Looks at the ten extended-opcode bits, 1 to 10: 19 shifted left by one is 0x26. The primary
// opcode is not checked, which is enough because the operands that use this helper occur only in
// the rows of mfcr, mtcrf and their one-field forms.
constexpr bool is_mfcr(uint64_t insn) { return (insn & 0x7fe) == 0x26; }
// value & -value isolates the lowest set bit, so it equals the value exactly when there is no
// other. 0x20 gives 0x20 and passes; 0x30 gives 0x10 and fails. Zero would pass that comparison,
// hence the separate test.
constexpr bool one_bit(int64_t value) { return value != 0 && (value & -value) == value; }

// Condition-register field mask.  POWER4 and later read or write a single
// field faster with the one-field form, so a one-bit mask selects it.
uint64_t insert_fxm(uint64_t insn, int64_t value, ppc_cpu_t dialect, const char **errmsg) {
  // The row has set this bit already for mfocrf and mtocrf. Those forms name exactly one field, so
  // the mask is checked strictly instead of being used to choose a form.
  if ((insn & ONE_FIELD) != 0) {
    // 0x80 selects CR field 0 and is fine. 0xc0 names two fields and 0x00 none, and both are
    // errors.
    if (!one_bit(value)) {
      *errmsg = _("invalid mask field");
      // Returns the word without the mask, so that no invalid mask is left in it next to the error
      // message.
      return insn;
    }
  } else if (value == 0) {
    // An omitted optional mask arrives as 0 and means the whole register, the plain mfcr. A
    // written 0 looks the same and is treated alike. For mtcrf it leaves the mask field empty.
    return insn;
  } else if (one_bit(value) &&
             ((dialect & PPC_OPCODE_POWER4) != 0 || ((dialect & PPC_OPCODE_ANY) != 0 && is_mfcr(insn)))) {
    // Reached with a single mask bit and either a POWER4 dialect, or ANY together with mfcr. With
    // ANY alone an mtcrf stays in its old form, which every CPU understands, whereas an mfcr with
    // a mask has no old form to fall back on.
    insn |= ONE_FIELD;
  } else if (is_mfcr(insn)) {
    *errmsg = _("ignoring invalid mfcr mask");
    // The old mfcr has no mask field, so a mask that could not select the one-field form is
    // dropped and the instruction reads the whole register.
    return insn;
  }
  // The mask occupies bits 12 to 19. A full mask 0xff adds 0x000ff000, the value that the mtcr row
  // fixes. An mtcrf mask with several bits passes down to this line unchanged.
  return insn | ((value & 0xff) << 12);
}

// Checks the same rules as insert_fxm from the other side. With a false flag the mask tells the
// caller which form it sees: zero for a whole-register mfcr, one bit for a one-field move, or
// several bits for mtcrf.
int64_t extract_fxm(uint64_t insn, ppc_cpu_t, int *invalid) {
  // The mask is read before the tests because both branches need it. It stays within 0 to 255, so
  // the sign of one_bit's argument plays no role.
  int64_t mask = (insn >> 12) & 0xff;
  // The one-field bit demands a mask with one bit. A word that has the bit set and a mask of 0 or
  // 0x30 is not a valid mfocrf or mtocrf.
  if ((insn & ONE_FIELD) != 0) {
    // The same helper as in insert_fxm, so both directions agree on what a single field is.
    if (!one_bit(mask)) *invalid = 1;
  } else if (mask != 0 && is_mfcr(insn)) {
    *invalid = 1;
  }
  // For FXM4 a returned 0 lets the optional operand be left out when the instruction is printed.
  return mask;
}

// A rotate mask written as a 32-bit value: one run of ones, possibly
// wrapping around, becomes MB and ME.
uint64_t insert_mbe(uint64_t insn, int64_t value, ppc_cpu_t, const char **errmsg) {
  // Works on exactly 32 bits, so a mask written as a negative number, such as -256, gives the same
  // result as 0xffffff00.
  uint32_t uval = static_cast<uint32_t>(value);
  // Zero is refused first. MB and ME always describe at least one bit, and in the loop below zero
  // would show no transition at all, like a mask of all ones.
  if (uval == 0) {
    *errmsg = _("illegal bitmask");
    // Nothing is inserted, so MB and ME keep the bits of the row.
    return insn;
  }
  // The loop looks for the two edges of the run: mb becomes the position of a 0-to-1 edge, me the
  // position just after the run. The start values 0 and 32 describe a mask of all ones, which has
  // no edges.
  int mb = 0, me = 32, count = 0;
  // Starting with the lowest bit as the neighbour of the highest treats the word as a ring. A run
  // that wraps around thus counts as one run, and the number of edges is even.
  bool last = (uval & 1) != 0;
  // Position 0 is the most significant bit, the numbering that PowerPC uses for MB and ME. For
  // 0x00ffff00 the loop finds a rising edge at 8 and a falling edge at 24, so MB is 8 and ME is
  // 23.
  for (int position = 0; position < 32; ++position) {
    // The unsigned constant keeps the right shift free of sign bits, so exactly one bit is tested
    // for each position.
    bool set = (uval & (0x80000000u >> position)) != 0;
    // A rising edge starts the run. For 0xff0000ff it is found at position 24, after the falling
    // edge at 8, which gives the wrapped pair MB 24 and ME 7.
    if (set && !last) {
      // Edges are counted so that a second run can be noticed; mb itself remembers just the latest
      // one.
      ++count;
      // Records the first bit of the run directly, since MB is inclusive.
      mb = position;
      // Remembers the state of this position so that the next one is compared with it and a run of
      // equal bits counts no further edges.
      last = true;
    } else if (!set && last) {
      // A falling edge counts too, so that one complete run comes to two.
      ++count;
      // Records the first clear bit after the run, which is one more than ME. The subtraction is
      // made when the fields are written.
      me = position;
      // Goes back to looking for a rising edge; a further one would push the count beyond two.
      last = false;
    }
  }
  // Two edges mean one run. No edge is accepted if the bits are set, which is the mask of all
  // ones. 0x00ff00ff has edges at 0, 8, 16 and 24, a count of 4, and is refused.
  if (count != 2 && (count != 0 || !last)) *errmsg = _("illegal bitmask");
  // A run that reaches the lowest bit has its falling edge at position 0, seen across the wrap.
  // For 0x000000ff mb is 24 and me is 0; turning me into 32 gives ME 31. Without this step the
  // subtraction below would produce -1 and flood the word.
  if (me == 0) me = 32;
  // MB goes to bit 6 and ME to bit 1, both five bits wide. For 0x00ffff00 this adds 8 << 6, or
  // 0x200, and 23 << 1, or 0x2e.
  return insn | (static_cast<uint64_t>(mb) << 6) | (static_cast<uint64_t>(me - 1) << 1);
}

// Rebuilds the mask from MB and ME but marks the operand as unusable each time, so decoding shows
// the separate MB and ME operands rather than one 32-bit mask.
int64_t extract_mbe(uint64_t insn, ppc_cpu_t, int *invalid) {
  *invalid = 1;
  // The two fields are read from the places where insert_mbe puts them.
  int mb = (insn >> 6) & 0x1f;
  // ME is inclusive: it is the position of the last bit of the run.
  int me = (insn >> 1) & 0x1f;
  // The mask starts empty and is filled bit by bit from the high end, matching the numbering of
  // positions.
  uint32_t mask = 0;
  // The plain case, a run that does not wrap. MB 8 and ME 23 set the positions 8 to 23 and give
  // 0x00ffff00.
  if (mb <= me) {
    // Both ends are included, so equal fields give a mask with one bit.
    for (int i = mb; i <= me; ++i) mask |= 0x80000000u >> i;
  } else if (mb == me + 1) {
    // When the run starts just behind its own end it covers the whole word. The inverted loop of
    // the last case would reach the same value through an empty gap.
    mask = 0xffffffffu;
  } else {
    // A wrapped run is built from its gap: MB 24 and ME 7 first mark the positions 8 to 23, which
    // is 0x00ffff00.
    for (int i = me + 1; i < mb; ++i) mask |= 0x80000000u >> i;
    // Inverting the gap gives the run, 0xff0000ff in this example.
    mask = ~mask;
  }
  // Widening from an unsigned 32-bit value adds zeros, so a mask with its top bit set comes back
  // as a positive number.
  return mask;
}

// The 6-bit MB and ME fields of the 64-bit rotates keep their high bit
// at the low end of the field.
uint64_t insert_mb6(uint64_t insn, int64_t value, ppc_cpu_t, const char **) {
  // The low five bits go to 6 through 10 and the bit 0x20 stays where it is, at 5. The value 37,
  // or 0x25, adds 5 << 6 and 0x20, together 0x160. The split is there because bit 5 of the word
  // extends the old five-bit field downwards.
  return insn | ((value & 0x1f) << 6) | (value & 0x20);
}

// Undoes insert_mb6: 0x160 gives 5 from the upper part and 0x20 from bit 5, together 37. Every
// six-bit value is legal, so the flag is not used.
int64_t extract_mb6(uint64_t insn, ppc_cpu_t, int *) { return ((insn >> 6) & 0x1f) | (insn & 0x20); }

// Byte count of the string instructions: 0 stands for 32.
int64_t extract_nb(uint64_t insn, ppc_cpu_t, int *) {
  // The field has five bits, so 32 does not fit; its low five bits are zero, and that pattern is
  // given the meaning 32.
  int64_t value = (insn >> 11) & 0x1f;
  // The NB row has no insert routine: the PLUS1 flag allows one more than the mask, and masking 32
  // with 0x1f stores the 0 that is turned back here.
  return value == 0 ? 32 : value;
}

// A negated immediate (subi, subis, subic): assembles, never printed.
uint64_t insert_nsi(uint64_t insn, int64_t value, ppc_cpu_t, const char **) { return insn | ((-value) & 0xffff); }

// Gives back the number that was written, but marks it invalid so that addi and its relatives
// print with their real immediate instead of as a subtraction. subi with 1 stores 0xffff, from
// which this routine computes 1.
int64_t extract_nsi(uint64_t insn, ppc_cpu_t, int *invalid) {
  *invalid = 1;
  // The sign extension comes first, the negation second. The field 0x8000 is read as -32768 and
  // becomes 32768, which the wide return type can hold.
  return -(static_cast<int64_t>((insn & 0xffff) ^ 0x8000) - 0x8000);
}

// Reads the target register that is already in the word. The RA checks below depend on it, so RT
// has to be inserted before RA; the rows with RAQ, RAL and RAM list the target first for that
// reason.
constexpr int64_t field_rt(uint64_t insn) { return (insn >> 21) & 0x1f; }

// Checks the base register of lq. Equality with the target register is refused, and the register
// is stored regardless, with the message as the sign of failure.
uint64_t insert_raq(uint64_t insn, int64_t value, ppc_cpu_t, const char **errmsg) {
  // The target comes from the word, not from an argument. For lq it is the even register of the
  // pair, since the RSQ mask 0x1e keeps the lowest bit clear.
  if (value == field_rt(insn)) *errmsg = _("source and target register operands must be different");
  // RA takes bits 16 to 20. The mask protects the neighbouring target field from a value that is
  // too large.
  return insn | ((value & 0x1f) << 16);
}

// Loads with update write two registers, the loaded value to RT and the new address to RA. If both
// were the same register, one result would be lost, so the form is refused.
uint64_t insert_ral(uint64_t insn, int64_t value, ppc_cpu_t, const char **errmsg) {
  // Register 0 is refused because a base of 0 means the value zero, which leaves no register to
  // update. lwzu with RT 3 and RA 3 trips the second condition.
  if (value == 0 || value == field_rt(insn)) *errmsg = "invalid register operand when updating";
  return insn | ((value & 0x1f) << 16);
}

// lmw loads the registers from RT up to 31, so a base register inside that range would be
// overwritten during the load.
uint64_t insert_ram(uint64_t insn, int64_t value, ppc_cpu_t, const char **errmsg) {
  // With RT 28 the registers 28 to 31 are loaded, so RA 27 is accepted while 28 and 31 are not. A
  // base of 0 passes unless RT is 0 as well.
  if (value >= field_rt(insn)) *errmsg = _("index register in load range");
  return insn | ((value & 0x1f) << 16);
}

// Stores with update write back just the address, so RA may equal RT and only 0 is refused. The
// floating-point loads with update, such as lfsu, use this check too, because their target is in
// another register file and cannot collide with RA.
uint64_t insert_ras(uint64_t insn, int64_t value, ppc_cpu_t, const char **errmsg) {
  // Unlike insert_ral there is no look at RT here, so the operand does not depend on what has been
  // inserted before.
  if (value == 0) *errmsg = _("invalid register operand when updating");
  return insn | ((value & 0x1f) << 16);
}

// Copies RS from bit 21 to RB at bit 11 and ignores the value argument. It turns or into mr and
// nor into not. The rows place RT before RBS, so the source is in the word by then.
uint64_t insert_rbs(uint64_t insn, int64_t, ppc_cpu_t, const char **) { return insn | (((insn >> 21) & 0x1f) << 11); }

// Lets mr and not through only when both sources are the same register. A refused word goes on to
// the or or nor row that stands directly behind.
int64_t extract_rbs(uint64_t insn, ppc_cpu_t, int *invalid) {
  // An or with source registers 4 and 4 passes and reads as a move. With 4 and 5 the flag is
  // raised.
  if (((insn >> 21) & 0x1f) != ((insn >> 11) & 0x1f)) *invalid = 1;
  return 0;
}

// Splits a six-bit shift: the low five bits fill the ordinary shift field at 11, the sixth goes to
// bit 1, which is free in the MD and XS forms. A shift of 40, or 0x28, adds 8 << 11 and 0x2,
// together 0x4002.
uint64_t insert_sh6(uint64_t insn, int64_t value, ppc_cpu_t, const char **) {
  return insn | ((value & 0x1f) << 11) | ((value & 0x20) >> 4);
}

// Joins the two parts again: 0x4002 gives 8 from the field at 11 and 0x20 from bit 1, together 40.
int64_t extract_sh6(uint64_t insn, ppc_cpu_t, int *) { return ((insn >> 11) & 0x1f) | ((insn & 0x2) << 4); }

// Special-register numbers are written with their two 5-bit halves swapped.
uint64_t insert_spr(uint64_t insn, int64_t value, ppc_cpu_t, const char **) {
  // SPR 268 is 0x10c. Its low half 12 goes to bit 16 and its high half 8 to bit 11, which adds
  // 0xc4000 to the word. Bits of the value above the tenth are dropped.
  return insn | ((value & 0x1f) << 16) | (((value >> 5) & 0x1f) << 11);
}

// The second term shifts by 6 rather than 11, which moves the high half straight to its weight of
// 32 and up: 0x4000 becomes 0x100. Together with the low half 12 that is 268 again.
int64_t extract_spr(uint64_t insn, ppc_cpu_t, int *) { return ((insn >> 16) & 0x1f) | ((insn >> 6) & 0x3e0); }

// The extended opcodes 339 and 467 differ by 128. Shifted left by one they are 0x2a6 and 0x3a6, so
// this single bit tells a move to a special register from a move from one.
constexpr uint64_t SPR_WRITE = 0x100;  // mtspr rather than mfspr
// The CPUs that have the four additional SPRGs. Insert and extract test the same set, so what
// assembles for a dialect can be read back under it.
constexpr ppc_cpu_t SPRG_4_7 = PPC_OPCODE_405 | PPC_OPCODE_BOOKE;

// SPRG number: SPRG0-3 live at SPR 272-275; SPRG4-7 at 276-279, and Book E
// and the 405 also read them through the user copies at 260-263.
uint64_t insert_sprg(uint64_t insn, int64_t value, ppc_cpu_t dialect, const char **errmsg) {
  // Numbers above 7 do not exist, and 4 to 7 need one of these CPUs. The word is still completed
  // after a message, with the number cut to three bits.
  if (value > 7 || (value > 3 && (dialect & SPRG_4_7) == 0)) *errmsg = _("invalid sprg number");
  // Bit 0x10 leads to the registers at 272 and up, because the row supplies the base 256. SPRG 5
  // is written through 0x15, SPR 277, but read through plain 5, SPR 261. Numbers up to 3 have no
  // user copy here and use the upper range in both directions.
  if (value <= 3 || (insn & SPR_WRITE) != 0) value |= 0x10;
  // The mask 0x17 keeps the three number bits and 0x10 and drops 0x08, so even a refused number
  // cannot select a register outside the two groups.
  return insn | ((value & 0x17) << 16);
}

// Recovers the SPRG number from the low half of the register number; the high half is fixed by the
// mask of the row. A low half outside the known groups is refused, and the general mfspr or mtspr
// row can then take the word.
int64_t extract_sprg(uint64_t insn, ppc_cpu_t dialect, int *invalid) {
  // 16 to 23 stand for SPR 272 to 279, and 4 to 7 for SPR 260 to 263.
  int64_t field = (insn >> 16) & 0x1f;
  bool valid;
  // SPRG0 to SPRG3 are the same on all dialects, so no further test is needed. The next two groups
  // depend on the CPU, and the user copies are valid for reading alone.
  if (field >= 16 && field <= 19)
    valid = true;
  else if (field >= 20 && field <= 23)
    valid = (dialect & SPRG_4_7) != 0;
  else if (field >= 4 && field <= 7)
    valid = (dialect & SPRG_4_7) != 0 && (insn & SPR_WRITE) == 0;
  else
    valid = false;
  // The verdict is gathered first and the flag touched once, so a flag that was set before the
  // call stays set.
  if (!valid) *invalid = 1;
  // The low three bits are the number in each group: 21, which is SPR 277, gives 5, and so does 5,
  // which is SPR 261.
  return field & 7;
}

// Time-base register of mftb: the lower half (268) is the default.
constexpr int64_t TB = 268;

// Wraps insert_spr so that mftb works with and without its second operand.
uint64_t insert_tbr(uint64_t insn, int64_t value, ppc_cpu_t dialect, const char **errmsg) {
  // An omitted optional operand arrives as 0. Register number 0 itself therefore cannot be asked
  // for through this operand.
  if (value == 0) value = TB;
  // The number then takes the usual path with swapped halves; the dialect and message arguments
  // are handed on only to satisfy the signature.
  return insert_spr(insn, value, dialect, errmsg);
}

// Turns the default register back into 0, so that a plain mftb can be printed without its optional
// operand.
int64_t extract_tbr(uint64_t insn, ppc_cpu_t dialect, int *invalid) {
  int64_t value = extract_spr(insn, dialect, invalid);
  // 268 becomes 0 while 269, the upper half, is returned as it is. This mirrors insert_tbr, so
  // reading and assembling again gives the same word.
  return value == TB ? 0 : value;
}

// VSX registers: a 5-bit field and a sixth, high bit at the end of the word.
uint64_t insert_xt6(uint64_t insn, int64_t value, ppc_cpu_t, const char **) {
  // Register 34, or 0x22, puts 2 at bit 21 and moves its sixth bit down to bit 0, adding
  // 0x00400001. Registers below 32 leave the low bit clear.
  return insn | ((value & 0x1f) << 21) | ((value & 0x20) >> 5);
}

// Bit 0 is worth 32 here, which is why the masks for VSX loads and stores must leave that bit
// open.
int64_t extract_xt6(uint64_t insn, ppc_cpu_t, int *) { return ((insn >> 21) & 0x1f) | ((insn & 0x1) << 5); }

// The first source has its sixth bit at bit 2. The four register operands use the bits 0 to 3 for
// this purpose, one each, so the shift differs from routine to routine and must not be mixed up.
uint64_t insert_xa6(uint64_t insn, int64_t value, ppc_cpu_t, const char **) {
  // The value bit 0x20 shifted right by 3 is 0x4. Register 33 adds 1 << 16 and 0x4.
  return insn | ((value & 0x1f) << 16) | ((value & 0x20) >> 3);
}

// Multiplies bit 2 back up: 0x4 shifted left by 3 is 32, added to the five bits at 16.
int64_t extract_xa6(uint64_t insn, ppc_cpu_t, int *) { return ((insn >> 16) & 0x1f) | ((insn & 0x4) << 3); }

// The second source keeps its sixth bit at bit 1, which is also where the 64-bit shifts keep
// theirs, so the arithmetic equals that of insert_sh6.
uint64_t insert_xb6(uint64_t insn, int64_t value, ppc_cpu_t, const char **) {
  // Register 45, or 0x2d, adds 13 << 11 and 0x2, together 0x6802.
  return insn | ((value & 0x1f) << 11) | ((value & 0x20) >> 4);
}

// 0x6802 gives 13 and 32, which makes 45 again. All 64 values are registers, so nothing is
// refused.
int64_t extract_xb6(uint64_t insn, ppc_cpu_t, int *) { return ((insn >> 11) & 0x1f) | ((insn & 0x2) << 4); }

// Repeats XA as XB for xxswapd, xxspltd, xvmovsp and xvmovdp. Both parts of the register number
// are copied, so XA must be in the word first; the rows list XA6 ahead of XB6S.
uint64_t insert_xb6s(uint64_t insn, int64_t, ppc_cpu_t, const char **) {
  // The five-bit part moves from 16 down to 11, and the sixth bit from bit 2 to bit 1. Leaving the
  // second step out would turn register 33 into register 1.
  return insn | (((insn >> 16) & 0x1f) << 11) | ((insn & 0x4) >> 1);
}

// Compares both parts of the two register numbers. Agreement in the five-bit fields alone is not
// enough, since registers 1 and 33 differ just in the sixth bit.
int64_t extract_xb6s(uint64_t insn, ppc_cpu_t, int *invalid) {
  // The XA bit is shifted down from 0x4 to 0x2 so that it can be compared directly with the XB
  // bit. Either difference rejects the short form and leaves the word to xxpermdi or the copy-sign
  // rows.
  if (((insn >> 16) & 0x1f) != ((insn >> 11) & 0x1f) || ((insn & 0x4) >> 1) != (insn & 0x2)) *invalid = 1;
  return 0;
}

// The third source, used by xxsel, has its five bits at 6 and its sixth at bit 3.
uint64_t insert_xc6(uint64_t insn, int64_t value, ppc_cpu_t, const char **) {
  // The value bit 0x20 shifted right by 2 is 0x8. Register 40 adds 8 << 6 and 0x8, together 0x208.
  return insn | ((value & 0x1f) << 6) | ((value & 0x20) >> 2);
}

// 0x208 gives 8 and 32, register 40. The two-bit opcode of the XX4 form at bits 4 and 5 lies
// between the parts and is not touched.
int64_t extract_xc6(uint64_t insn, ppc_cpu_t, int *) { return ((insn >> 6) & 0x1f) | ((insn & 0x8) << 2); }

// Doubleword selector of xxspltd: both DM bits carry it.
uint64_t insert_dm(uint64_t insn, int64_t value, ppc_cpu_t, const char **errmsg) {
  // The cast turns a negative number into a very large one, so a single comparison refuses
  // everything but 0 and 1.
  if (static_cast<uint64_t>(value) > 1) *errmsg = _("invalid constant");
  // 0x300 is both selector bits at 8 and 9. Selector 1 thus becomes the DM value 3 and selector 0
  // the DM value 0, so the two halves of the result come from the same doubleword of the source.
  return insn | (value != 0 ? 0x300 : 0);
}

// Accepts the two uniform settings. DM 1 and 2 pick different doublewords and belong to xxpermdi
// or xxswapd, so the xxspltd row is refused for them.
int64_t extract_dm(uint64_t insn, ppc_cpu_t, int *invalid) {
  // The two bits are read as one number, in the same layout that the plain DM operand uses.
  int64_t bits = (insn >> 8) & 3;
  // xxspltd and xxpermdi share opcode and mask, so this test, together with the XB6S check, is
  // what separates them.
  if (bits == 1 || bits == 2) *invalid = 1;
  // 3 is shown as selector 1, the number that insert_dm takes; the other values give 0, and for 1
  // and 2 the flag has been raised already.
  return bits == 3 ? 1 : 0;
}

// Short names for the operand flags, so that a row of the operand table fits on one line. They are
// combined with a bitwise or in the last column of the table.
constexpr uint64_t SIGNED = PPC_OPERAND_SIGNED;
// Used by SISIGNOPT alone. For lis and addis both 0xffff and -1 are natural ways to write the same
// sixteen bits, and this flag sets that operand apart from the strictly signed SI.
constexpr uint64_t SIGNOPT = PPC_OPERAND_SIGNOPT;
// Marks the operands that repeat another field: BAT, BBA, RBS and XB6S. Their insert routines
// ignore the value they are given and copy bits from the word, and their extract routines return 0
// and merely check the copy.
constexpr uint64_t FAKE = PPC_OPERAND_FAKE;
// Found on displacements. The operand that follows such a displacement in a row is the base
// register, written in parentheses as in 8(3).
constexpr uint64_t PARENS = PPC_OPERAND_PARENS;
// Covers two sizes of operand: condition bits with the mask 0x1f, numbered 0 to 31, and condition
// fields with the mask 0x7, numbered 0 to 7. The bit mask of the row tells them apart.
constexpr uint64_t CRF = PPC_OPERAND_CR;
// A register operand for which 0 is register 0, in contrast to the next flag.
constexpr uint64_t GPR = PPC_OPERAND_GPR;
// For address bases, where register number 0 reads as the value zero. The checked variants RAQ,
// RAL, RAM and RAS carry it as well as RA0, and so does RSQ.
constexpr uint64_t GPR_0 = PPC_OPERAND_GPR_0;
constexpr uint64_t FPR = PPC_OPERAND_FPR;
// The written target is an address, and the field holds its distance from the instruction. The
// operand table pairs each relative branch operand with an absolute twin that uses the same bits
// and the same routines.
constexpr uint64_t RELATIVE = PPC_OPERAND_RELATIVE;
// The field holds the address itself, sign-extended, so a 16-bit absolute branch reaches the
// lowest and the highest 32 KB of the address space.
constexpr uint64_t ABSOLUTE = PPC_OPERAND_ABSOLUTE;
// An operand that may be left out and then counts as 0. The insert routines rely on that:
// insert_tbr replaces the 0 with its default, and insert_fxm takes it as a request for the whole
// register.
constexpr uint64_t OPTIONAL = PPC_OPERAND_OPTIONAL;
// Set on MB alone. It points to the following operand, MBE, as the substitute when a single mask
// is written in place of MB and ME, so it ties the order of those two rows together.
constexpr uint64_t NEXT = PPC_OPERAND_NEXT;
// Set on NSI alone, whose insert routine stores the negated value. The accepted range is therefore
// the mirror image of that of SI.
constexpr uint64_t NEGATIVE = PPC_OPERAND_NEGATIVE;
constexpr uint64_t VR = PPC_OPERAND_VR;
// For displacements whose low two bits hold an extended opcode. The mask 0xfffc keeps them out of
// the displacement, and the flag records that the written number has to be a multiple of 4.
constexpr uint64_t DSF = PPC_OPERAND_DS;
// The same idea with four low bits: the mask is 0xfff0 and the number a multiple of 16.
constexpr uint64_t DQF = PPC_OPERAND_DQ;
// Set on NB alone: the largest accepted value is one more than the mask, 32 instead of 31, and is
// stored as 0.
constexpr uint64_t PLUS1 = PPC_OPERAND_PLUS1;
constexpr uint64_t FSLF = PPC_OPERAND_FSL;
constexpr uint64_t FCR = PPC_OPERAND_FCR;
constexpr uint64_t UDI = PPC_OPERAND_UDI;
// Set on the four VSX register operands. Their numbers run to 63, one bit more than the field for
// the other register files can hold.
constexpr uint64_t VSR = PPC_OPERAND_VSR;

// Operand indices, in the order of powerpc_operands.
enum : unsigned char {
  // Index 0 also ends an operand list. Rows name fewer operands than they have room for, and
  // aggregate initialisation fills the rest with zero, so {RA, SI} is followed by zeros. A real
  // operand must not be given this index.
  UNUSED,
  // The number covers all 32 condition bits, four to a field: bit 10 is the EQ bit of field 2,
  // since 2 * 4 + 2 is 10. The condition-register logic rows use the same index for their first
  // source.
  BI,         // 1: condition-register bit at 16 (also BA)
  // Appears in crclr and crset, where one written bit number has to fill three fields. BBA then
  // copies the same number once more.
  BAT,        // 2: BA equal to BT
  BB,         // 3: condition-register bit at 11
  // Copies whatever is in the field at 16, so it works after BI, after BAT and, in the evmr and
  // evnot rows, after RA.
  BBA,        // 4: BB equal to BA
  // The mask 0xfffc with a sign allows distances from -32768 to 32764 in steps of 4.
  BD,         // 5: conditional-branch displacement, relative
  // Shares its field with BD. The AA bit in the opcode of the row decides which meaning the
  // processor gives to the field, so BDA belongs in rows with aa set to 1.
  BDA,        // 6: the same, absolute
  // Pairs with BDP under the same opcode and mask. The "-" row, the "+" row and the plain row
  // therefore differ in the operand alone, and the extract routines choose among them.
  BDM,        // 7: with the "not taken" hint, relative
  BDMA,       // 8: with the "not taken" hint, absolute
  BDP,        // 9: with the "taken" hint, relative
  BDPA,       // 10: with the "taken" hint, absolute
  // Three bits with two unused ones below them at 21 and 22. Masks such as XBF_MASK require those
  // two to be zero.
  BF,         // 11: condition-register field at 23
  // Has the same bits as BF but no condition-register flag, since mtfsfi addresses a field of
  // FPSCR.
  BFF,        // 12: the field at 23 as a plain number (FPSCR field)
  // For the compares cmpw, cmpd, cmpwi, cmpdi and their logical forms, where leaving the field out
  // means field 0. The general cmp and cmpi rows use BF, which must be written.
  OBF,        // 13: condition-register field at 23, optional
  BFA,        // 14: condition-register or FPSCR field at 18
  // Goes with rows that leave the BO bits open in their mask. Rows with a fixed condition, such as
  // blt, put BO into the opcode instead and do not list it.
  BO,         // 15: branch options
  // Used by the "+" and "-" forms of bc, bclr and bcctr. The mask 0x1e leaves out the bit that the
  // sign of the mnemonic controls.
  BOE,        // 16: branch options without the y bit
  // Lies in the low two bits of the RB position, which bclr and bcctr do not otherwise use.
  // XLBH_MASK leaves exactly these two bits open.
  BH,         // 17: branch hint, optional
  BT,         // 18: condition-register bit at 21
  // Names the field while the opcode fixes the bit inside it. For beq the opcode holds 2 at bit
  // 16, and field 2 adds 2 << 18, so BI reads 2 * 4 + 2, or 10. Leaving it out selects field 0.
  CR,         // 19: field part of BI in branch extended mnemonics, optional
  // The same five bits are a mask bound in one instruction and a condition bit in the other, hence
  // the neutral row without register flags.
  CRB,        // 20: 5 bits at 6 (MB of clrlwi, BC of isel)
  CRFS,       // 21: condition-register field at 0 (evsel)
  // The cache touch rows list this operand twice, at the end for POWER4 and at the beginning for
  // other CPUs, so the written order depends on the dialect while the bits stay the same.
  CT,         // 22: 5 bits at 21, optional (CT, TH, MO)
  // Followed by the base register in the loads and stores. The range is -32768 to 32767.
  D,          // 23: 16-bit signed displacement
  // Four low bits are left out of the field, so the mask 0xfff0 keeps an unaligned number from
  // spilling into them.
  DQ,         // 24: displacement, multiple of 16
  // The two bits below the field tell instructions such as ld, ldu and lwa apart, so the
  // displacement must not touch them.
  DS,         // 25: displacement, multiple of 4
  DUIS,       // 26: 10 bits at 11 (dnh)
  // The same bit position serves two unrelated instructions. In the indexed paired-single forms
  // the W bit is elsewhere, at 10, and has its own operand PSWM.
  E,          // 27: one bit at 15 (wrteei; W of psq_l ...)
  // Together with LEV and FL2 it fills the 14 bits from 2 to 15 of the POWER supervisor call: FL2
  // has 2 to 4, LEV 5 to 11 and FL1 12 to 15. mtfsfi uses it as its 4-bit immediate.
  FL1,        // 28: 4 bits at 12
  FL2,        // 29: 3 bits at 2
  // Eight bits at 17 to 24, one for each 4-bit field of FPSCR. The bits on either side, 16 and 25,
  // are the W and L bits that POWER6 added to mtfsf.
  FLM,        // 30: FPSCR field mask
  FRA,        // 31
  FRB,        // 32
  FRC,        // 33
  FRT,        // 34: FRT / FRS
  // For mtcrf, mtocrf and mfocrf, where the mask must be written.
  FXM,        // 35: condition-register field mask
  // For mfcr on POWER4. It shares the routines of FXM, which treat the 0 of an omitted mask as
  // "the whole register".
  FXM4,       // 36: the same, optional
  // In cmp it chooses a 32-bit or 64-bit comparison and stands between the field and the
  // registers; in dcbf and tlbie it comes last, where leaving it out is natural.
  L,          // 37: one bit at 21, optional
  // Must be written for svc, whereas sc uses the optional twin LEVO with the same bits.
  LEV,        // 38: 7 bits at 5
  LEVO,       // 39: the same, optional
  // The mask 0x3fffffc gives 26 signed bits, a reach of 32 MB in either direction: -33554432 to
  // 33554428 in steps of 4.
  LI,         // 40: branch displacement, relative
  LIA,        // 41: branch target, absolute
  // Two bits wide, so it can hold the values for which lwsync and ptesync have rows of their own;
  // those rows come before sync.
  LS,         // 42: two bits at 21, optional (sync L, wait WC)
  ME,         // 43: mask end at 1
  // Can be written as MB followed by ME, or as one 32-bit mask that insert_mbe splits into both.
  // The second way goes through the NEXT flag, so MBE has to stay directly behind MB here and in
  // the table.
  MB,         // 44: mask begin at 6, optional, or a whole mask (NEXT)
  MBE,        // 45: a 32-bit mask; reached only through MB
  // Also holds the mask end of rldicr and rldcr, since both bounds use the same six bits.
  MB6,        // 46: 6-bit mask bound of the 64-bit rotates
  // The field at 11 would hold RB in the indexed forms, so lswi and lswx differ in how it is read,
  // and their extended opcodes tell them apart.
  NB,         // 47: byte count, 0 stands for 32
  // Gives the subtract mnemonics their own operand while opcode and mask equal those of addi,
  // addis, addic and addic. with a dot.
  NSI,        // 48: negated signed immediate
  // Plain register operand for arithmetic, where 0 is an ordinary register.
  RA,         // 49
  // For addresses and for addi and addis. Because a 0 there means zero rather than register 0, li
  // can be an addi whose RA field is fixed to 0.
  RA0,        // 50: register 0 means the value 0
  RAQ,        // 51: RA of lq, not RT
  // The integer loads with update use this index; the floating-point ones use RAS instead, since
  // their target cannot clash with the base.
  RAL,        // 52: RA of loads with update, not 0 and not RT
  RAM,        // 53: RA of lmw, below RT
  // The least strict of the checked bases. It also serves the quantised paired-single loads and
  // stores with update.
  RAS,        // 54: RA of stores with update, not 0
  // For tlbre and tlbwe, which can be written with no operands at all: register, address and
  // selector are all optional there.
  RAOPT,      // 55: RA, optional
  RB,         // 56
  // The source that is repeated is in the RT position, because the logical instructions name the
  // result in RA.
  RBS,        // 57: RB equal to RS
  RT,         // 58: RT / RS
  // The mask 0x1e omits the lowest bit, so the field can hold just the even numbers. It is used by
  // lq and stq, whose second register is the next odd one.
  RSQ,        // 59: even register of a pair
  // Lets tlbsx, tlbre and tlbwe be written in their short forms.
  RTO,        // 60: RT / RS, optional
  // Takes the place of RB in the instructions with a fixed shift, such as srawi, evslwi and
  // rlwinm.
  SH,         // 61: 5-bit shift at 11
  // The shift column of its table row is -1, since the six bits are not contiguous; the two
  // routines do the whole job. The other rows with -1 are the VSX registers, for the same reason.
  SH6,        // 62: 6-bit shift of the 64-bit shifts and rotates
  SHO,        // 63: 5 bits at 11, optional
  SI,         // 64: 16-bit signed immediate
  // For lis, liu, addis and cau. 0xffff and -1 store the same field.
  SISIGNOPT,  // 65: SI that also takes the unsigned range
  // Ten bits in two swapped halves. Device-control and performance-monitor registers use the same
  // encoding, so mfdcr and mfpmr list this operand too.
  SPR,        // 66: special-register number
  // Two bits at 17, one above the start of the register number, so each step adds 2 to it. Number
  // 2 with mfibatu turns SPR 528 into 532, because upper and lower BAT registers alternate.
  SPRBAT,     // 67: BAT number
  // The row supplies the base 256 and insert_sprg the low five bits, which is why the whole field
  // at 16 belongs to this operand.
  SPRG,       // 68: SPRG number
  SR,         // 69: segment register
  // The stream number of dst and dss, and the T field of tlbilx.
  STRM,       // 70: two bits at 21 (STRM, T)
  // All 14 bits at once, for svca and svcla, where the same bits are one number instead of LEV,
  // FL1 and FL2.
  SV,         // 71: 14 bits at 2
  // Encoded like SPR, with 268 in place of an omitted value.
  TBR,        // 72: time-base register, optional
  // In the trap mnemonics with a built-in condition these bits are part of the opcode; only the
  // general rows tw, td, twi and tdi and their POWER twins list them.
  TO,         // 73: trap condition
  UI,         // 74: 16-bit unsigned immediate
  VA,         // 75
  VB,         // 76
  VC,         // 77
  VD,         // 78: VD / VS
  // Values from -16 to 15, for vspltisb and its relatives. The decimal rows dquai and dquaiq use
  // it as well and write it first.
  SIMM,       // 79: 5-bit signed immediate at 16
  // Values from 0 to 31, for example the element number of vspltb. evaddiw and the evsubifw rows
  // take it from this field too.
  UIMM,       // 80: 5-bit unsigned immediate at 16
  SHB,        // 81: 4-bit byte shift at 6
  // The mask 0x3e, shifted by 10, lands on bits 11 to 15, so the displacement is stored divided by
  // 2. 6 becomes the field value 3.
  EVUIMM_2,   // 82: displacement, multiple of 2
  // One shift less and one low bit more off: 0x7c at shift 9 lands on the same five bits, so 12
  // becomes 3.
  EVUIMM_4,   // 83: displacement, multiple of 4
  // 0xf8 at shift 8, again the same five bits: 24 becomes 3. The largest displacement is 248.
  EVUIMM_8,   // 84: displacement, multiple of 8
  WS,         // 85: 3 bits at 11
  // With PSQM it occupies four bits, 7 to 10, right above the short extended opcode of psq_lx and
  // its relatives.
  PSWM,       // 86: W at 10
  // For the displacement forms psq_l and psq_st, where it stands just above the 12-bit
  // displacement.
  PSQ,        // 87: quantisation register at 12
  PSQM,       // 88: quantisation register at 7
  // Shorter than D because the four bits above it are needed for the W bit and the quantisation
  // register. The range is -2048 to 2047.
  PSD,        // 89: 12-bit signed displacement
  // The lowest bit of the RA position. Masks such as AFRALFRC_MASK and XRLA_MASK require the other
  // RA bits to be zero and leave this one open.
  A_L,        // 90: one bit at 16, optional (L, W)
  // Sits directly above the eight opcode bits of the Z23 form, which is what limits that opcode to
  // eight bits.
  RMC,        // 91: rounding-mode control
  // The same bit as A_L, but it must be written; it is the first operand of drintx and drintn.
  R,          // 92: one bit at 16
  SP,         // 93: two bits at 19
  S,          // 94: one bit at 20
  // Six bits from 10 to 15, one more than the usual shift field, so the Z22 form has one opcode
  // bit less than the X form.
  SH16,       // 95: 6 bits at 10
  // Uses the place of the record bit in the load-and-reserve rows, which is why their mask
  // XEH_MASK leaves bit 0 open.
  EH,         // 96: one bit at 0, optional
  // Together with FLM and A_L it gives the POWER6 form of mtfsf its two additional operands. The
  // older rows fix both bits to zero.
  XFL_L,      // 97: one bit at 25, optional
  FCRT,       // 98: fcr register at 21
  // The link number replaces RB in the get and put instructions.
  FSL,        // 99: fsl register at 11
  URT,        // 100: user-defined field at 21
  URA,        // 101: user-defined field at 16
  URB,        // 102: user-defined field at 11
  URC,        // 103: user-defined field at 6
  // Target of a load or source of a store alike; the position at 21 is the same, with the sixth
  // bit at bit 0.
  XT6,        // 104: VSX register XT / XS
  XA6,        // 105: VSX register XA
  XB6,        // 106: VSX register XB
  // Reads like a repeated register to the user and is therefore left unwritten, as with RBS.
  XB6S,       // 107: XB equal to XA
  XC6,        // 108: VSX register XC
  // Any of the four values, for xxpermdi and the shift of xxsldwi.
  DM,         // 109: two bits at 8 (DM, SHW)
  // Accepts 0 and 1 and stores 0 or 3. It shares its bits with DM, so its row xxspltd has to stand
  // before xxpermdi to be found.
  DMEX,       // 110: doubleword selector in both DM bits
  // Two bits at 16, the word number of xxspltw. XX2UIM_MASK requires the three bits above them to
  // be zero.
  UIM,        // 111: two bits at 16
  // Used by eratilx. tlbilx has a field of the same purpose with two bits and takes STRM.
  T,          // 112: three bits at 21
  OPERAND_COUNT
};

}  // namespace

// Ordered exactly like the index enum, since the instruction rows refer to an operand by its
// position here. The columns are the mask of the value before shifting, the shift, the insert and
// extract routines, and the flags. Without routines, mask and shift describe the field completely:
// SHB with {0xf, 6} puts 5 at 0x140. The rows with shift -1 have both routines. A new operand
// needs a row here and an enumerator at the same place.
const struct powerpc_operand powerpc_operands[] = {
    {0x0, 0, nullptr, nullptr, 0},
    {0x1f, 16, nullptr, nullptr, CRF},                        // BI
    {0x1f, 16, insert_bat, extract_bat, FAKE},                // BAT
    {0x1f, 11, nullptr, nullptr, CRF},                        // BB
    {0x1f, 11, insert_bba, extract_bba, FAKE},                // BBA
    {0xfffc, 0, nullptr, nullptr, SIGNED | RELATIVE},         // BD
    {0xfffc, 0, nullptr, nullptr, SIGNED | ABSOLUTE},         // BDA
    {0xfffc, 0, insert_bdm, extract_bdm, SIGNED | RELATIVE},  // BDM
    {0xfffc, 0, insert_bdm, extract_bdm, SIGNED | ABSOLUTE},  // BDMA
    {0xfffc, 0, insert_bdp, extract_bdp, SIGNED | RELATIVE},  // BDP
    {0xfffc, 0, insert_bdp, extract_bdp, SIGNED | ABSOLUTE},  // BDPA
    {0x7, 23, nullptr, nullptr, CRF},                         // BF
    {0x7, 23, nullptr, nullptr, 0},                           // BFF
    {0x7, 23, nullptr, nullptr, CRF | OPTIONAL},              // OBF
    {0x7, 18, nullptr, nullptr, CRF},                         // BFA
    {0x1f, 21, insert_bo, extract_bo, 0},                     // BO
    {0x1e, 21, insert_boe, extract_boe, 0},                   // BOE
    {0x3, 11, nullptr, nullptr, OPTIONAL},                    // BH
    {0x1f, 21, nullptr, nullptr, CRF},                        // BT
    {0x7, 18, nullptr, nullptr, CRF | OPTIONAL},              // CR
    {0x1f, 6, nullptr, nullptr, 0},                           // CRB
    {0x7, 0, nullptr, nullptr, CRF},                          // CRFS
    {0x1f, 21, nullptr, nullptr, OPTIONAL},                   // CT
    {0xffff, 0, nullptr, nullptr, SIGNED | PARENS},           // D
    {0xfff0, 0, nullptr, nullptr, SIGNED | PARENS | DQF},     // DQ
    {0xfffc, 0, nullptr, nullptr, SIGNED | PARENS | DSF},     // DS
    {0x3ff, 11, nullptr, nullptr, 0},                         // DUIS
    {0x1, 15, nullptr, nullptr, 0},                           // E
    {0xf, 12, nullptr, nullptr, 0},                           // FL1
    {0x7, 2, nullptr, nullptr, 0},                            // FL2
    {0xff, 17, nullptr, nullptr, 0},                          // FLM
    {0x1f, 16, nullptr, nullptr, FPR},                        // FRA
    {0x1f, 11, nullptr, nullptr, FPR},                        // FRB
    {0x1f, 6, nullptr, nullptr, FPR},                         // FRC
    {0x1f, 21, nullptr, nullptr, FPR},                        // FRT
    {0xff, 12, insert_fxm, extract_fxm, 0},                   // FXM
    {0xff, 12, insert_fxm, extract_fxm, OPTIONAL},            // FXM4
    {0x1, 21, nullptr, nullptr, OPTIONAL},                    // L
    {0x7f, 5, nullptr, nullptr, 0},                           // LEV
    {0x7f, 5, nullptr, nullptr, OPTIONAL},                    // LEVO
    {0x3fffffc, 0, nullptr, nullptr, SIGNED | RELATIVE},      // LI
    {0x3fffffc, 0, nullptr, nullptr, SIGNED | ABSOLUTE},      // LIA
    {0x3, 21, nullptr, nullptr, OPTIONAL},                    // LS
    {0x1f, 1, nullptr, nullptr, 0},                           // ME
    {0x1f, 6, nullptr, nullptr, OPTIONAL | NEXT},             // MB
    {0xffffffff, 0, insert_mbe, extract_mbe, 0},              // MBE
    {0x3f, 5, insert_mb6, extract_mb6, 0},                    // MB6
    {0x1f, 11, nullptr, extract_nb, PLUS1},                   // NB
    {0xffff, 0, insert_nsi, extract_nsi, SIGNED | NEGATIVE},  // NSI
    {0x1f, 16, nullptr, nullptr, GPR},                        // RA
    {0x1f, 16, nullptr, nullptr, GPR_0},                      // RA0
    {0x1f, 16, insert_raq, nullptr, GPR_0},                   // RAQ
    {0x1f, 16, insert_ral, nullptr, GPR_0},                   // RAL
    {0x1f, 16, insert_ram, nullptr, GPR_0},                   // RAM
    {0x1f, 16, insert_ras, nullptr, GPR_0},                   // RAS
    {0x1f, 16, nullptr, nullptr, GPR | OPTIONAL},             // RAOPT
    {0x1f, 11, nullptr, nullptr, GPR},                        // RB
    {0x1f, 11, insert_rbs, extract_rbs, FAKE},                // RBS
    {0x1f, 21, nullptr, nullptr, GPR},                        // RT
    {0x1e, 21, nullptr, nullptr, GPR_0},                      // RSQ
    {0x1f, 21, nullptr, nullptr, GPR | OPTIONAL},             // RTO
    {0x1f, 11, nullptr, nullptr, 0},                          // SH
    {0x3f, -1, insert_sh6, extract_sh6, 0},                   // SH6
    {0x1f, 11, nullptr, nullptr, OPTIONAL},                   // SHO
    {0xffff, 0, nullptr, nullptr, SIGNED},                    // SI
    {0xffff, 0, nullptr, nullptr, SIGNED | SIGNOPT},          // SISIGNOPT
    {0x3ff, 11, insert_spr, extract_spr, 0},                  // SPR
    {0x3, 17, nullptr, nullptr, 0},                           // SPRBAT
    {0x1f, 16, insert_sprg, extract_sprg, 0},                 // SPRG
    {0xf, 16, nullptr, nullptr, 0},                           // SR
    {0x3, 21, nullptr, nullptr, 0},                           // STRM
    {0x3fff, 2, nullptr, nullptr, 0},                         // SV
    {0x3ff, 11, insert_tbr, extract_tbr, OPTIONAL},           // TBR
    {0x1f, 21, nullptr, nullptr, 0},                          // TO
    {0xffff, 0, nullptr, nullptr, 0},                         // UI
    {0x1f, 16, nullptr, nullptr, VR},                         // VA
    {0x1f, 11, nullptr, nullptr, VR},                         // VB
    {0x1f, 6, nullptr, nullptr, VR},                          // VC
    {0x1f, 21, nullptr, nullptr, VR},                         // VD
    {0x1f, 16, nullptr, nullptr, SIGNED},                     // SIMM
    {0x1f, 16, nullptr, nullptr, 0},                          // UIMM
    {0xf, 6, nullptr, nullptr, 0},                            // SHB
    {0x3e, 10, nullptr, nullptr, PARENS},                     // EVUIMM_2
    {0x7c, 9, nullptr, nullptr, PARENS},                      // EVUIMM_4
    {0xf8, 8, nullptr, nullptr, PARENS},                      // EVUIMM_8
    {0x7, 11, nullptr, nullptr, 0},                           // WS
    {0x1, 10, nullptr, nullptr, 0},                           // PSWM
    {0x7, 12, nullptr, nullptr, 0},                           // PSQ
    {0x7, 7, nullptr, nullptr, 0},                            // PSQM
    {0xfff, 0, nullptr, nullptr, SIGNED | PARENS},            // PSD
    {0x1, 16, nullptr, nullptr, OPTIONAL},                    // A_L
    {0x3, 9, nullptr, nullptr, 0},                            // RMC
    {0x1, 16, nullptr, nullptr, 0},                           // R
    {0x3, 19, nullptr, nullptr, 0},                           // SP
    {0x1, 20, nullptr, nullptr, 0},                           // S
    {0x3f, 10, nullptr, nullptr, 0},                          // SH16
    {0x1, 0, nullptr, nullptr, OPTIONAL},                     // EH
    {0x1, 25, nullptr, nullptr, OPTIONAL},                    // XFL_L
    {0x1f, 21, nullptr, nullptr, FCR},                        // FCRT
    {0x1f, 11, nullptr, nullptr, FSLF},                       // FSL
    {0x1f, 21, nullptr, nullptr, UDI},                        // URT
    {0x1f, 16, nullptr, nullptr, UDI},                        // URA
    {0x1f, 11, nullptr, nullptr, UDI},                        // URB
    {0x1f, 6, nullptr, nullptr, UDI},                         // URC
    {0x3f, -1, insert_xt6, extract_xt6, VSR},                 // XT6
    {0x3f, -1, insert_xa6, extract_xa6, VSR},                 // XA6
    {0x3f, -1, insert_xb6, extract_xb6, VSR},                 // XB6
    {0x3f, -1, insert_xb6s, extract_xb6s, FAKE},              // XB6S
    {0x3f, -1, insert_xc6, extract_xc6, VSR},                 // XC6
    {0x3, 8, nullptr, nullptr, 0},                            // DM
    {0x3, 8, insert_dm, extract_dm, 0},                       // DMEX
    {0x3, 16, nullptr, nullptr, 0},                           // UIM
    {0x7, 21, nullptr, nullptr, 0},                           // T
};

// Computed from the table itself, so the two cannot drift apart when a row is added.
const int num_powerpc_operands = sizeof(powerpc_operands) / sizeof(powerpc_operands[0]);

// Catches a row without an enumerator or the reverse while compiling. It compares numbers only:
// two exchanged rows would pass and silently give instructions the wrong operands, so the trailing
// names in the table are worth checking.
static_assert(sizeof(powerpc_operands) / sizeof(powerpc_operands[0]) == OPERAND_COUNT);
// Pins the total as well, so that a change which adds to both lists has to be made knowingly and
// here too.
static_assert(OPERAND_COUNT == 113);

namespace {

// Instruction forms.  Each helper gives the instruction word of its form
// with every operand field zero; the masks cover the fields that identify
// the instruction.

constexpr uint64_t OP(uint64_t op) { return (op & 0x3f) << 26; }
// The top six bits, 0xfc000000. As a complete mask it suits the D-form, where all the other bits
// are operands.
constexpr uint64_t OP_MASK = OP(0x3f);

// 0x03e00000. In a mask, including a field means that the field must be equal to the opcode of the
// row, which for most rows means zero.
constexpr uint64_t RT_MASK = 0x1f << 21;
// 0x001f0000. It is used for each form that has something at bit 16, including FRA, VA and the
// upper part of a split register number.
constexpr uint64_t RA_MASK = 0x1f << 16;
// 0x0000f800. The shift amount SH and the condition bit BB share these bits under names of their
// own.
constexpr uint64_t RB_MASK = 0x1f << 11;
// 0x000007c0, the third source register of the A-form. The name refers to a register field and not
// to the record bit, which is bit 0.
constexpr uint64_t RC_MASK = 0x1f << 6;

// D-form with a fixed RT (trap conditions) or a fixed L bit (compares).
constexpr uint64_t OPTO(uint64_t op, uint64_t to) { return OP(op) | ((to & 0x1f) << 21); }
// 0xffe00000, leaving RA and the immediate open. With it twlgti fits just one of the 32 trap
// conditions.
constexpr uint64_t OPTO_MASK = OP_MASK | RT_MASK;
// L is bit 21. OPL(11, 1) is 0x2c200000, the word of cmpdi; with l set to 0 it is cmpwi.
constexpr uint64_t OPL(uint64_t op, uint64_t l) { return OP(op) | ((l & 1) << 21); }
// 0xfc200000. Bit 22 is not part of it, so a word with that reserved bit set still fits.
constexpr uint64_t OPL_MASK = OPL(0x3f, 1);

// D-form with RA zero (li, lis).
constexpr uint64_t DRA_MASK = OP_MASK | RA_MASK;

// Trap conditions: lt 16, gt 8, eq 4, logical lt 2, logical gt 1.
constexpr uint64_t TOLGT = 0x1, TOLLT = 0x2, TOEQ = 0x4, TOLGE = 0x5;
// The combined conditions are sums of the basic ones: TOLLE is 2 + 4. TOLLE and TOLNG have one
// value, as "lower or equal" is "not greater", so twlle and twlngi-style names yield the same
// word. When such a word is looked up, the name whose row stands first is found.
constexpr uint64_t TOLNL = 0x5, TOLLE = 0x6, TOLNG = 0x6, TOGT = 0x8;
// TOGE is 8 + 4 and TOLE is 16 + 4. TONL equals TOGE, which makes tweq-style tests such as twge
// and twnl two spellings of one instruction.
constexpr uint64_t TOGE = 0xc, TONL = 0xc, TOLT = 0x10, TOLE = 0x14;
// TONE is 16 + 8, less or greater. TOU has all five bits set, so one of the conditions holds for
// any pair of values; trap uses it with registers 0 and 0.
constexpr uint64_t TONG = 0x14, TONE = 0x18, TOU = 0x1f;

// DS-form: a 2-bit extended opcode under the displacement.
constexpr uint64_t DSO(uint64_t op, uint64_t xop) { return OP(op) | (xop & 0x3); }
// 0xfc000003. The low two bits are needed because ld, ldu and lwa share the primary opcode 58 and
// differ there alone.
constexpr uint64_t DS_MASK = DSO(0x3f, 3);

// I-form and B-form branches, with the AA and LK bits.
constexpr uint64_t B(uint64_t op, uint64_t aa, uint64_t lk) { return OP(op) | ((aa & 1) << 1) | (lk & 1); }
// 0xfc000003. AA and LK are included because b, bl, ba and bla are separate rows: B(18, 0, 1), or
// 0x48000001, is bl.
constexpr uint64_t B_MASK = B(0x3f, 1, 1);

// B-form with a fixed BO, and with a fixed condition bit of the CR field.
constexpr uint64_t BBO(uint64_t op, uint64_t bo, uint64_t aa, uint64_t lk) {
  // BO goes to bit 21. BBO(16, BODNZ, 0, 0) is 0x40000000 plus 0x02000000, so bdnz is 0x42000000
  // before its displacement is added.
  return B(op, aa, lk) | ((bo & 0x1f) << 21);
}
// Fixes the low two bits of BI as well, which choose LT, GT, EQ or SO inside a field. The upper
// three bits stay open for the operand CR.
constexpr uint64_t BBOCB(uint64_t op, uint64_t bo, uint64_t cb, uint64_t aa, uint64_t lk) {
  // For beq, BO 0x0c adds 0x01800000 and condition 2 adds 0x00020000, which gives 0x41820000.
  return BBO(op, bo, aa, lk) | ((cb & 0x3) << 16);
}
// 0xffe00003: opcode, BO, AA and LK. The masks that follow are made from it by taking hint bits
// out or putting condition bits in.
constexpr uint64_t BBO_MASK = BBO(0x3f, 0x1f, 1, 1);
// 0x00200000, the lowest bit of BO.
constexpr uint64_t Y_MASK = 1 << 21;      // y hint of the older CPUs
// 0x00600000, the low two bits of BO. They are adjacent for a branch that tests a condition
// without CTR.
constexpr uint64_t AT1_MASK = 0x3 << 21;  // at bits of BO 001at, 011at
// 0x01200000. For a branch on CTR alone the hint bits are 0x08 and 0x01 of BO, with the CTR-zero
// bit between them, and that one must stay in the mask.
constexpr uint64_t AT2_MASK = 0x9 << 21;  // at bits of BO 1a00t, 1a01t
// The whole condition-bit number, needed where an instruction tests no condition and the field
// must be zero.
constexpr uint64_t BI_MASK = 0x1f << 16;
// Just the bit inside a condition field. It matches the two bits that BBOCB and XLOCB fill in.
constexpr uint64_t CB_MASK = 0x3 << 16;
// 0xffc00003, for branches that test CTR and a condition. Leaving y out lets the "-" and "+" rows
// and the plain row of bdnzt fit with y set or clear.
constexpr uint64_t BBOY_MASK = BBO_MASK & ~Y_MASK;
// 0xff800003, for bt and bf. It accepts BO 0x0c to 0x0f alike for bt, and the extract routines
// then sort out the hint.
constexpr uint64_t BBOAT_MASK = BBO_MASK & ~AT1_MASK;
// 0xfedf0003, for bdnz and bdz. BO 0x10, 0x11, 0x18 and 0x19 all fit bdnz, whereas 0x12 is bdz. BI
// has to be zero because no condition is tested.
constexpr uint64_t BBOATBI_MASK = (BBO_MASK & ~AT2_MASK) | BI_MASK;
// 0xff830003. It adds the two condition bits, so beq and bne style rows are recognised while the
// field number remains an operand.
constexpr uint64_t BBOATCB_MASK = BBOAT_MASK | CB_MASK;

// BO values.
constexpr uint64_t BODNZF = 0x0, BODNZFP = 0x1, BODZF = 0x2, BODZFP = 0x3;
// In BO, a clear 0x10 means that the condition is tested and a clear 0x04 that CTR is decremented.
// 0x08 asks for a true condition and 0x02 for CTR equal to zero. BODZT is thus 8 + 2, and the
// names ending in P add the lowest bit.
constexpr uint64_t BODNZT = 0x8, BODNZTP = 0x9, BODZT = 0xa, BODZTP = 0xb;
// Condition false, CTR untouched: 0x04. The suffix P is the older y bit, while M4 and P4 are the
// POWER4 hints "not taken", which adds 2, and "taken", which adds 3.
constexpr uint64_t BOF = 0x4, BOFP = 0x5, BOFM4 = 0x6, BOFP4 = 0x7;
// Condition true: the values of the line above plus 0x08.
constexpr uint64_t BOT = 0xc, BOTP = 0xd, BOTM4 = 0xe, BOTP4 = 0xf;
// CTR alone, with the condition ignored through 0x10. The forms with P belong to the older CPUs,
// where they set y.
constexpr uint64_t BODNZ = 0x10, BODNZP = 0x11, BODZ = 0x12, BODZP = 0x13;
// The POWER4 hints for the same branch: 0x08 for "not taken" and 0x09 for "taken". insert_bdm and
// insert_bdp reach the same values by adding bits to 0x10.
constexpr uint64_t BODNZM4 = 0x18, BODNZP4 = 0x19;
// As above with the CTR-zero bit 0x02, so that 0x12 becomes 0x1a or 0x1b.
constexpr uint64_t BODZM4 = 0x1a, BODZP4 = 0x1b;
// 0x10 and 0x04 together: neither the condition nor CTR is consulted, so the branch is
// unconditional. blr and bctr are built with it.
constexpr uint64_t BOU = 0x14;

// Condition bits of a CR field.
constexpr uint64_t CBLT = 0, CBGT = 1, CBEQ = 2, CBSO = 3;

// SC-form.  The POWER supervisor calls use the whole low half.
constexpr uint64_t SC(uint64_t op, uint64_t sa, uint64_t lk) { return OP(op) | ((sa & 1) << 1) | (lk & 1); }
// 0xfffff01f: everything except the seven bits of LEV at 5 to 11 has to match, so stray bits
// elsewhere keep a word from being read as sc.
constexpr uint64_t SC_MASK = 0xffffffff & ~(0x7f << 5);
// 0xffff... does not apply here: the ten bits at 16 to 25 and the low two are fixed besides the
// opcode, which gives 0xffff0003 and leaves bits 2 to 15 for SV, or for LEV, FL1 and FL2.
constexpr uint64_t SVC_MASK = OP_MASK | (0x3ff << 16) | 0x3;

// M-form: 32-bit rotates.
constexpr uint64_t M(uint64_t op, uint64_t rc) { return OP(op) | (rc & 1); }
// 0xfc000001. The record bit is included because the dotted mnemonics have their own rows;
// register, shift and mask fields are operands.
constexpr uint64_t M_MASK = M(0x3f, 1);
// 0x000007c0, the same bits as RC_MASK under the name that fits the rotates.
constexpr uint64_t MB_MASK = 0x1f << 6;
// 0x0000003e, the five bits just above the record bit.
constexpr uint64_t ME_MASK = 0x1f << 1;
// 0x0000f800. rlwnm keeps a register here instead of a shift amount, and its primary opcode makes
// the difference.
constexpr uint64_t SH_MASK = 0x1f << 11;
// 0xfc00003f. It serves as a step towards MSHME_MASK, with the mask end fixed and shift and mask
// begin still open.
constexpr uint64_t MME_MASK = M_MASK | ME_MASK;
// 0xfc0007ff, for rotlwi and rotlw: both mask bounds are fixed, so that the mask covers the whole
// word and pure rotation is left.
constexpr uint64_t MMBME_MASK = M_MASK | MB_MASK | ME_MASK;
// 0xfc00f83f, for clrlwi: the shift and the mask end are fixed, and the mask begin is the operand,
// which gives the number of cleared high bits.
constexpr uint64_t MSHME_MASK = MME_MASK | SH_MASK;
// MME(21, 31, 0) is 0x5400003e. Shift and mask begin are left at zero in the word.
constexpr uint64_t MME(uint64_t op, uint64_t me, uint64_t rc) { return M(op, rc) | ((me & 0x1f) << 1); }
// With the bounds 0 and 31 the result is again 0x5400003e. rotlwi and clrlwi therefore share their
// opcode and differ in the mask of the row; a word with zero in both open places goes to rotlwi,
// which stands first.
constexpr uint64_t MMBME(uint64_t op, uint64_t mb, uint64_t me, uint64_t rc) {
  // Each field is cut to its five bits before it is moved, so a wrong argument cannot alter the
  // opcode.
  return M(op, rc) | ((mb & 0x1f) << 6) | ((me & 0x1f) << 1);
}

// MD-form and MDS-form: 64-bit rotates.
constexpr uint64_t MD(uint64_t op, uint64_t xop, uint64_t rc) { return OP(op) | ((xop & 0x7) << 2) | (rc & 1); }
// 0xfc00001d. Bit 1 is missing on purpose: it holds the sixth bit of the shift amount and belongs
// to the operand SH6.
constexpr uint64_t MD_MASK = MD(0x3f, 0x7, 1);
// 0x000007e0, six adjacent bits, although insert_mb6 places their high bit at the low end.
constexpr uint64_t MB6_MASK = (0x1f << 6) | 0x20;
// 0x0000f802, the two separate parts that insert_sh6 fills.
constexpr uint64_t SH6_MASK = (0x1f << 11) | 0x2;
// 0xfc0007fd, for rotldi: the mask bound must be 0, the shift is free.
constexpr uint64_t MDMB_MASK = MD_MASK | MB6_MASK;
// 0xfc00f81f, for clrldi: the shift must be 0, the mask bound is free. Both parts of the shift are
// covered, so a shift of 32 is not taken for 0.
constexpr uint64_t MDSH_MASK = MD_MASK | SH6_MASK;
// One opcode bit more than the MD form, taken from the place of the sixth shift bit, because the
// shift is in a register here. MDS(30, 8, 0) is 0x78000010.
constexpr uint64_t MDS(uint64_t op, uint64_t xop, uint64_t rc) { return OP(op) | ((xop & 0xf) << 1) | (rc & 1); }
// 0xfc00001f, without the gap at bit 1.
constexpr uint64_t MDS_MASK = MDS(0x3f, 0xf, 1);
// 0xfc0007ff, for rotld, where the mask bound has to be 0.
constexpr uint64_t MDSMB_MASK = MDS_MASK | MB6_MASK;

// XS-form: sradi.
constexpr uint64_t XS(uint64_t op, uint64_t xop, uint64_t rc) { return OP(op) | ((xop & 0x1ff) << 2) | (rc & 1); }
// 0xfc0007fd. The nine opcode bits start at 2, which leaves bit 1 to the sixth bit of the shift.
// XS(31, 413, 0) is 0x7c000674, the word of sradi.
constexpr uint64_t XS_MASK = XS(0x3f, 0x1ff, 1);

// X-form and its masks for fields that must be zero.
constexpr uint64_t X(uint64_t op, uint64_t xop) { return OP(op) | ((xop & 0x3ff) << 1); }
// Adds the record bit at 0. XRC(31, 150, 1) is 0x7c00012d, the word of stwcx., which exists in the
// recording form alone.
constexpr uint64_t XRC(uint64_t op, uint64_t xop, uint64_t rc) { return X(op, xop) | (rc & 1); }
// 0xfc0007ff: opcode, ten bits of extended opcode and bit 0. Rows built with plain X use it too,
// so that bit 0 has to be zero for them.
constexpr uint64_t X_MASK = XRC(0x3f, 0x3ff, 1);
// 0xffe007ff, for instructions without a target, such as the cache operations dcbf excepted, which
// has its own mask for L.
constexpr uint64_t XRT_MASK = X_MASK | RT_MASK;
// 0xfc1f07ff, for operations with one source in RB, such as fmr and slbmte.
constexpr uint64_t XRA_MASK = X_MASK | RA_MASK;
// 0xfc00ffff, for operations with one source in the RS position, such as cntlzw and extsb.
constexpr uint64_t XRB_MASK = X_MASK | RB_MASK;
// 0xfc1fffff, for instructions with a single register, such as mfmsr. Requiring zeros in the
// unused fields keeps words with stray bits from being shown as if those bits did not exist.
constexpr uint64_t XRARB_MASK = X_MASK | RA_MASK | RB_MASK;
// 0xffff07ff, for instructions whose only operand is RB, such as slbie and msgsnd.
constexpr uint64_t XRTRA_MASK = X_MASK | RT_MASK | RA_MASK;
// RT holding an L bit at 21 and reserved bits above it.
constexpr uint64_t XRTL_MASK = X_MASK | (RT_MASK & ~(1 << 21));
// 0xffdf07ff, for tlbie and tlbiel: RB and the L bit at 21 are open. The complement of 1 << 21 is
// a negative int and widens with ones, so the upper bits of the 64-bit mask are not disturbed.
constexpr uint64_t XRTLRA_MASK = XRTL_MASK | RA_MASK;
// A 3-bit field at 23 with two reserved bits below it.
constexpr uint64_t XBF_MASK = X_MASK | (0x3 << 21);
// 0xfc7f07ff, for ftsqrt, which has a result field and one source.
constexpr uint64_t XBFRA_MASK = XBF_MASK | RA_MASK;
// 0xfc7fffff, for mcrxr, which names a condition field and nothing else.
constexpr uint64_t XBFRARB_MASK = XBF_MASK | RA_MASK | RB_MASK;
// Compares: bit 22 reserved, L at 21.
constexpr uint64_t XCMP_MASK = X_MASK | (1 << 22);
// 0xfc6007ff. With L included, cmpw and cmpd can be told apart; the general cmp row uses XCMP_MASK
// and prints L as an operand.
constexpr uint64_t XCMPL_MASK = XCMP_MASK | (1 << 21);
// XOPL(31, 0, 1) is 0x7c200000, the word of cmpd. The dcbzl row uses the same helper to set bit 21
// in the word of dcbz.
constexpr uint64_t XOPL(uint64_t op, uint64_t xop, uint64_t l) { return X(op, xop) | ((l & 1) << 21); }
// Traps with a fixed TO.
constexpr uint64_t XTO(uint64_t op, uint64_t xop, uint64_t to) { return X(op, xop) | ((to & 0x1f) << 21); }
// The same value as XRT_MASK, 0xffe007ff. The separate name shows that the field holds a fixed
// trap condition rather than zeros.
constexpr uint64_t XTO_MASK = X_MASK | RT_MASK;
// sync and wait: a 2-bit L or WC at 21.
constexpr uint64_t XSYNC(uint64_t op, uint64_t xop, uint64_t l) { return X(op, xop) | ((l & 3) << 21); }
// Every bit but 21 and 22 is fixed. XSYNC(31, 598, 1) is 0x7c2004ac, the word of lwsync, whose row
// demands all 32 bits and so stands before the general sync.
constexpr uint64_t XSYNC_MASK = 0xff9fffff;
// Data-stream touch and stop: the "all"/"transient" bit at 25, STRM at 21.
constexpr uint64_t XDSS(uint64_t op, uint64_t xop, uint64_t a) { return X(op, xop) | ((a & 1) << 25); }
// 0xff8007ff. Bit 25 is included because dst and dstt are separate rows, and the two reserved bits
// below it must be zero. Bits 21 and 22 stay open for the stream number, or for the T field of
// tlbilx.
constexpr uint64_t XDST_MASK = X_MASK | (0x7 << 23);
// 0xff9fffff, for dss, which names a stream but no registers. dssall uses the same mask with bit
// 25 set in its opcode.
constexpr uint64_t XDSS_MASK = XDST_MASK | RA_MASK | RB_MASK;
// wrteei: E at 15, everything else zero.
constexpr uint64_t XE_MASK = 0xffff7fff;
// RT and RA zero but the L/W bit at 16.
constexpr uint64_t XRLA_MASK = X_MASK | (RA_MASK & ~(1 << 16)) | RB_MASK;
// A segment register at 16 with a reserved bit above it.
constexpr uint64_t XSR_MASK = X_MASK | (1 << 20);
// A segment register at 16 and RB zero.
constexpr uint64_t XSRRB_MASK = XSR_MASK | RB_MASK;
// Two 3-bit fields at 23 and 18 (mcrfs).
constexpr uint64_t XBFBFA_MASK = XBF_MASK | (0x3 << 16) | RB_MASK;
// mtfsfi BF,U and, since POWER6, its W bit at 16.
constexpr uint64_t XMTFSFI_MASK = XBF_MASK | RA_MASK | (1 << 11);
// 0xfc7e0fff. Taking bit 16 out of the older mask makes room for the optional W; the two versions
// of the row are kept apart by the dialect, not by the word.
constexpr uint64_t XWMTFSFI_MASK = XMTFSFI_MASK & ~(1 << 16);
// mtfsf FLM,FRB without the POWER6 L and W bits.
constexpr uint64_t XMTFSF_MASK = X_MASK | (1 << 25) | (1 << 16);
// Decimal floating point: SP at 19 (ddedpd), S at 20 (denbcd) in RA.
constexpr uint64_t XSP_MASK = X_MASK | (RA_MASK & ~(0x3 << 19));
// 0xfc0f07ff: the four low bits of the RA position must be zero, and bit 20 is the operand S of
// denbcd.
constexpr uint64_t XS20_MASK = X_MASK | (RA_MASK & ~(1 << 20));
// eratilx: T at 21 with two reserved bits above it.
constexpr uint64_t XT3_MASK = X_MASK | (0x3 << 24);
// eratre, eratwe: WS at 11 with two reserved bits above it.
constexpr uint64_t XWS_MASK = X_MASK | (0x3 << 14);
// The 403 TLB moves with a fixed WS.
constexpr uint64_t XTLB(uint64_t op, uint64_t xop, uint64_t ws) { return X(op, xop) | ((ws & 0x1f) << 11); }
// VSX loads and stores: the low bit is the high bit of XT.
constexpr uint64_t XX1_MASK = X_MASK & ~1;
// Instructions with EH in the low bit.
constexpr uint64_t XEH_MASK = X_MASK & ~1;

// X-form with a fixed special-register number.
constexpr uint64_t XSPR(uint64_t op, uint64_t xop, uint64_t spr) {
  // Places the register number with its halves swapped, just as insert_spr does for a written
  // number. XSPR(31, 339, 8) is 0x7c0802a6, the word of mflr. The second term shifts by 6 because
  // the high half already has a weight of 32.
  return X(op, xop) | ((spr & 0x1f) << 16) | ((spr & 0x3e0) << 6);
}
// 0x001ff800, the ten bits of the RA and RB positions taken together.
constexpr uint64_t SPR_MASK = 0x3ff << 11;
// 0xfc1fffff, for the moves with a register built into the mnemonic. What is left open is the
// general register at 21.
constexpr uint64_t XSPR_MASK = X_MASK | SPR_MASK;
// 0xfc00ffff. It frees the whole low half of the number, so this row takes in every register from
// 256 to 287 and leaves it to extract_sprg to refuse those that are not SPRGs.
constexpr uint64_t XSPRG_MASK = XSPR_MASK & ~(0x1f << 16);
// 0xfc19ffff. The two open bits at 17 and 18 step through the registers 528, 530, 532 and 534 for
// mfibatu, while bit 16 continues to separate upper from lower.
constexpr uint64_t XSPRBAT_MASK = XSPR_MASK & ~(0x3 << 17);

// XFX-form with a field mask and the one-field bit.
constexpr uint64_t XFXM(uint64_t op, uint64_t xop, uint64_t fxm, uint64_t one) {
  // The one-field bit goes to 20 and the mask to 12. XFXM(31, 19, 0, 1) is 0x7c100026, the word of
  // mfocrf before its operands.
  return X(op, xop) | ((fxm & 0xff) << 12) | ((one & 1) << 20);
}
// 0xfc100fff. It includes the one-field bit, which separates mfcr from mfocrf and mtcrf from
// mtocrf, and the reserved bit 11; the eight mask bits stay open.
constexpr uint64_t XFXFXM_MASK = X_MASK | (1 << 20) | (1 << 11);
// 0xfc1fffff. With the mask bits included it fits mtcr, where they must all be set, and the old
// mfcr, where they must all be zero. The opcode of the row decides which.
constexpr uint64_t XFXALL_MASK = XFXFXM_MASK | (0xff << 12);

// XO-form with its OE and Rc bits.
constexpr uint64_t XO(uint64_t op, uint64_t xop, uint64_t oe, uint64_t rc) {
  // The opcode has nine bits because OE takes the tenth place. XO(31, 266, 1, 1) is 0x7c000615,
  // the word of addo. with its dot.
  return OP(op) | ((xop & 0x1ff) << 1) | ((oe & 1) << 10) | (rc & 1);
}
// 0xfc0007ff. OE and Rc are included, so the four variants of an instruction need four rows.
constexpr uint64_t XO_MASK = XO(0x3f, 0x1ff, 1, 1);
// 0xfc00ffff, for the operations with one source: neg, abs, addze and similar.
constexpr uint64_t XORB_MASK = XO_MASK | RB_MASK;

// A-form: floating-point multiply-add and the like.
constexpr uint64_t A(uint64_t op, uint64_t xop, uint64_t rc) { return OP(op) | ((xop & 0x1f) << 1) | (rc & 1); }
// 0xfc00003f: a five-bit opcode and the record bit, because four registers leave no more room.
constexpr uint64_t A_MASK = A(0x3f, 0x1f, 1);
// 0xfc00f83f, for multiplications, which take their second factor from FRC and leave FRB unused.
constexpr uint64_t AFRB_MASK = A_MASK | RB_MASK;
// 0xfc0007ff, for additions, subtractions and divisions, which leave FRC unused.
constexpr uint64_t AFRC_MASK = A_MASK | RC_MASK;
// 0xfc1f07ff, for operations with the one source FRB, such as fsqrt and fres.
constexpr uint64_t AFRAFRC_MASK = A_MASK | RA_MASK | RC_MASK;
// 0xfc1e07ff. It opens bit 16 for the L operand that the estimate instructions gained with POWER7.
// Older dialects use the row with the stricter mask.
constexpr uint64_t AFRALFRC_MASK = AFRAFRC_MASK & ~(1 << 16);
// isel: BC at 6, no Rc.
constexpr uint64_t ISEL_MASK = A_MASK & ~1;

// XL-form: condition-register logic and branches to LR and CTR.
constexpr uint64_t XL(uint64_t op, uint64_t xop) { return OP(op) | ((xop & 0x3ff) << 1); }
// Adds LK at bit 0, in the place that the X form gives to its record bit.
constexpr uint64_t XLLK(uint64_t op, uint64_t xop, uint64_t lk) { return XL(op, xop) | (lk & 1); }
// 0xfc0007ff, so LK is part of the match and blr and blrl are different rows.
constexpr uint64_t XL_MASK = XLLK(0x3f, 0x3ff, 1);
constexpr uint64_t XLO(uint64_t op, uint64_t bo, uint64_t xop, uint64_t lk) {
  // Extended opcode 16 branches to LR and 528 to CTR. XLO(19, BOU, 16, 0) is 0x4e800020, the
  // familiar blr.
  return XLLK(op, xop, lk) | ((bo & 0x1f) << 21);
}
// The register-branch version of BBOCB: the opcode decides the condition and the operand CR the
// field.
constexpr uint64_t XLOCB(uint64_t op, uint64_t bo, uint64_t cb, uint64_t xop, uint64_t lk) {
  // For beqlr, BO 0x0c and condition 2 give 0x4d820020.
  return XLO(op, bo, xop, lk) | ((cb & 0x3) << 16);
}
// Fixes just the lowest BO bit, for bclr+ and bclr- and their CTR and linking versions, where the
// rest of BO is written as the operand BOE.
constexpr uint64_t XLYLK(uint64_t op, uint64_t xop, uint64_t y, uint64_t lk) {
  // y at bit 21 is 1 for "+" and 0 for "-". There is no displacement in these instructions that
  // could reverse its meaning.
  return XLLK(op, xop, lk) | ((y & 1) << 21);
}
// 0x03e00000, the RT position under the name that the branches use.
constexpr uint64_t BO_MASK = 0x1f << 21;
// 0x0000f800, the second condition bit of the logic instructions, which branches do not use apart
// from the hint BH.
constexpr uint64_t BB_MASK = 0x1f << 11;
// 0x00001800, the low two bits of that place.
constexpr uint64_t BH_MASK = 0x3 << 11;
// 0xfc00ffff, for the POWER names bcr and bcc, which have no BH operand and need these bits to be
// zero.
constexpr uint64_t XLBB_MASK = XL_MASK | BB_MASK;
// 0xfc00e7ff: the three upper bits of the field must be zero, while BH is open.
constexpr uint64_t XLBH_MASK = XL_MASK | (BB_MASK & ~BH_MASK);
// 0xfc20ffff. With y included, the "+" and "-" rows of bclr are distinct and a word fits one of
// them.
constexpr uint64_t XLYBB_MASK = XLBB_MASK | Y_MASK;
// 0xffe0ffff, for btlr and bflr and their relatives: BO is fixed and the condition bit is the
// operand.
constexpr uint64_t XLBOBB_MASK = XLBB_MASK | BO_MASK;
// All 32 bits, for branches without operands, such as blr and bdnzlr. BI must be zero in them.
constexpr uint64_t XLBOBIBB_MASK = XLBOBB_MASK | BI_MASK;
// 0xffe3ffff, which leaves the three bits of the field number CR open. Here the hint bits are part
// of BO and so of the match, which is why each hint needs a row of its own.
constexpr uint64_t XLBOCBBB_MASK = XLBOBB_MASK | CB_MASK;
// mcrf: two 3-bit fields at 23 and 18, everything else zero.
constexpr uint64_t XLBFBFA_MASK = XLBB_MASK | (0x3 << 21) | (0x3 << 16);

// VX-form, VA-form and VC-form: AltiVec and the other vector units.
constexpr uint64_t VX(uint64_t op, uint64_t xop) { return OP(op) | (xop & 0x7ff); }
// 0xfc0007ff: eleven opcode bits and no separate record bit.
constexpr uint64_t VX_MASK = VX(0x3f, 0x7ff);
// 0xfc1f07ff, for operations with VB alone, such as vrefp.
constexpr uint64_t VXVA_MASK = VX_MASK | RA_MASK;
// 0xfc00ffff, for operations with VA alone and for the splat-immediate forms, whose number is in
// the VA position.
constexpr uint64_t VXVB_MASK = VX_MASK | RB_MASK;
// 0xfc1fffff, for mfvscr, which has a target and no source.
constexpr uint64_t VXVAVB_MASK = VX_MASK | RA_MASK | RB_MASK;
// 0xffff07ff, for mtvscr, which has a source in VB and no target.
constexpr uint64_t VXVDVA_MASK = VX_MASK | RT_MASK | RA_MASK;
// Six opcode bits, because a third source takes the five bits at 6 to 10. In range terms each such
// instruction covers 32 values of the eleven-bit VX opcode, so the rows with VXA must come after
// the VX rows of primary opcode 4.
constexpr uint64_t VXA(uint64_t op, uint64_t xop) { return OP(op) | (xop & 0x3f); }
// 0xfc00003f, the least specific mask in the vector group.
constexpr uint64_t VXA_MASK = VXA(0x3f, 0x3f);
// The record bit is at 10, above a ten-bit opcode. VXR(4, 6, 1) is 0x10000406, the same as VX(4,
// 1030), which is why vcmpequb. with its dot is listed after vand at 1028.
constexpr uint64_t VXR(uint64_t op, uint64_t xop, uint64_t rc) { return OP(op) | ((rc & 1) << 10) | (xop & 0x3ff); }
// 0xfc0007ff, the same bits as VX_MASK, since opcode and record bit together fill all eleven.
constexpr uint64_t VXR_MASK = VXR(0x3f, 0x3ff, 1);
// Vector compares and tests with a CR field at 23.
constexpr uint64_t VXBF_MASK = VX_MASK | (0x3 << 21);
// SPE vector select: a CR field in the low three bits.
constexpr uint64_t EVSEL(uint64_t op, uint64_t xop) { return OP(op) | ((xop & 0xff) << 3); }
// 0xfc0007f8. The low three bits are the condition field that evsel tests. EVSEL(4, 79) therefore
// covers the VX opcodes 632 to 639.
constexpr uint64_t EVSEL_MASK = EVSEL(0x3f, 0xff);

// The auxiliary processor unit forms of the 405 and 440.
constexpr uint64_t APU(uint64_t op, uint64_t xop, uint64_t rc) { return OP(op) | ((xop & 0x3ff) << 1) | (rc & 1); }
// 0xfc0007ff, the layout of the X form under another name, for primary opcode 4.
constexpr uint64_t APU_MASK = APU(0x3f, 0x3ff, 1);
// 0xffe007ff, for put and its variants, which read a register and have no target.
constexpr uint64_t APU_RT_MASK = APU_MASK | RT_MASK;
// 0xfc1f07ff, for get and its variants, which write a register and have no source in RA.
constexpr uint64_t APU_RA_MASK = APU_MASK | RA_MASK;

// Paired-single indexed loads and stores: W and I take four bits of the
// extended opcode.
constexpr uint64_t PSX(uint64_t op, uint64_t xop) { return OP(op) | ((xop & 0x3f) << 1); }
// 0xfc00007f: six opcode bits and bit 0, which must be zero. The four bits above them belong to W
// and the quantisation register, so these rows are wide and come late among those of primary
// opcode 4.
constexpr uint64_t PSX_MASK = PSX(0x3f, 0x3f) | 1;

// VSX forms: XX2 (one source), XX3 (two), XX4 (three), with the high
// register bits at the end of the word.
constexpr uint64_t XX2(uint64_t op, uint64_t xop) { return OP(op) | ((xop & 0x1ff) << 2); }
// 0xfc1f07fc. The nine opcode bits start at 2; bits 0 and 1 hold the sixth bits of XT and XB and
// are left open, and the unused XA position must be zero.
constexpr uint64_t XX2_MASK = XX2(0x3f, 0x1ff) | RA_MASK;
// 0xfc1c07fc, for xxspltw: the lowest two bits of the XA position hold the word number.
constexpr uint64_t XX2UIM_MASK = XX2(0x3f, 0x1ff) | (0x7 << 18);
// 0xfc7f07fd, for the square-root tests, which write a condition field at 23. There is no XT, so
// its sixth bit at 0 must be zero, as must the two bits under the field.
constexpr uint64_t XX2BF_MASK = XX2_MASK | (0x3 << 21) | 1;
// The opcode starts one bit higher than in XX2, because the sixth bit of XA needs bit 2 as well.
constexpr uint64_t XX3(uint64_t op, uint64_t xop) { return OP(op) | ((xop & 0xff) << 3); }
// 0xfc0007f8. Bit 10 is part of it, so the recording compares built with XX3RC can use the same
// mask.
constexpr uint64_t XX3_MASK = XX3(0x3f, 0xff);
// 0xfc6007f9, for compares and divide tests that write a condition field instead of XT.
constexpr uint64_t XX3BF_MASK = XX3_MASK | (0x3 << 21) | 1;
// 0xfc0004f8. Bits 8 and 9 are taken out of the opcode for DM, so xxpermdi with any selector fits
// XX3(60, 10).
constexpr uint64_t XX3DM_MASK = XX3_MASK & ~(0x3 << 8);
// Fills in a certain selector for the mnemonics that imply one: 2 exchanges the doublewords for
// xxswapd, 0 is xxmrghd and 3 is xxmrgld. Their rows use the full XX3_MASK and stand before
// xxpermdi.
constexpr uint64_t XX3DM(uint64_t op, uint64_t xop, uint64_t dm) { return XX3(op, xop) | ((dm & 3) << 8); }
// For the vector compares, which come with and without the record bit.
constexpr uint64_t XX3RC(uint64_t op, uint64_t xop, uint64_t rc) {
  // The record bit is at 10 and the opcode has seven bits at 3 to 9. XX3RC(60, 67, 1) adds 0x400
  // and 0x218.
  return OP(op) | ((rc & 1) << 10) | ((xop & 0x7f) << 3);
}
// Two opcode bits at 4 and 5 are left after four registers of six bits each; the bits 0 to 3 hold
// the sixth bits of XT, XB, XA and XC.
constexpr uint64_t XX4(uint64_t op, uint64_t xop) { return OP(op) | ((xop & 0x3) << 4); }
// 0xfc000030, the loosest of the VSX masks: the remaining 24 bits are register numbers.
constexpr uint64_t XX4_MASK = XX4(0x3f, 0x3);

// Z22-form and Z23-form: decimal floating point.
constexpr uint64_t Z22(uint64_t op, uint64_t xop, uint64_t rc) { return OP(op) | ((xop & 0x1ff) << 1) | (rc & 1); }
// 0xfc0003ff. The opcode ends at bit 9, since the six-bit shift starts at 10.
constexpr uint64_t Z22_MASK = Z22(0x3f, 0x1ff, 1);
// 0xfc6003ff, for the tests dtstdc and dtstdg, which write a condition field at 23.
constexpr uint64_t Z22BF_MASK = Z22_MASK | (0x3 << 21);
// One opcode bit less than Z22, because the rounding mode takes bits 9 and 10.
constexpr uint64_t Z23(uint64_t op, uint64_t xop, uint64_t rc) { return OP(op) | ((xop & 0xff) << 1) | (rc & 1); }
// 0xfc0001ff. An opcode of this form thus covers four values of a ten-bit X opcode, one for each
// rounding mode.
constexpr uint64_t Z23_MASK = Z23(0x3f, 0xff, 1);
// 0xfc1e01ff, for drintx and drintn, which have no FRA and use the lowest bit of its place as the
// operand R.
constexpr uint64_t Z23R_MASK = Z23_MASK | (RA_MASK & ~(1 << 16));

// Dialects.
constexpr ppc_cpu_t PPCNONE = 0;
// The dialect names fill the fourth and fifth columns of a row: the first says where the
// instruction exists, the second where the row is to be passed over although the fourth column
// allows it. PPCNONE in the fifth column excludes nothing.
constexpr ppc_cpu_t PPC = PPC_OPCODE_PPC;
// For the PowerPC names of instructions that are old enough to have a POWER name too. Such a pair
// of rows has one word and one mask, with PPCCOM on the first and PWRCOM on the second, so the
// dialect decides which name is used: lwz or l, for example.
constexpr ppc_cpu_t PPCCOM = PPC_OPCODE_PPC | PPC_OPCODE_COMMON;
// Used for mtsrin and mfsrin, the indirect segment-register moves of 32-bit processors.
constexpr ppc_cpu_t PPC32 = PPC_OPCODE_PPC | PPC_OPCODE_32;
// For the doubleword instructions. The set contains the general PowerPC bit as well as the 64-bit
// one, so the test that selects rows has to look at the word size separately if it wants to tell
// 32-bit from 64-bit processors.
constexpr ppc_cpu_t PPC64 = PPC_OPCODE_PPC | PPC_OPCODE_64;
// Used alone for instructions that the 601 rows do not share, such as rfsvc, clf and svcla.
constexpr ppc_cpu_t POWER = PPC_OPCODE_POWER;
// For the additions of POWER2: the quad floating-point loads and stores and the conversions fcir
// and fcirz, whose words equal fctiw and fctiwz.
constexpr ppc_cpu_t POWER2 = PPC_OPCODE_POWER2;
// The POWER instructions that the 601 carried over, among them the shifts through MQ, doz, abs and
// the old divide.
constexpr ppc_cpu_t M601 = PPC_OPCODE_POWER | PPC_OPCODE_601;
// The counterpart of PPCCOM for the POWER names. It includes the 601, so the old spellings are
// accepted there too.
constexpr ppc_cpu_t PWRCOM = M601 | PPC_OPCODE_COMMON;
// For instructions with one name in both architectures, such as and, lbz or b, so that a single
// row is enough.
constexpr ppc_cpu_t COM = PPC | POWER | PPC_OPCODE_COMMON;
// For mtsr and mfsr, which keep their name from POWER but belong to the 32-bit processors.
constexpr ppc_cpu_t COM32 = COM | PPC_OPCODE_32;
// The same mnemonic may stand for different registers in this dialect and in Book E: mfpid reads
// register 945 here and 48 there, through two rows with one name.
constexpr ppc_cpu_t PPC403 = PPC_OPCODE_403;
// Has registers of its own next to those of the 403, for example mfdvc1 at 950, and takes part in
// the SPRG4 to SPRG7 rules.
constexpr ppc_cpu_t PPC405 = PPC_OPCODE_405;
// Shares the user-defined instructions 0 to 7 with the 405 and has 8 to 15 for itself.
constexpr ppc_cpu_t PPC440 = PPC_OPCODE_440;
// Occurs in the fifth column too: attn, lq and the optional form of sync are passed over for it,
// and it has its own copies of the fctid, fctidz and fcfid rows because it lacks the rest of the
// 64-bit set.
constexpr ppc_cpu_t PPC476 = PPC_OPCODE_476;
// Drives several replacements: msync in place of sync with an operand, mbar beside eieio, and the
// time base read through mfspr.
constexpr ppc_cpu_t BOOKE = PPC_OPCODE_BOOKE;
// The mftb instruction with extended opcode 371. Book E has a row of the same name that is an
// mfspr instead.
constexpr ppc_cpu_t CLASSIC = PPC_OPCODE_CLASSIC;
// Shares primary opcode 4 with SPE, the embedded floating point, the multiply-accumulate unit and
// the paired singles. Their words overlap: VX(4, 512) is vaddubs here and evaddw for SPE, so only
// the dialect can say which one is meant.
constexpr ppc_cpu_t ALTIVEC = PPC_OPCODE_ALTIVEC;
// The rows of primary opcode 60 with this dialect come before psq_st and stfq, which claim the
// whole opcode with OP_MASK.
constexpr ppc_cpu_t VSX = PPC_OPCODE_VSX;
// Also selects the moves to and from spefscr, which has to do with the same unit.
constexpr ppc_cpu_t SPE = PPC_OPCODE_SPE;
// Kept apart from SPE so that the scalar instructions can be enabled without the vector ones. Its
// opcodes 704 to 766 overlap AltiVec ones: 708 is both efsabs and vsr.
constexpr ppc_cpu_t EFS = PPC_OPCODE_EFS;
// Covers isel and the three names with a fixed condition, isellt, iselgt and iseleq, whose rows
// have to precede the general one.
constexpr ppc_cpu_t ISEL = PPC_OPCODE_ISEL;
// For the two special registers bbear and bbtar at 513 and 514.
constexpr ppc_cpu_t BRLOCK = PPC_OPCODE_BRLOCK;
// For mfpmr and mtpmr, which take a register number in the swapped SPR layout.
constexpr ppc_cpu_t PMR = PPC_OPCODE_PMR;
// For the cache-locking operations. icbtls has the extended opcode 486, which is dcread in the 403
// and 440 rows, so again the dialect separates them.
constexpr ppc_cpu_t CHLK = PPC_OPCODE_CACHELCK;
// For the return from a machine-check interrupt and the registers mcsrr0, mcsrr1, mcsr and mcar
// that go with it.
constexpr ppc_cpu_t RFMCI = PPC_OPCODE_RFMCI;
// Steers the branch hints. Where the meaning of BO differs there are two rows with one name: the
// first excludes POWER4 in its fifth column, the second requires it in its fourth.
constexpr ppc_cpu_t POWER4 = PPC_OPCODE_POWER4;
// Brings the rounding instructions frin, friz, frip and frim, popcntb, and fre and frsqrtes in
// their first form without L.
constexpr ppc_cpu_t POWER5 = PPC_OPCODE_POWER5;
// Besides new instructions it replaces mtfsfi and mtfsf by versions with more operands; the older
// rows name POWER6 in the fifth column.
constexpr ppc_cpu_t POWER6 = PPC_OPCODE_POWER6;
// Does the same for fre, fres, frsqrte and frsqrtes, which gain an L operand, and for mftb, which
// is read through mfspr here.
constexpr ppc_cpu_t POWER7 = PPC_OPCODE_POWER7;
// Its vector loads lvlxl and lvrxl use the extended opcodes 775 and 807, which are stvepxl and
// stvepx for the e500mc and A2. The rows can stand in either order as long as the dialects do not
// overlap.
constexpr ppc_cpu_t CELL = PPC_OPCODE_CELL;
// The paired singles occupy large parts of primary opcode 4 and the whole of 56, 57, 60 and 61, so
// they collide with several other units and depend on being selected explicitly.
constexpr ppc_cpu_t PPCPS = PPC_OPCODE_PPCPS;
// For tlbld and tlbli and the classic numbers of SPRG4 to SPRG7. tlbld has the extended opcode
// 978, the one of tlbwe.
constexpr ppc_cpu_t E300 = PPC_OPCODE_E300;
// Has the external-PID accesses and the message instructions in common with the A2, and the
// decorated storage rows for itself.
constexpr ppc_cpu_t E500MC = PPC_OPCODE_E500MC;
// Adds the ERAT instructions. Where it shares dci and ici with the e500mc, those words are dccci
// and iccci for the 403 family.
constexpr ppc_cpu_t A2 = PPC_OPCODE_A2;
// Joins the 403 and 440 for the cache reads and the multiply-accumulate set.
constexpr ppc_cpu_t TITAN = PPC_OPCODE_TITAN;
// The multiply-accumulate unit of the 405 and 440.
constexpr ppc_cpu_t MULHW = PPC405 | PPC440 | TITAN;

}  // namespace

// The instructions, sorted by primary opcode.  Within one primary opcode a
// row that fixes more bits comes before the row it specialises, and the
// first row that fits a word wins.
const struct powerpc_opcode powerpc_opcodes[] = {
    // Attention (POWER4 and A2).
    {"attn", X(0, 256), X_MASK, POWER4 | A2, PPC476, {}},

    // Trap doubleword immediate.
    {"tdlgti", OPTO(2, TOLGT), OPTO_MASK, PPC64, PPCNONE, {RA, SI}},
    {"tdllti", OPTO(2, TOLLT), OPTO_MASK, PPC64, PPCNONE, {RA, SI}},
    {"tdeqi", OPTO(2, TOEQ), OPTO_MASK, PPC64, PPCNONE, {RA, SI}},
    {"tdlgei", OPTO(2, TOLGE), OPTO_MASK, PPC64, PPCNONE, {RA, SI}},
    {"tdlnli", OPTO(2, TOLNL), OPTO_MASK, PPC64, PPCNONE, {RA, SI}},
    {"tdllei", OPTO(2, TOLLE), OPTO_MASK, PPC64, PPCNONE, {RA, SI}},
    {"tdlngi", OPTO(2, TOLNG), OPTO_MASK, PPC64, PPCNONE, {RA, SI}},
    {"tdgti", OPTO(2, TOGT), OPTO_MASK, PPC64, PPCNONE, {RA, SI}},
    {"tdgei", OPTO(2, TOGE), OPTO_MASK, PPC64, PPCNONE, {RA, SI}},
    {"tdnli", OPTO(2, TONL), OPTO_MASK, PPC64, PPCNONE, {RA, SI}},
    {"tdlti", OPTO(2, TOLT), OPTO_MASK, PPC64, PPCNONE, {RA, SI}},
    {"tdlei", OPTO(2, TOLE), OPTO_MASK, PPC64, PPCNONE, {RA, SI}},
    {"tdngi", OPTO(2, TONG), OPTO_MASK, PPC64, PPCNONE, {RA, SI}},
    {"tdnei", OPTO(2, TONE), OPTO_MASK, PPC64, PPCNONE, {RA, SI}},
    {"tdi", OP(2), OP_MASK, PPC64, PPCNONE, {TO, RA, SI}},

    // Trap word immediate, with the POWER names.
    {"twlgti", OPTO(3, TOLGT), OPTO_MASK, PPCCOM, PPCNONE, {RA, SI}},
    {"tlgti", OPTO(3, TOLGT), OPTO_MASK, PWRCOM, PPCNONE, {RA, SI}},
    {"twllti", OPTO(3, TOLLT), OPTO_MASK, PPCCOM, PPCNONE, {RA, SI}},
    {"tllti", OPTO(3, TOLLT), OPTO_MASK, PWRCOM, PPCNONE, {RA, SI}},
    {"tweqi", OPTO(3, TOEQ), OPTO_MASK, PPCCOM, PPCNONE, {RA, SI}},
    {"teqi", OPTO(3, TOEQ), OPTO_MASK, PWRCOM, PPCNONE, {RA, SI}},
    {"twlgei", OPTO(3, TOLGE), OPTO_MASK, PPCCOM, PPCNONE, {RA, SI}},
    {"tlgei", OPTO(3, TOLGE), OPTO_MASK, PWRCOM, PPCNONE, {RA, SI}},
    {"twlnli", OPTO(3, TOLNL), OPTO_MASK, PPCCOM, PPCNONE, {RA, SI}},
    {"tlnli", OPTO(3, TOLNL), OPTO_MASK, PWRCOM, PPCNONE, {RA, SI}},
    {"twllei", OPTO(3, TOLLE), OPTO_MASK, PPCCOM, PPCNONE, {RA, SI}},
    {"tllei", OPTO(3, TOLLE), OPTO_MASK, PWRCOM, PPCNONE, {RA, SI}},
    {"twlngi", OPTO(3, TOLNG), OPTO_MASK, PPCCOM, PPCNONE, {RA, SI}},
    {"tlngi", OPTO(3, TOLNG), OPTO_MASK, PWRCOM, PPCNONE, {RA, SI}},
    {"twgti", OPTO(3, TOGT), OPTO_MASK, PPCCOM, PPCNONE, {RA, SI}},
    {"tgti", OPTO(3, TOGT), OPTO_MASK, PWRCOM, PPCNONE, {RA, SI}},
    {"twgei", OPTO(3, TOGE), OPTO_MASK, PPCCOM, PPCNONE, {RA, SI}},
    {"tgei", OPTO(3, TOGE), OPTO_MASK, PWRCOM, PPCNONE, {RA, SI}},
    {"twnli", OPTO(3, TONL), OPTO_MASK, PPCCOM, PPCNONE, {RA, SI}},
    {"tnli", OPTO(3, TONL), OPTO_MASK, PWRCOM, PPCNONE, {RA, SI}},
    {"twlti", OPTO(3, TOLT), OPTO_MASK, PPCCOM, PPCNONE, {RA, SI}},
    {"tlti", OPTO(3, TOLT), OPTO_MASK, PWRCOM, PPCNONE, {RA, SI}},
    {"twlei", OPTO(3, TOLE), OPTO_MASK, PPCCOM, PPCNONE, {RA, SI}},
    {"tlei", OPTO(3, TOLE), OPTO_MASK, PWRCOM, PPCNONE, {RA, SI}},
    {"twngi", OPTO(3, TONG), OPTO_MASK, PPCCOM, PPCNONE, {RA, SI}},
    {"tngi", OPTO(3, TONG), OPTO_MASK, PWRCOM, PPCNONE, {RA, SI}},
    {"twnei", OPTO(3, TONE), OPTO_MASK, PPCCOM, PPCNONE, {RA, SI}},
    {"tnei", OPTO(3, TONE), OPTO_MASK, PWRCOM, PPCNONE, {RA, SI}},
    {"twi", OP(3), OP_MASK, PPCCOM, PPCNONE, {TO, RA, SI}},
    {"ti", OP(3), OP_MASK, PWRCOM, PPCNONE, {TO, RA, SI}},

    // Paired single (750CL): the forms that fix every extended-opcode bit.
    {"ps_cmpu0", X(4, 0), XBF_MASK, PPCPS, PPCNONE, {BF, FRA, FRB}},
    {"ps_cmpo0", X(4, 32), XBF_MASK, PPCPS, PPCNONE, {BF, FRA, FRB}},
    {"ps_cmpu1", X(4, 64), XBF_MASK, PPCPS, PPCNONE, {BF, FRA, FRB}},
    {"ps_cmpo1", X(4, 96), XBF_MASK, PPCPS, PPCNONE, {BF, FRA, FRB}},
    {"ps_neg", XRC(4, 40, 0), XRA_MASK, PPCPS, PPCNONE, {FRT, FRB}},
    {"ps_neg.", XRC(4, 40, 1), XRA_MASK, PPCPS, PPCNONE, {FRT, FRB}},
    {"ps_mr", XRC(4, 72, 0), XRA_MASK, PPCPS, PPCNONE, {FRT, FRB}},
    {"ps_mr.", XRC(4, 72, 1), XRA_MASK, PPCPS, PPCNONE, {FRT, FRB}},
    {"ps_nabs", XRC(4, 136, 0), XRA_MASK, PPCPS, PPCNONE, {FRT, FRB}},
    {"ps_nabs.", XRC(4, 136, 1), XRA_MASK, PPCPS, PPCNONE, {FRT, FRB}},
    {"ps_abs", XRC(4, 264, 0), XRA_MASK, PPCPS, PPCNONE, {FRT, FRB}},
    {"ps_abs.", XRC(4, 264, 1), XRA_MASK, PPCPS, PPCNONE, {FRT, FRB}},
    {"ps_merge00", XRC(4, 528, 0), X_MASK, PPCPS, PPCNONE, {FRT, FRA, FRB}},
    {"ps_merge00.", XRC(4, 528, 1), X_MASK, PPCPS, PPCNONE, {FRT, FRA, FRB}},
    {"ps_merge01", XRC(4, 560, 0), X_MASK, PPCPS, PPCNONE, {FRT, FRA, FRB}},
    {"ps_merge01.", XRC(4, 560, 1), X_MASK, PPCPS, PPCNONE, {FRT, FRA, FRB}},
    {"ps_merge10", XRC(4, 592, 0), X_MASK, PPCPS, PPCNONE, {FRT, FRA, FRB}},
    {"ps_merge10.", XRC(4, 592, 1), X_MASK, PPCPS, PPCNONE, {FRT, FRA, FRB}},
    {"ps_merge11", XRC(4, 624, 0), X_MASK, PPCPS, PPCNONE, {FRT, FRA, FRB}},
    {"ps_merge11.", XRC(4, 624, 1), X_MASK, PPCPS, PPCNONE, {FRT, FRA, FRB}},
    {"dcbz_l", X(4, 1014), XRT_MASK, PPCPS, PPCNONE, {RA, RB}},
    {"ps_div", A(4, 18, 0), AFRC_MASK, PPCPS, PPCNONE, {FRT, FRA, FRB}},
    {"ps_div.", A(4, 18, 1), AFRC_MASK, PPCPS, PPCNONE, {FRT, FRA, FRB}},
    {"ps_sub", A(4, 20, 0), AFRC_MASK, PPCPS, PPCNONE, {FRT, FRA, FRB}},
    {"ps_sub.", A(4, 20, 1), AFRC_MASK, PPCPS, PPCNONE, {FRT, FRA, FRB}},
    {"ps_add", A(4, 21, 0), AFRC_MASK, PPCPS, PPCNONE, {FRT, FRA, FRB}},
    {"ps_add.", A(4, 21, 1), AFRC_MASK, PPCPS, PPCNONE, {FRT, FRA, FRB}},
    {"ps_res", A(4, 24, 0), AFRAFRC_MASK, PPCPS, PPCNONE, {FRT, FRB}},
    {"ps_res.", A(4, 24, 1), AFRAFRC_MASK, PPCPS, PPCNONE, {FRT, FRB}},
    {"ps_rsqrte", A(4, 26, 0), AFRAFRC_MASK, PPCPS, PPCNONE, {FRT, FRB}},
    {"ps_rsqrte.", A(4, 26, 1), AFRAFRC_MASK, PPCPS, PPCNONE, {FRT, FRB}},

    // AltiVec.
    {"vaddubm", VX(4, 0), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vmaxub", VX(4, 2), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vrlb", VX(4, 4), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcmpequb", VXR(4, 6, 0), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vmuloub", VX(4, 8), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vaddfp", VX(4, 10), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vmrghb", VX(4, 12), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vpkuhum", VX(4, 14), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vadduhm", VX(4, 64), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vmaxuh", VX(4, 66), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vrlh", VX(4, 68), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcmpequh", VXR(4, 70, 0), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vmulouh", VX(4, 72), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vsubfp", VX(4, 74), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vmrghh", VX(4, 76), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vpkuwum", VX(4, 78), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vadduwm", VX(4, 128), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vmaxuw", VX(4, 130), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vrlw", VX(4, 132), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcmpequw", VXR(4, 134, 0), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vmrghw", VX(4, 140), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vpkuhus", VX(4, 142), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcmpeqfp", VXR(4, 198, 0), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vpkuwus", VX(4, 206), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vmaxsb", VX(4, 258), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vslb", VX(4, 260), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vmulosb", VX(4, 264), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vrefp", VX(4, 266), VXVA_MASK, ALTIVEC, PPCNONE, {VD, VB}},
    {"vmrglb", VX(4, 268), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vpkshus", VX(4, 270), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vmaxsh", VX(4, 322), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vslh", VX(4, 324), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vmulosh", VX(4, 328), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vrsqrtefp", VX(4, 330), VXVA_MASK, ALTIVEC, PPCNONE, {VD, VB}},
    {"vmrglh", VX(4, 332), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vpkswus", VX(4, 334), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vaddcuw", VX(4, 384), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vmaxsw", VX(4, 386), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vslw", VX(4, 388), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vexptefp", VX(4, 394), VXVA_MASK, ALTIVEC, PPCNONE, {VD, VB}},
    {"vmrglw", VX(4, 396), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vpkshss", VX(4, 398), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vsl", VX(4, 452), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcmpgefp", VXR(4, 454, 0), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vlogefp", VX(4, 458), VXVA_MASK, ALTIVEC, PPCNONE, {VD, VB}},
    {"vpkswss", VX(4, 462), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vaddubs", VX(4, 512), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vminub", VX(4, 514), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vsrb", VX(4, 516), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcmpgtub", VXR(4, 518, 0), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vmuleub", VX(4, 520), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vrfin", VX(4, 522), VXVA_MASK, ALTIVEC, PPCNONE, {VD, VB}},
    {"vspltb", VX(4, 524), VX_MASK, ALTIVEC, PPCNONE, {VD, VB, UIMM}},
    {"vupkhsb", VX(4, 526), VXVA_MASK, ALTIVEC, PPCNONE, {VD, VB}},
    {"vadduhs", VX(4, 576), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vminuh", VX(4, 578), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vsrh", VX(4, 580), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcmpgtuh", VXR(4, 582, 0), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vmuleuh", VX(4, 584), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vrfiz", VX(4, 586), VXVA_MASK, ALTIVEC, PPCNONE, {VD, VB}},
    {"vsplth", VX(4, 588), VX_MASK, ALTIVEC, PPCNONE, {VD, VB, UIMM}},
    {"vupkhsh", VX(4, 590), VXVA_MASK, ALTIVEC, PPCNONE, {VD, VB}},
    {"vadduws", VX(4, 640), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vminuw", VX(4, 642), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vsrw", VX(4, 644), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcmpgtuw", VXR(4, 646, 0), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vrfip", VX(4, 650), VXVA_MASK, ALTIVEC, PPCNONE, {VD, VB}},
    {"vspltw", VX(4, 652), VX_MASK, ALTIVEC, PPCNONE, {VD, VB, UIMM}},
    {"vupklsb", VX(4, 654), VXVA_MASK, ALTIVEC, PPCNONE, {VD, VB}},
    {"vsr", VX(4, 708), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcmpgtfp", VXR(4, 710, 0), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vrfim", VX(4, 714), VXVA_MASK, ALTIVEC, PPCNONE, {VD, VB}},
    {"vupklsh", VX(4, 718), VXVA_MASK, ALTIVEC, PPCNONE, {VD, VB}},
    {"vaddsbs", VX(4, 768), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vminsb", VX(4, 770), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vsrab", VX(4, 772), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcmpgtsb", VXR(4, 774, 0), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vmulesb", VX(4, 776), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcfux", VX(4, 778), VX_MASK, ALTIVEC, PPCNONE, {VD, VB, UIMM}},
    {"vspltisb", VX(4, 780), VXVB_MASK, ALTIVEC, PPCNONE, {VD, SIMM}},
    {"vpkpx", VX(4, 782), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vaddshs", VX(4, 832), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vminsh", VX(4, 834), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vsrah", VX(4, 836), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcmpgtsh", VXR(4, 838, 0), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vmulesh", VX(4, 840), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcfsx", VX(4, 842), VX_MASK, ALTIVEC, PPCNONE, {VD, VB, UIMM}},
    {"vspltish", VX(4, 844), VXVB_MASK, ALTIVEC, PPCNONE, {VD, SIMM}},
    {"vupkhpx", VX(4, 846), VXVA_MASK, ALTIVEC, PPCNONE, {VD, VB}},
    {"vaddsws", VX(4, 896), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vminsw", VX(4, 898), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vsraw", VX(4, 900), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcmpgtsw", VXR(4, 902, 0), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vctuxs", VX(4, 906), VX_MASK, ALTIVEC, PPCNONE, {VD, VB, UIMM}},
    {"vspltisw", VX(4, 908), VXVB_MASK, ALTIVEC, PPCNONE, {VD, SIMM}},
    {"vcmpbfp", VXR(4, 966, 0), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vctsxs", VX(4, 970), VX_MASK, ALTIVEC, PPCNONE, {VD, VB, UIMM}},
    {"vupklpx", VX(4, 974), VXVA_MASK, ALTIVEC, PPCNONE, {VD, VB}},
    {"vsububm", VX(4, 1024), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vavgub", VX(4, 1026), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vand", VX(4, 1028), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcmpequb.", VXR(4, 6, 1), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vmaxfp", VX(4, 1034), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vslo", VX(4, 1036), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vsubuhm", VX(4, 1088), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vavguh", VX(4, 1090), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vandc", VX(4, 1092), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcmpequh.", VXR(4, 70, 1), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vminfp", VX(4, 1098), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vsro", VX(4, 1100), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vsubuwm", VX(4, 1152), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vavguw", VX(4, 1154), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vor", VX(4, 1156), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcmpequw.", VXR(4, 134, 1), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vxor", VX(4, 1220), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcmpeqfp.", VXR(4, 198, 1), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vavgsb", VX(4, 1282), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vnor", VX(4, 1284), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vavgsh", VX(4, 1346), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vsubcuw", VX(4, 1408), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vavgsw", VX(4, 1410), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcmpgefp.", VXR(4, 454, 1), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vsububs", VX(4, 1536), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"mfvscr", VX(4, 1540), VXVAVB_MASK, ALTIVEC, PPCNONE, {VD}},
    {"vcmpgtub.", VXR(4, 518, 1), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vsum4ubs", VX(4, 1544), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vsubuhs", VX(4, 1600), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"mtvscr", VX(4, 1604), VXVDVA_MASK, ALTIVEC, PPCNONE, {VB}},
    {"vcmpgtuh.", VXR(4, 582, 1), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vsum4shs", VX(4, 1608), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vsubuws", VX(4, 1664), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcmpgtuw.", VXR(4, 646, 1), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vsum2sws", VX(4, 1672), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcmpgtfp.", VXR(4, 710, 1), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vsubsbs", VX(4, 1792), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcmpgtsb.", VXR(4, 774, 1), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vsum4sbs", VX(4, 1800), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vsubshs", VX(4, 1856), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcmpgtsh.", VXR(4, 838, 1), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vsubsws", VX(4, 1920), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcmpgtsw.", VXR(4, 902, 1), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vsumsws", VX(4, 1928), VX_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},
    {"vcmpbfp.", VXR(4, 966, 1), VXR_MASK, ALTIVEC, PPCNONE, {VD, VA, VB}},

    // Signal-processing engine vector instructions.
    {"evaddw", VX(4, 512), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evaddiw", VX(4, 514), VX_MASK, SPE, PPCNONE, {RT, RB, UIMM}},
    {"evsubfw", VX(4, 516), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evsubw", VX(4, 516), VX_MASK, SPE, PPCNONE, {RT, RB, RA}},
    {"evsubifw", VX(4, 518), VX_MASK, SPE, PPCNONE, {RT, UIMM, RB}},
    {"evsubiw", VX(4, 518), VX_MASK, SPE, PPCNONE, {RT, RB, UIMM}},
    {"evabs", VX(4, 520), VXVB_MASK, SPE, PPCNONE, {RT, RA}},
    {"evneg", VX(4, 521), VXVB_MASK, SPE, PPCNONE, {RT, RA}},
    {"evextsb", VX(4, 522), VXVB_MASK, SPE, PPCNONE, {RT, RA}},
    {"evextsh", VX(4, 523), VXVB_MASK, SPE, PPCNONE, {RT, RA}},
    {"evrndw", VX(4, 524), VXVB_MASK, SPE, PPCNONE, {RT, RA}},
    {"evcntlzw", VX(4, 525), VXVB_MASK, SPE, PPCNONE, {RT, RA}},
    {"evcntlsw", VX(4, 526), VXVB_MASK, SPE, PPCNONE, {RT, RA}},
    {"brinc", VX(4, 527), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evand", VX(4, 529), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evandc", VX(4, 530), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evxor", VX(4, 534), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmr", VX(4, 535), VX_MASK, SPE, PPCNONE, {RT, RA, BBA}},
    {"evor", VX(4, 535), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evnot", VX(4, 536), VX_MASK, SPE, PPCNONE, {RT, RA, BBA}},
    {"evnor", VX(4, 536), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"eveqv", VX(4, 537), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evorc", VX(4, 539), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evnand", VX(4, 542), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evsrwu", VX(4, 544), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evsrws", VX(4, 545), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evsrwiu", VX(4, 546), VX_MASK, SPE, PPCNONE, {RT, RA, SH}},
    {"evsrwis", VX(4, 547), VX_MASK, SPE, PPCNONE, {RT, RA, SH}},
    {"evslw", VX(4, 548), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evslwi", VX(4, 550), VX_MASK, SPE, PPCNONE, {RT, RA, SH}},
    {"evrlw", VX(4, 552), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evsplati", VX(4, 553), VXVB_MASK, SPE, PPCNONE, {RT, SIMM}},
    {"evrlwi", VX(4, 554), VX_MASK, SPE, PPCNONE, {RT, RA, SH}},
    {"evsplatfi", VX(4, 555), VXVB_MASK, SPE, PPCNONE, {RT, SIMM}},
    {"evmergehi", VX(4, 556), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmergelo", VX(4, 557), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmergehilo", VX(4, 558), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmergelohi", VX(4, 559), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evcmpgtu", VX(4, 560), VXBF_MASK, SPE, PPCNONE, {BF, RA, RB}},
    {"evcmpgts", VX(4, 561), VXBF_MASK, SPE, PPCNONE, {BF, RA, RB}},
    {"evcmpltu", VX(4, 562), VXBF_MASK, SPE, PPCNONE, {BF, RA, RB}},
    {"evcmplts", VX(4, 563), VXBF_MASK, SPE, PPCNONE, {BF, RA, RB}},
    {"evcmpeq", VX(4, 564), VXBF_MASK, SPE, PPCNONE, {BF, RA, RB}},
    {"evsel", EVSEL(4, 79), EVSEL_MASK, SPE, PPCNONE, {RT, RA, RB, CRFS}},
    {"evfsadd", VX(4, 640), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evfssub", VX(4, 641), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evfsabs", VX(4, 644), VXVB_MASK, SPE, PPCNONE, {RT, RA}},
    {"evfsnabs", VX(4, 645), VXVB_MASK, SPE, PPCNONE, {RT, RA}},
    {"evfsneg", VX(4, 646), VXVB_MASK, SPE, PPCNONE, {RT, RA}},
    {"evfsmul", VX(4, 648), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evfsdiv", VX(4, 649), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evfscmpgt", VX(4, 652), VXBF_MASK, SPE, PPCNONE, {BF, RA, RB}},
    {"evfscmplt", VX(4, 653), VXBF_MASK, SPE, PPCNONE, {BF, RA, RB}},
    {"evfscmpeq", VX(4, 654), VXBF_MASK, SPE, PPCNONE, {BF, RA, RB}},
    {"evfscfui", VX(4, 656), VXVA_MASK, SPE, PPCNONE, {RT, RB}},
    {"evfscfsi", VX(4, 657), VXVA_MASK, SPE, PPCNONE, {RT, RB}},
    {"evfscfuf", VX(4, 658), VXVA_MASK, SPE, PPCNONE, {RT, RB}},
    {"evfscfsf", VX(4, 659), VXVA_MASK, SPE, PPCNONE, {RT, RB}},
    {"evfsctui", VX(4, 660), VXVA_MASK, SPE, PPCNONE, {RT, RB}},
    {"evfsctsi", VX(4, 661), VXVA_MASK, SPE, PPCNONE, {RT, RB}},
    {"evfsctuf", VX(4, 662), VXVA_MASK, SPE, PPCNONE, {RT, RB}},
    {"evfsctsf", VX(4, 663), VXVA_MASK, SPE, PPCNONE, {RT, RB}},
    {"evfsctuiz", VX(4, 664), VXVA_MASK, SPE, PPCNONE, {RT, RB}},
    {"evfsctsiz", VX(4, 666), VXVA_MASK, SPE, PPCNONE, {RT, RB}},
    {"evfststgt", VX(4, 668), VXBF_MASK, SPE, PPCNONE, {BF, RA, RB}},
    {"evfststlt", VX(4, 669), VXBF_MASK, SPE, PPCNONE, {BF, RA, RB}},
    {"evfststeq", VX(4, 670), VXBF_MASK, SPE, PPCNONE, {BF, RA, RB}},
    {"evlddx", VX(4, 768), VX_MASK, SPE, PPCNONE, {RT, RA0, RB}},
    {"evldd", VX(4, 769), VX_MASK, SPE, PPCNONE, {RT, EVUIMM_8, RA0}},
    {"evldwx", VX(4, 770), VX_MASK, SPE, PPCNONE, {RT, RA0, RB}},
    {"evldw", VX(4, 771), VX_MASK, SPE, PPCNONE, {RT, EVUIMM_8, RA0}},
    {"evldhx", VX(4, 772), VX_MASK, SPE, PPCNONE, {RT, RA0, RB}},
    {"evldh", VX(4, 773), VX_MASK, SPE, PPCNONE, {RT, EVUIMM_8, RA0}},
    {"evlhhesplatx", VX(4, 776), VX_MASK, SPE, PPCNONE, {RT, RA0, RB}},
    {"evlhhesplat", VX(4, 777), VX_MASK, SPE, PPCNONE, {RT, EVUIMM_2, RA0}},
    {"evlhhousplatx", VX(4, 780), VX_MASK, SPE, PPCNONE, {RT, RA0, RB}},
    {"evlhhousplat", VX(4, 781), VX_MASK, SPE, PPCNONE, {RT, EVUIMM_2, RA0}},
    {"evlhhossplatx", VX(4, 782), VX_MASK, SPE, PPCNONE, {RT, RA0, RB}},
    {"evlhhossplat", VX(4, 783), VX_MASK, SPE, PPCNONE, {RT, EVUIMM_2, RA0}},
    {"evlwhex", VX(4, 784), VX_MASK, SPE, PPCNONE, {RT, RA0, RB}},
    {"evlwhe", VX(4, 785), VX_MASK, SPE, PPCNONE, {RT, EVUIMM_4, RA0}},
    {"evlwhoux", VX(4, 788), VX_MASK, SPE, PPCNONE, {RT, RA0, RB}},
    {"evlwhou", VX(4, 789), VX_MASK, SPE, PPCNONE, {RT, EVUIMM_4, RA0}},
    {"evlwhosx", VX(4, 790), VX_MASK, SPE, PPCNONE, {RT, RA0, RB}},
    {"evlwhos", VX(4, 791), VX_MASK, SPE, PPCNONE, {RT, EVUIMM_4, RA0}},
    {"evlwwsplatx", VX(4, 792), VX_MASK, SPE, PPCNONE, {RT, RA0, RB}},
    {"evlwwsplat", VX(4, 793), VX_MASK, SPE, PPCNONE, {RT, EVUIMM_4, RA0}},
    {"evlwhsplatx", VX(4, 796), VX_MASK, SPE, PPCNONE, {RT, RA0, RB}},
    {"evlwhsplat", VX(4, 797), VX_MASK, SPE, PPCNONE, {RT, EVUIMM_4, RA0}},
    {"evstddx", VX(4, 800), VX_MASK, SPE, PPCNONE, {RT, RA0, RB}},
    {"evstdd", VX(4, 801), VX_MASK, SPE, PPCNONE, {RT, EVUIMM_8, RA0}},
    {"evstdwx", VX(4, 802), VX_MASK, SPE, PPCNONE, {RT, RA0, RB}},
    {"evstdw", VX(4, 803), VX_MASK, SPE, PPCNONE, {RT, EVUIMM_8, RA0}},
    {"evstdhx", VX(4, 804), VX_MASK, SPE, PPCNONE, {RT, RA0, RB}},
    {"evstdh", VX(4, 805), VX_MASK, SPE, PPCNONE, {RT, EVUIMM_8, RA0}},
    {"evstwhex", VX(4, 816), VX_MASK, SPE, PPCNONE, {RT, RA0, RB}},
    {"evstwhe", VX(4, 817), VX_MASK, SPE, PPCNONE, {RT, EVUIMM_4, RA0}},
    {"evstwhox", VX(4, 820), VX_MASK, SPE, PPCNONE, {RT, RA0, RB}},
    {"evstwho", VX(4, 821), VX_MASK, SPE, PPCNONE, {RT, EVUIMM_4, RA0}},
    {"evstwwex", VX(4, 824), VX_MASK, SPE, PPCNONE, {RT, RA0, RB}},
    {"evstwwe", VX(4, 825), VX_MASK, SPE, PPCNONE, {RT, EVUIMM_4, RA0}},
    {"evstwwox", VX(4, 828), VX_MASK, SPE, PPCNONE, {RT, RA0, RB}},
    {"evstwwo", VX(4, 829), VX_MASK, SPE, PPCNONE, {RT, EVUIMM_4, RA0}},
    {"evmhessf", VX(4, 1027), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhossf", VX(4, 1031), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmheumi", VX(4, 1032), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhesmi", VX(4, 1033), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhesmf", VX(4, 1035), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhoumi", VX(4, 1036), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhosmi", VX(4, 1037), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhosmf", VX(4, 1039), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhessfa", VX(4, 1059), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhossfa", VX(4, 1063), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmheumia", VX(4, 1064), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhesmia", VX(4, 1065), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhesmfa", VX(4, 1067), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhoumia", VX(4, 1068), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhosmia", VX(4, 1069), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhosmfa", VX(4, 1071), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwhssf", VX(4, 1095), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwlumi", VX(4, 1096), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwhumi", VX(4, 1100), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwhsmi", VX(4, 1101), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwhsmf", VX(4, 1103), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwssf", VX(4, 1107), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwumi", VX(4, 1112), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwsmi", VX(4, 1113), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwsmf", VX(4, 1115), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwhssfa", VX(4, 1127), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwlumia", VX(4, 1128), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwhumia", VX(4, 1132), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwhsmia", VX(4, 1133), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwhsmfa", VX(4, 1135), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwssfa", VX(4, 1139), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwumia", VX(4, 1144), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwsmia", VX(4, 1145), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwsmfa", VX(4, 1147), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evaddusiaaw", VX(4, 1216), VXVB_MASK, SPE, PPCNONE, {RT, RA}},
    {"evaddssiaaw", VX(4, 1217), VXVB_MASK, SPE, PPCNONE, {RT, RA}},
    {"evsubfusiaaw", VX(4, 1218), VXVB_MASK, SPE, PPCNONE, {RT, RA}},
    {"evsubfssiaaw", VX(4, 1219), VXVB_MASK, SPE, PPCNONE, {RT, RA}},
    {"evmra", VX(4, 1220), VXVB_MASK, SPE, PPCNONE, {RT, RA}},
    {"evdivws", VX(4, 1222), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evdivwu", VX(4, 1223), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evaddumiaaw", VX(4, 1224), VXVB_MASK, SPE, PPCNONE, {RT, RA}},
    {"evaddsmiaaw", VX(4, 1225), VXVB_MASK, SPE, PPCNONE, {RT, RA}},
    {"evsubfumiaaw", VX(4, 1226), VXVB_MASK, SPE, PPCNONE, {RT, RA}},
    {"evsubfsmiaaw", VX(4, 1227), VXVB_MASK, SPE, PPCNONE, {RT, RA}},
    {"evmheusiaaw", VX(4, 1280), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhessiaaw", VX(4, 1281), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhessfaaw", VX(4, 1283), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhousiaaw", VX(4, 1284), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhossiaaw", VX(4, 1285), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhossfaaw", VX(4, 1287), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmheumiaaw", VX(4, 1288), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhesmiaaw", VX(4, 1289), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhesmfaaw", VX(4, 1291), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhoumiaaw", VX(4, 1292), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhosmiaaw", VX(4, 1293), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhosmfaaw", VX(4, 1295), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhegumiaa", VX(4, 1320), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhegsmiaa", VX(4, 1321), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhegsmfaa", VX(4, 1323), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhogumiaa", VX(4, 1324), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhogsmiaa", VX(4, 1325), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhogsmfaa", VX(4, 1327), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwlusiaaw", VX(4, 1344), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwlssiaaw", VX(4, 1345), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwlumiaaw", VX(4, 1352), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwlsmiaaw", VX(4, 1353), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwssfaa", VX(4, 1363), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwumiaa", VX(4, 1368), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwsmiaa", VX(4, 1369), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwsmfaa", VX(4, 1371), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmheusianw", VX(4, 1408), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhessianw", VX(4, 1409), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhessfanw", VX(4, 1411), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhousianw", VX(4, 1412), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhossianw", VX(4, 1413), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhossfanw", VX(4, 1415), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmheumianw", VX(4, 1416), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhesmianw", VX(4, 1417), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhesmfanw", VX(4, 1419), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhoumianw", VX(4, 1420), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhosmianw", VX(4, 1421), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhosmfanw", VX(4, 1423), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhegumian", VX(4, 1448), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhegsmian", VX(4, 1449), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhegsmfan", VX(4, 1451), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhogumian", VX(4, 1452), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhogsmian", VX(4, 1453), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmhogsmfan", VX(4, 1455), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwlusianw", VX(4, 1472), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwlssianw", VX(4, 1473), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwlumianw", VX(4, 1480), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwlsmianw", VX(4, 1481), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwssfan", VX(4, 1491), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwumian", VX(4, 1496), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwsmian", VX(4, 1497), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},
    {"evmwsmfan", VX(4, 1499), VX_MASK, SPE, PPCNONE, {RT, RA, RB}},

    // Embedded scalar floating point.
    {"efsadd", VX(4, 704), VX_MASK, EFS, PPCNONE, {RT, RA, RB}},
    {"efssub", VX(4, 705), VX_MASK, EFS, PPCNONE, {RT, RA, RB}},
    {"efsabs", VX(4, 708), VXVB_MASK, EFS, PPCNONE, {RT, RA}},
    {"efsnabs", VX(4, 709), VXVB_MASK, EFS, PPCNONE, {RT, RA}},
    {"efsneg", VX(4, 710), VXVB_MASK, EFS, PPCNONE, {RT, RA}},
    {"efsmul", VX(4, 712), VX_MASK, EFS, PPCNONE, {RT, RA, RB}},
    {"efsdiv", VX(4, 713), VX_MASK, EFS, PPCNONE, {RT, RA, RB}},
    {"efscmpgt", VX(4, 716), VXBF_MASK, EFS, PPCNONE, {BF, RA, RB}},
    {"efscmplt", VX(4, 717), VXBF_MASK, EFS, PPCNONE, {BF, RA, RB}},
    {"efscmpeq", VX(4, 718), VXBF_MASK, EFS, PPCNONE, {BF, RA, RB}},
    {"efscfd", VX(4, 719), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efscfui", VX(4, 720), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efscfsi", VX(4, 721), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efscfuf", VX(4, 722), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efscfsf", VX(4, 723), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efsctui", VX(4, 724), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efsctsi", VX(4, 725), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efsctuf", VX(4, 726), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efsctsf", VX(4, 727), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efsctuiz", VX(4, 728), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efsctsiz", VX(4, 730), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efststgt", VX(4, 732), VXBF_MASK, EFS, PPCNONE, {BF, RA, RB}},
    {"efststlt", VX(4, 733), VXBF_MASK, EFS, PPCNONE, {BF, RA, RB}},
    {"efststeq", VX(4, 734), VXBF_MASK, EFS, PPCNONE, {BF, RA, RB}},
    {"efdadd", VX(4, 736), VX_MASK, EFS, PPCNONE, {RT, RA, RB}},
    {"efdsub", VX(4, 737), VX_MASK, EFS, PPCNONE, {RT, RA, RB}},
    {"efdcfuid", VX(4, 738), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efdcfsid", VX(4, 739), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efdabs", VX(4, 740), VXVB_MASK, EFS, PPCNONE, {RT, RA}},
    {"efdnabs", VX(4, 741), VXVB_MASK, EFS, PPCNONE, {RT, RA}},
    {"efdneg", VX(4, 742), VXVB_MASK, EFS, PPCNONE, {RT, RA}},
    {"efdmul", VX(4, 744), VX_MASK, EFS, PPCNONE, {RT, RA, RB}},
    {"efddiv", VX(4, 745), VX_MASK, EFS, PPCNONE, {RT, RA, RB}},
    {"efdctuidz", VX(4, 746), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efdctsidz", VX(4, 747), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efdcmpgt", VX(4, 748), VXBF_MASK, EFS, PPCNONE, {BF, RA, RB}},
    {"efdcmplt", VX(4, 749), VXBF_MASK, EFS, PPCNONE, {BF, RA, RB}},
    {"efdcmpeq", VX(4, 750), VXBF_MASK, EFS, PPCNONE, {BF, RA, RB}},
    {"efdcfs", VX(4, 751), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efdcfui", VX(4, 752), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efdcfsi", VX(4, 753), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efdcfuf", VX(4, 754), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efdcfsf", VX(4, 755), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efdctui", VX(4, 756), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efdctsi", VX(4, 757), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efdctuf", VX(4, 758), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efdctsf", VX(4, 759), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efdctuiz", VX(4, 760), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efdctsiz", VX(4, 762), VXVA_MASK, EFS, PPCNONE, {RT, RB}},
    {"efdtstgt", VX(4, 764), VXBF_MASK, EFS, PPCNONE, {BF, RA, RB}},
    {"efdtstlt", VX(4, 765), VXBF_MASK, EFS, PPCNONE, {BF, RA, RB}},
    {"efdtsteq", VX(4, 766), VXBF_MASK, EFS, PPCNONE, {BF, RA, RB}},

    // Multiply-accumulate and halfword multiply (405, 440, Titan).
    {"macchw", XO(4, 172, 0, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"macchw.", XO(4, 172, 0, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"macchwo", XO(4, 172, 1, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"macchwo.", XO(4, 172, 1, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"macchws", XO(4, 236, 0, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"macchws.", XO(4, 236, 0, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"macchwso", XO(4, 236, 1, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"macchwso.", XO(4, 236, 1, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"macchwsu", XO(4, 204, 0, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"macchwsu.", XO(4, 204, 0, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"macchwsuo", XO(4, 204, 1, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"macchwsuo.", XO(4, 204, 1, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"macchwu", XO(4, 140, 0, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"macchwu.", XO(4, 140, 0, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"macchwuo", XO(4, 140, 1, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"macchwuo.", XO(4, 140, 1, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"machhw", XO(4, 44, 0, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"machhw.", XO(4, 44, 0, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"machhwo", XO(4, 44, 1, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"machhwo.", XO(4, 44, 1, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"machhws", XO(4, 108, 0, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"machhws.", XO(4, 108, 0, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"machhwso", XO(4, 108, 1, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"machhwso.", XO(4, 108, 1, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"machhwsu", XO(4, 76, 0, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"machhwsu.", XO(4, 76, 0, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"machhwsuo", XO(4, 76, 1, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"machhwsuo.", XO(4, 76, 1, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"machhwu", XO(4, 12, 0, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"machhwu.", XO(4, 12, 0, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"machhwuo", XO(4, 12, 1, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"machhwuo.", XO(4, 12, 1, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"maclhw", XO(4, 428, 0, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"maclhw.", XO(4, 428, 0, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"maclhwo", XO(4, 428, 1, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"maclhwo.", XO(4, 428, 1, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"maclhws", XO(4, 492, 0, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"maclhws.", XO(4, 492, 0, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"maclhwso", XO(4, 492, 1, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"maclhwso.", XO(4, 492, 1, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"maclhwsu", XO(4, 460, 0, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"maclhwsu.", XO(4, 460, 0, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"maclhwsuo", XO(4, 460, 1, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"maclhwsuo.", XO(4, 460, 1, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"maclhwu", XO(4, 396, 0, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"maclhwu.", XO(4, 396, 0, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"maclhwuo", XO(4, 396, 1, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"maclhwuo.", XO(4, 396, 1, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"nmacchw", XO(4, 174, 0, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"nmacchw.", XO(4, 174, 0, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"nmacchwo", XO(4, 174, 1, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"nmacchwo.", XO(4, 174, 1, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"nmacchws", XO(4, 238, 0, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"nmacchws.", XO(4, 238, 0, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"nmacchwso", XO(4, 238, 1, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"nmacchwso.", XO(4, 238, 1, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"nmachhw", XO(4, 46, 0, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"nmachhw.", XO(4, 46, 0, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"nmachhwo", XO(4, 46, 1, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"nmachhwo.", XO(4, 46, 1, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"nmachhws", XO(4, 110, 0, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"nmachhws.", XO(4, 110, 0, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"nmachhwso", XO(4, 110, 1, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"nmachhwso.", XO(4, 110, 1, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"nmaclhw", XO(4, 430, 0, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"nmaclhw.", XO(4, 430, 0, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"nmaclhwo", XO(4, 430, 1, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"nmaclhwo.", XO(4, 430, 1, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"nmaclhws", XO(4, 494, 0, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"nmaclhws.", XO(4, 494, 0, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"nmaclhwso", XO(4, 494, 1, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"nmaclhwso.", XO(4, 494, 1, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"mulchw", XO(4, 168, 0, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"mulchw.", XO(4, 168, 0, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"mulchwu", XO(4, 136, 0, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"mulchwu.", XO(4, 136, 0, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"mulhhw", XO(4, 40, 0, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"mulhhw.", XO(4, 40, 0, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"mulhhwu", XO(4, 8, 0, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"mulhhwu.", XO(4, 8, 0, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"mullhw", XO(4, 424, 0, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"mullhw.", XO(4, 424, 0, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"mullhwu", XO(4, 392, 0, 0), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},
    {"mullhwu.", XO(4, 392, 0, 1), XO_MASK, MULHW, PPCNONE, {RT, RA, RB}},

    // Fast simplex link (405).
    {"get", APU(4, 19, 0), APU_RA_MASK, PPC405, PPCNONE, {RT, FSL}},
    {"cget", APU(4, 83, 0), APU_RA_MASK, PPC405, PPCNONE, {RT, FSL}},
    {"nget", APU(4, 147, 0), APU_RA_MASK, PPC405, PPCNONE, {RT, FSL}},
    {"ncget", APU(4, 211, 0), APU_RA_MASK, PPC405, PPCNONE, {RT, FSL}},
    {"put", APU(4, 25, 0), APU_RT_MASK, PPC405, PPCNONE, {RA, FSL}},
    {"cput", APU(4, 89, 0), APU_RT_MASK, PPC405, PPCNONE, {RA, FSL}},
    {"nput", APU(4, 153, 0), APU_RT_MASK, PPC405, PPCNONE, {RA, FSL}},
    {"ncput", APU(4, 217, 0), APU_RT_MASK, PPC405, PPCNONE, {RA, FSL}},

    // User-defined instructions of the auxiliary processor unit.
    {"udi0fcm.", APU(4, 515, 0), APU_MASK, PPC405 | PPC440, PPCNONE, {URT, URA, URB}},
    {"udi0fcm", APU(4, 514, 1), APU_MASK, PPC405 | PPC440, PPCNONE, {URT, URA, URB}},
    {"udi1fcm.", APU(4, 547, 0), APU_MASK, PPC405 | PPC440, PPCNONE, {URT, URA, URB}},
    {"udi1fcm", APU(4, 546, 1), APU_MASK, PPC405 | PPC440, PPCNONE, {URT, URA, URB}},
    {"udi2fcm.", APU(4, 579, 0), APU_MASK, PPC405 | PPC440, PPCNONE, {URT, URA, URB}},
    {"udi2fcm", APU(4, 578, 1), APU_MASK, PPC405 | PPC440, PPCNONE, {URT, URA, URB}},
    {"udi3fcm.", APU(4, 611, 0), APU_MASK, PPC405 | PPC440, PPCNONE, {URT, URA, URB}},
    {"udi3fcm", APU(4, 610, 1), APU_MASK, PPC405 | PPC440, PPCNONE, {URT, URA, URB}},
    {"udi4fcm.", APU(4, 643, 0), APU_MASK, PPC405 | PPC440, PPCNONE, {URT, URA, URB}},
    {"udi4fcm", APU(4, 642, 1), APU_MASK, PPC405 | PPC440, PPCNONE, {URT, URA, URB}},
    {"udi5fcm.", APU(4, 675, 0), APU_MASK, PPC405 | PPC440, PPCNONE, {URT, URA, URB}},
    {"udi5fcm", APU(4, 674, 1), APU_MASK, PPC405 | PPC440, PPCNONE, {URT, URA, URB}},
    {"udi6fcm.", APU(4, 707, 0), APU_MASK, PPC405 | PPC440, PPCNONE, {URT, URA, URB}},
    {"udi6fcm", APU(4, 706, 1), APU_MASK, PPC405 | PPC440, PPCNONE, {URT, URA, URB}},
    {"udi7fcm.", APU(4, 739, 0), APU_MASK, PPC405 | PPC440, PPCNONE, {URT, URA, URB}},
    {"udi7fcm", APU(4, 738, 1), APU_MASK, PPC405 | PPC440, PPCNONE, {URT, URA, URB}},
    {"udi8fcm.", APU(4, 771, 0), APU_MASK, PPC440, PPCNONE, {URT, URA, URB}},
    {"udi8fcm", APU(4, 770, 1), APU_MASK, PPC440, PPCNONE, {URT, URA, URB}},
    {"udi9fcm.", APU(4, 803, 0), APU_MASK, PPC440, PPCNONE, {URT, URA, URB}},
    {"udi9fcm", APU(4, 802, 1), APU_MASK, PPC440, PPCNONE, {URT, URA, URB}},
    {"udi10fcm.", APU(4, 835, 0), APU_MASK, PPC440, PPCNONE, {URT, URA, URB}},
    {"udi10fcm", APU(4, 834, 1), APU_MASK, PPC440, PPCNONE, {URT, URA, URB}},
    {"udi11fcm.", APU(4, 867, 0), APU_MASK, PPC440, PPCNONE, {URT, URA, URB}},
    {"udi11fcm", APU(4, 866, 1), APU_MASK, PPC440, PPCNONE, {URT, URA, URB}},
    {"udi12fcm.", APU(4, 899, 0), APU_MASK, PPC440, PPCNONE, {URT, URA, URB}},
    {"udi12fcm", APU(4, 898, 1), APU_MASK, PPC440, PPCNONE, {URT, URA, URB}},
    {"udi13fcm.", APU(4, 931, 0), APU_MASK, PPC440, PPCNONE, {URT, URA, URB}},
    {"udi13fcm", APU(4, 930, 1), APU_MASK, PPC440, PPCNONE, {URT, URA, URB}},
    {"udi14fcm.", APU(4, 963, 0), APU_MASK, PPC440, PPCNONE, {URT, URA, URB}},
    {"udi14fcm", APU(4, 962, 1), APU_MASK, PPC440, PPCNONE, {URT, URA, URB}},
    {"udi15fcm.", APU(4, 995, 0), APU_MASK, PPC440, PPCNONE, {URT, URA, URB}},
    {"udi15fcm", APU(4, 994, 1), APU_MASK, PPC440, PPCNONE, {URT, URA, URB}},

    // Paired single: indexed quantised loads and stores and the A-forms,
    // after every row of this primary opcode that fixes more bits.
    {"psq_lx", PSX(4, 6), PSX_MASK, PPCPS, PPCNONE, {FRT, RA0, RB, PSWM, PSQM}},
    {"psq_stx", PSX(4, 7), PSX_MASK, PPCPS, PPCNONE, {FRT, RA0, RB, PSWM, PSQM}},
    {"psq_lux", PSX(4, 38), PSX_MASK, PPCPS, PPCNONE, {FRT, RAS, RB, PSWM, PSQM}},
    {"psq_stux", PSX(4, 39), PSX_MASK, PPCPS, PPCNONE, {FRT, RAS, RB, PSWM, PSQM}},
    {"ps_sum0", A(4, 10, 0), A_MASK, PPCPS, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"ps_sum0.", A(4, 10, 1), A_MASK, PPCPS, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"ps_sum1", A(4, 11, 0), A_MASK, PPCPS, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"ps_sum1.", A(4, 11, 1), A_MASK, PPCPS, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"ps_muls0", A(4, 12, 0), AFRB_MASK, PPCPS, PPCNONE, {FRT, FRA, FRC}},
    {"ps_muls0.", A(4, 12, 1), AFRB_MASK, PPCPS, PPCNONE, {FRT, FRA, FRC}},
    {"ps_muls1", A(4, 13, 0), AFRB_MASK, PPCPS, PPCNONE, {FRT, FRA, FRC}},
    {"ps_muls1.", A(4, 13, 1), AFRB_MASK, PPCPS, PPCNONE, {FRT, FRA, FRC}},
    {"ps_madds0", A(4, 14, 0), A_MASK, PPCPS, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"ps_madds0.", A(4, 14, 1), A_MASK, PPCPS, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"ps_madds1", A(4, 15, 0), A_MASK, PPCPS, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"ps_madds1.", A(4, 15, 1), A_MASK, PPCPS, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"ps_sel", A(4, 23, 0), A_MASK, PPCPS, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"ps_sel.", A(4, 23, 1), A_MASK, PPCPS, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"ps_mul", A(4, 25, 0), AFRB_MASK, PPCPS, PPCNONE, {FRT, FRA, FRC}},
    {"ps_mul.", A(4, 25, 1), AFRB_MASK, PPCPS, PPCNONE, {FRT, FRA, FRC}},
    {"ps_msub", A(4, 28, 0), A_MASK, PPCPS, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"ps_msub.", A(4, 28, 1), A_MASK, PPCPS, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"ps_madd", A(4, 29, 0), A_MASK, PPCPS, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"ps_madd.", A(4, 29, 1), A_MASK, PPCPS, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"ps_nmsub", A(4, 30, 0), A_MASK, PPCPS, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"ps_nmsub.", A(4, 30, 1), A_MASK, PPCPS, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"ps_nmadd", A(4, 31, 0), A_MASK, PPCPS, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"ps_nmadd.", A(4, 31, 1), A_MASK, PPCPS, PPCNONE, {FRT, FRA, FRC, FRB}},

    // AltiVec VA-form, after every row that fixes more bits.
    {"vmhaddshs", VXA(4, 32), VXA_MASK, ALTIVEC, PPCNONE, {VD, VA, VB, VC}},
    {"vmhraddshs", VXA(4, 33), VXA_MASK, ALTIVEC, PPCNONE, {VD, VA, VB, VC}},
    {"vmladduhm", VXA(4, 34), VXA_MASK, ALTIVEC, PPCNONE, {VD, VA, VB, VC}},
    {"vmsumubm", VXA(4, 36), VXA_MASK, ALTIVEC, PPCNONE, {VD, VA, VB, VC}},
    {"vmsummbm", VXA(4, 37), VXA_MASK, ALTIVEC, PPCNONE, {VD, VA, VB, VC}},
    {"vmsumuhm", VXA(4, 38), VXA_MASK, ALTIVEC, PPCNONE, {VD, VA, VB, VC}},
    {"vmsumuhs", VXA(4, 39), VXA_MASK, ALTIVEC, PPCNONE, {VD, VA, VB, VC}},
    {"vmsumshm", VXA(4, 40), VXA_MASK, ALTIVEC, PPCNONE, {VD, VA, VB, VC}},
    {"vmsumshs", VXA(4, 41), VXA_MASK, ALTIVEC, PPCNONE, {VD, VA, VB, VC}},
    {"vsel", VXA(4, 42), VXA_MASK, ALTIVEC, PPCNONE, {VD, VA, VB, VC}},
    {"vperm", VXA(4, 43), VXA_MASK, ALTIVEC, PPCNONE, {VD, VA, VB, VC}},
    {"vsldoi", VXA(4, 44), VXA_MASK, ALTIVEC, PPCNONE, {VD, VA, VB, SHB}},
    {"vmaddfp", VXA(4, 46), VXA_MASK, ALTIVEC, PPCNONE, {VD, VA, VC, VB}},
    {"vnmsubfp", VXA(4, 47), VXA_MASK, ALTIVEC, PPCNONE, {VD, VA, VC, VB}},

    // Integer arithmetic and compare immediate.
    {"mulli", OP(7), OP_MASK, PPCCOM, PPCNONE, {RT, RA, SI}},
    {"muli", OP(7), OP_MASK, PWRCOM, PPCNONE, {RT, RA, SI}},
    {"subfic", OP(8), OP_MASK, PPCCOM, PPCNONE, {RT, RA, SI}},
    {"sfi", OP(8), OP_MASK, PWRCOM, PPCNONE, {RT, RA, SI}},
    {"dozi", OP(9), OP_MASK, M601, PPCNONE, {RT, RA, SI}},
    {"cmplwi", OPL(10, 0), OPL_MASK, PPCCOM, PPCNONE, {OBF, RA, UI}},
    {"cmpldi", OPL(10, 1), OPL_MASK, PPC64, PPCNONE, {OBF, RA, UI}},
    {"cmpli", OP(10), OP_MASK, PPC, PPCNONE, {BF, L, RA, UI}},
    {"cmpli", OP(10), OP_MASK, PWRCOM, PPCNONE, {BF, RA, UI}},
    {"cmpwi", OPL(11, 0), OPL_MASK, PPCCOM, PPCNONE, {OBF, RA, SI}},
    {"cmpdi", OPL(11, 1), OPL_MASK, PPC64, PPCNONE, {OBF, RA, SI}},
    {"cmpi", OP(11), OP_MASK, PPC, PPCNONE, {BF, L, RA, SI}},
    {"cmpi", OP(11), OP_MASK, PWRCOM, PPCNONE, {BF, RA, SI}},
    {"addic", OP(12), OP_MASK, PPCCOM, PPCNONE, {RT, RA, SI}},
    {"subic", OP(12), OP_MASK, PPCCOM, PPCNONE, {RT, RA, NSI}},
    {"ai", OP(12), OP_MASK, PWRCOM, PPCNONE, {RT, RA, SI}},
    {"addic.", OP(13), OP_MASK, PPCCOM, PPCNONE, {RT, RA, SI}},
    {"subic.", OP(13), OP_MASK, PPCCOM, PPCNONE, {RT, RA, NSI}},
    {"ai.", OP(13), OP_MASK, PWRCOM, PPCNONE, {RT, RA, SI}},
    {"li", OP(14), DRA_MASK, PPCCOM, PPCNONE, {RT, SI}},
    {"lil", OP(14), DRA_MASK, PWRCOM, PPCNONE, {RT, SI}},
    {"addi", OP(14), OP_MASK, PPCCOM, PPCNONE, {RT, RA0, SI}},
    {"cal", OP(14), OP_MASK, PWRCOM, PPCNONE, {RT, D, RA0}},
    {"subi", OP(14), OP_MASK, PPCCOM, PPCNONE, {RT, RA0, NSI}},
    {"la", OP(14), OP_MASK, PPCCOM, PPCNONE, {RT, D, RA0}},
    {"lis", OP(15), DRA_MASK, PPCCOM, PPCNONE, {RT, SISIGNOPT}},
    {"liu", OP(15), DRA_MASK, PWRCOM, PPCNONE, {RT, SISIGNOPT}},
    {"addis", OP(15), OP_MASK, PPCCOM, PPCNONE, {RT, RA0, SISIGNOPT}},
    {"cau", OP(15), OP_MASK, PWRCOM, PPCNONE, {RT, RA0, SISIGNOPT}},
    {"subis", OP(15), OP_MASK, PPCCOM, PPCNONE, {RT, RA0, NSI}},

    // Conditional branch, with the hint forms.  The CTR forms first, then the
    // condition forms, then bc itself.
    {"bdnz-", BBO(16, BODNZ, 0, 0), BBOATBI_MASK, PPCCOM, PPCNONE, {BDM}},
    {"bdnz+", BBO(16, BODNZ, 0, 0), BBOATBI_MASK, PPCCOM, PPCNONE, {BDP}},
    {"bdnz", BBO(16, BODNZ, 0, 0), BBOATBI_MASK, PPCCOM, PPCNONE, {BD}},
    {"bdn", BBO(16, BODNZ, 0, 0), BBOATBI_MASK, PWRCOM, PPCNONE, {BD}},
    {"bdnzl-", BBO(16, BODNZ, 0, 1), BBOATBI_MASK, PPCCOM, PPCNONE, {BDM}},
    {"bdnzl+", BBO(16, BODNZ, 0, 1), BBOATBI_MASK, PPCCOM, PPCNONE, {BDP}},
    {"bdnzl", BBO(16, BODNZ, 0, 1), BBOATBI_MASK, PPCCOM, PPCNONE, {BD}},
    {"bdnl", BBO(16, BODNZ, 0, 1), BBOATBI_MASK, PWRCOM, PPCNONE, {BD}},
    {"bdnza-", BBO(16, BODNZ, 1, 0), BBOATBI_MASK, PPCCOM, PPCNONE, {BDMA}},
    {"bdnza+", BBO(16, BODNZ, 1, 0), BBOATBI_MASK, PPCCOM, PPCNONE, {BDPA}},
    {"bdnza", BBO(16, BODNZ, 1, 0), BBOATBI_MASK, PPCCOM, PPCNONE, {BDA}},
    {"bdna", BBO(16, BODNZ, 1, 0), BBOATBI_MASK, PWRCOM, PPCNONE, {BDA}},
    {"bdnzla-", BBO(16, BODNZ, 1, 1), BBOATBI_MASK, PPCCOM, PPCNONE, {BDMA}},
    {"bdnzla+", BBO(16, BODNZ, 1, 1), BBOATBI_MASK, PPCCOM, PPCNONE, {BDPA}},
    {"bdnzla", BBO(16, BODNZ, 1, 1), BBOATBI_MASK, PPCCOM, PPCNONE, {BDA}},
    {"bdnla", BBO(16, BODNZ, 1, 1), BBOATBI_MASK, PWRCOM, PPCNONE, {BDA}},
    {"bdz-", BBO(16, BODZ, 0, 0), BBOATBI_MASK, PPCCOM, PPCNONE, {BDM}},
    {"bdz+", BBO(16, BODZ, 0, 0), BBOATBI_MASK, PPCCOM, PPCNONE, {BDP}},
    {"bdz", BBO(16, BODZ, 0, 0), BBOATBI_MASK, COM, PPCNONE, {BD}},
    {"bdzl-", BBO(16, BODZ, 0, 1), BBOATBI_MASK, PPCCOM, PPCNONE, {BDM}},
    {"bdzl+", BBO(16, BODZ, 0, 1), BBOATBI_MASK, PPCCOM, PPCNONE, {BDP}},
    {"bdzl", BBO(16, BODZ, 0, 1), BBOATBI_MASK, COM, PPCNONE, {BD}},
    {"bdza-", BBO(16, BODZ, 1, 0), BBOATBI_MASK, PPCCOM, PPCNONE, {BDMA}},
    {"bdza+", BBO(16, BODZ, 1, 0), BBOATBI_MASK, PPCCOM, PPCNONE, {BDPA}},
    {"bdza", BBO(16, BODZ, 1, 0), BBOATBI_MASK, COM, PPCNONE, {BDA}},
    {"bdzla-", BBO(16, BODZ, 1, 1), BBOATBI_MASK, PPCCOM, PPCNONE, {BDMA}},
    {"bdzla+", BBO(16, BODZ, 1, 1), BBOATBI_MASK, PPCCOM, PPCNONE, {BDPA}},
    {"bdzla", BBO(16, BODZ, 1, 1), BBOATBI_MASK, COM, PPCNONE, {BDA}},
    {"blt-", BBOCB(16, BOT, CBLT, 0, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDM}},
    {"blt+", BBOCB(16, BOT, CBLT, 0, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDP}},
    {"blt", BBOCB(16, BOT, CBLT, 0, 0), BBOATCB_MASK, COM, PPCNONE, {CR, BD}},
    {"bltl-", BBOCB(16, BOT, CBLT, 0, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDM}},
    {"bltl+", BBOCB(16, BOT, CBLT, 0, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDP}},
    {"bltl", BBOCB(16, BOT, CBLT, 0, 1), BBOATCB_MASK, COM, PPCNONE, {CR, BD}},
    {"blta-", BBOCB(16, BOT, CBLT, 1, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDMA}},
    {"blta+", BBOCB(16, BOT, CBLT, 1, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDPA}},
    {"blta", BBOCB(16, BOT, CBLT, 1, 0), BBOATCB_MASK, COM, PPCNONE, {CR, BDA}},
    {"bltla-", BBOCB(16, BOT, CBLT, 1, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDMA}},
    {"bltla+", BBOCB(16, BOT, CBLT, 1, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDPA}},
    {"bltla", BBOCB(16, BOT, CBLT, 1, 1), BBOATCB_MASK, COM, PPCNONE, {CR, BDA}},
    {"ble-", BBOCB(16, BOF, CBGT, 0, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDM}},
    {"ble+", BBOCB(16, BOF, CBGT, 0, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDP}},
    {"ble", BBOCB(16, BOF, CBGT, 0, 0), BBOATCB_MASK, COM, PPCNONE, {CR, BD}},
    {"blel-", BBOCB(16, BOF, CBGT, 0, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDM}},
    {"blel+", BBOCB(16, BOF, CBGT, 0, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDP}},
    {"blel", BBOCB(16, BOF, CBGT, 0, 1), BBOATCB_MASK, COM, PPCNONE, {CR, BD}},
    {"blea-", BBOCB(16, BOF, CBGT, 1, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDMA}},
    {"blea+", BBOCB(16, BOF, CBGT, 1, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDPA}},
    {"blea", BBOCB(16, BOF, CBGT, 1, 0), BBOATCB_MASK, COM, PPCNONE, {CR, BDA}},
    {"blela-", BBOCB(16, BOF, CBGT, 1, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDMA}},
    {"blela+", BBOCB(16, BOF, CBGT, 1, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDPA}},
    {"blela", BBOCB(16, BOF, CBGT, 1, 1), BBOATCB_MASK, COM, PPCNONE, {CR, BDA}},
    {"beq-", BBOCB(16, BOT, CBEQ, 0, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDM}},
    {"beq+", BBOCB(16, BOT, CBEQ, 0, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDP}},
    {"beq", BBOCB(16, BOT, CBEQ, 0, 0), BBOATCB_MASK, COM, PPCNONE, {CR, BD}},
    {"beql-", BBOCB(16, BOT, CBEQ, 0, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDM}},
    {"beql+", BBOCB(16, BOT, CBEQ, 0, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDP}},
    {"beql", BBOCB(16, BOT, CBEQ, 0, 1), BBOATCB_MASK, COM, PPCNONE, {CR, BD}},
    {"beqa-", BBOCB(16, BOT, CBEQ, 1, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDMA}},
    {"beqa+", BBOCB(16, BOT, CBEQ, 1, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDPA}},
    {"beqa", BBOCB(16, BOT, CBEQ, 1, 0), BBOATCB_MASK, COM, PPCNONE, {CR, BDA}},
    {"beqla-", BBOCB(16, BOT, CBEQ, 1, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDMA}},
    {"beqla+", BBOCB(16, BOT, CBEQ, 1, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDPA}},
    {"beqla", BBOCB(16, BOT, CBEQ, 1, 1), BBOATCB_MASK, COM, PPCNONE, {CR, BDA}},
    {"bge-", BBOCB(16, BOF, CBLT, 0, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDM}},
    {"bge+", BBOCB(16, BOF, CBLT, 0, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDP}},
    {"bge", BBOCB(16, BOF, CBLT, 0, 0), BBOATCB_MASK, COM, PPCNONE, {CR, BD}},
    {"bgel-", BBOCB(16, BOF, CBLT, 0, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDM}},
    {"bgel+", BBOCB(16, BOF, CBLT, 0, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDP}},
    {"bgel", BBOCB(16, BOF, CBLT, 0, 1), BBOATCB_MASK, COM, PPCNONE, {CR, BD}},
    {"bgea-", BBOCB(16, BOF, CBLT, 1, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDMA}},
    {"bgea+", BBOCB(16, BOF, CBLT, 1, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDPA}},
    {"bgea", BBOCB(16, BOF, CBLT, 1, 0), BBOATCB_MASK, COM, PPCNONE, {CR, BDA}},
    {"bgela-", BBOCB(16, BOF, CBLT, 1, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDMA}},
    {"bgela+", BBOCB(16, BOF, CBLT, 1, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDPA}},
    {"bgela", BBOCB(16, BOF, CBLT, 1, 1), BBOATCB_MASK, COM, PPCNONE, {CR, BDA}},
    {"bgt-", BBOCB(16, BOT, CBGT, 0, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDM}},
    {"bgt+", BBOCB(16, BOT, CBGT, 0, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDP}},
    {"bgt", BBOCB(16, BOT, CBGT, 0, 0), BBOATCB_MASK, COM, PPCNONE, {CR, BD}},
    {"bgtl-", BBOCB(16, BOT, CBGT, 0, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDM}},
    {"bgtl+", BBOCB(16, BOT, CBGT, 0, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDP}},
    {"bgtl", BBOCB(16, BOT, CBGT, 0, 1), BBOATCB_MASK, COM, PPCNONE, {CR, BD}},
    {"bgta-", BBOCB(16, BOT, CBGT, 1, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDMA}},
    {"bgta+", BBOCB(16, BOT, CBGT, 1, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDPA}},
    {"bgta", BBOCB(16, BOT, CBGT, 1, 0), BBOATCB_MASK, COM, PPCNONE, {CR, BDA}},
    {"bgtla-", BBOCB(16, BOT, CBGT, 1, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDMA}},
    {"bgtla+", BBOCB(16, BOT, CBGT, 1, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDPA}},
    {"bgtla", BBOCB(16, BOT, CBGT, 1, 1), BBOATCB_MASK, COM, PPCNONE, {CR, BDA}},
    {"bnl-", BBOCB(16, BOF, CBLT, 0, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDM}},
    {"bnl+", BBOCB(16, BOF, CBLT, 0, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDP}},
    {"bnl", BBOCB(16, BOF, CBLT, 0, 0), BBOATCB_MASK, COM, PPCNONE, {CR, BD}},
    {"bnll-", BBOCB(16, BOF, CBLT, 0, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDM}},
    {"bnll+", BBOCB(16, BOF, CBLT, 0, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDP}},
    {"bnll", BBOCB(16, BOF, CBLT, 0, 1), BBOATCB_MASK, COM, PPCNONE, {CR, BD}},
    {"bnla-", BBOCB(16, BOF, CBLT, 1, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDMA}},
    {"bnla+", BBOCB(16, BOF, CBLT, 1, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDPA}},
    {"bnla", BBOCB(16, BOF, CBLT, 1, 0), BBOATCB_MASK, COM, PPCNONE, {CR, BDA}},
    {"bnlla-", BBOCB(16, BOF, CBLT, 1, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDMA}},
    {"bnlla+", BBOCB(16, BOF, CBLT, 1, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDPA}},
    {"bnlla", BBOCB(16, BOF, CBLT, 1, 1), BBOATCB_MASK, COM, PPCNONE, {CR, BDA}},
    {"bne-", BBOCB(16, BOF, CBEQ, 0, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDM}},
    {"bne+", BBOCB(16, BOF, CBEQ, 0, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDP}},
    {"bne", BBOCB(16, BOF, CBEQ, 0, 0), BBOATCB_MASK, COM, PPCNONE, {CR, BD}},
    {"bnel-", BBOCB(16, BOF, CBEQ, 0, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDM}},
    {"bnel+", BBOCB(16, BOF, CBEQ, 0, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDP}},
    {"bnel", BBOCB(16, BOF, CBEQ, 0, 1), BBOATCB_MASK, COM, PPCNONE, {CR, BD}},
    {"bnea-", BBOCB(16, BOF, CBEQ, 1, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDMA}},
    {"bnea+", BBOCB(16, BOF, CBEQ, 1, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDPA}},
    {"bnea", BBOCB(16, BOF, CBEQ, 1, 0), BBOATCB_MASK, COM, PPCNONE, {CR, BDA}},
    {"bnela-", BBOCB(16, BOF, CBEQ, 1, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDMA}},
    {"bnela+", BBOCB(16, BOF, CBEQ, 1, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDPA}},
    {"bnela", BBOCB(16, BOF, CBEQ, 1, 1), BBOATCB_MASK, COM, PPCNONE, {CR, BDA}},
    {"bng-", BBOCB(16, BOF, CBGT, 0, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDM}},
    {"bng+", BBOCB(16, BOF, CBGT, 0, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDP}},
    {"bng", BBOCB(16, BOF, CBGT, 0, 0), BBOATCB_MASK, COM, PPCNONE, {CR, BD}},
    {"bngl-", BBOCB(16, BOF, CBGT, 0, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDM}},
    {"bngl+", BBOCB(16, BOF, CBGT, 0, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDP}},
    {"bngl", BBOCB(16, BOF, CBGT, 0, 1), BBOATCB_MASK, COM, PPCNONE, {CR, BD}},
    {"bnga-", BBOCB(16, BOF, CBGT, 1, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDMA}},
    {"bnga+", BBOCB(16, BOF, CBGT, 1, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDPA}},
    {"bnga", BBOCB(16, BOF, CBGT, 1, 0), BBOATCB_MASK, COM, PPCNONE, {CR, BDA}},
    {"bngla-", BBOCB(16, BOF, CBGT, 1, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDMA}},
    {"bngla+", BBOCB(16, BOF, CBGT, 1, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDPA}},
    {"bngla", BBOCB(16, BOF, CBGT, 1, 1), BBOATCB_MASK, COM, PPCNONE, {CR, BDA}},
    {"bso-", BBOCB(16, BOT, CBSO, 0, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDM}},
    {"bso+", BBOCB(16, BOT, CBSO, 0, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDP}},
    {"bso", BBOCB(16, BOT, CBSO, 0, 0), BBOATCB_MASK, COM, PPCNONE, {CR, BD}},
    {"bsol-", BBOCB(16, BOT, CBSO, 0, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDM}},
    {"bsol+", BBOCB(16, BOT, CBSO, 0, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDP}},
    {"bsol", BBOCB(16, BOT, CBSO, 0, 1), BBOATCB_MASK, COM, PPCNONE, {CR, BD}},
    {"bsoa-", BBOCB(16, BOT, CBSO, 1, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDMA}},
    {"bsoa+", BBOCB(16, BOT, CBSO, 1, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDPA}},
    {"bsoa", BBOCB(16, BOT, CBSO, 1, 0), BBOATCB_MASK, COM, PPCNONE, {CR, BDA}},
    {"bsola-", BBOCB(16, BOT, CBSO, 1, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDMA}},
    {"bsola+", BBOCB(16, BOT, CBSO, 1, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDPA}},
    {"bsola", BBOCB(16, BOT, CBSO, 1, 1), BBOATCB_MASK, COM, PPCNONE, {CR, BDA}},
    {"bns-", BBOCB(16, BOF, CBSO, 0, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDM}},
    {"bns+", BBOCB(16, BOF, CBSO, 0, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDP}},
    {"bns", BBOCB(16, BOF, CBSO, 0, 0), BBOATCB_MASK, COM, PPCNONE, {CR, BD}},
    {"bnsl-", BBOCB(16, BOF, CBSO, 0, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDM}},
    {"bnsl+", BBOCB(16, BOF, CBSO, 0, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDP}},
    {"bnsl", BBOCB(16, BOF, CBSO, 0, 1), BBOATCB_MASK, COM, PPCNONE, {CR, BD}},
    {"bnsa-", BBOCB(16, BOF, CBSO, 1, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDMA}},
    {"bnsa+", BBOCB(16, BOF, CBSO, 1, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDPA}},
    {"bnsa", BBOCB(16, BOF, CBSO, 1, 0), BBOATCB_MASK, COM, PPCNONE, {CR, BDA}},
    {"bnsla-", BBOCB(16, BOF, CBSO, 1, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDMA}},
    {"bnsla+", BBOCB(16, BOF, CBSO, 1, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDPA}},
    {"bnsla", BBOCB(16, BOF, CBSO, 1, 1), BBOATCB_MASK, COM, PPCNONE, {CR, BDA}},
    {"bun-", BBOCB(16, BOT, CBSO, 0, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDM}},
    {"bun+", BBOCB(16, BOT, CBSO, 0, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDP}},
    {"bun", BBOCB(16, BOT, CBSO, 0, 0), BBOATCB_MASK, COM, PPCNONE, {CR, BD}},
    {"bunl-", BBOCB(16, BOT, CBSO, 0, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDM}},
    {"bunl+", BBOCB(16, BOT, CBSO, 0, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDP}},
    {"bunl", BBOCB(16, BOT, CBSO, 0, 1), BBOATCB_MASK, COM, PPCNONE, {CR, BD}},
    {"buna-", BBOCB(16, BOT, CBSO, 1, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDMA}},
    {"buna+", BBOCB(16, BOT, CBSO, 1, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDPA}},
    {"buna", BBOCB(16, BOT, CBSO, 1, 0), BBOATCB_MASK, COM, PPCNONE, {CR, BDA}},
    {"bunla-", BBOCB(16, BOT, CBSO, 1, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDMA}},
    {"bunla+", BBOCB(16, BOT, CBSO, 1, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDPA}},
    {"bunla", BBOCB(16, BOT, CBSO, 1, 1), BBOATCB_MASK, COM, PPCNONE, {CR, BDA}},
    {"bnu-", BBOCB(16, BOF, CBSO, 0, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDM}},
    {"bnu+", BBOCB(16, BOF, CBSO, 0, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDP}},
    {"bnu", BBOCB(16, BOF, CBSO, 0, 0), BBOATCB_MASK, COM, PPCNONE, {CR, BD}},
    {"bnul-", BBOCB(16, BOF, CBSO, 0, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDM}},
    {"bnul+", BBOCB(16, BOF, CBSO, 0, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDP}},
    {"bnul", BBOCB(16, BOF, CBSO, 0, 1), BBOATCB_MASK, COM, PPCNONE, {CR, BD}},
    {"bnua-", BBOCB(16, BOF, CBSO, 1, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDMA}},
    {"bnua+", BBOCB(16, BOF, CBSO, 1, 0), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDPA}},
    {"bnua", BBOCB(16, BOF, CBSO, 1, 0), BBOATCB_MASK, COM, PPCNONE, {CR, BDA}},
    {"bnula-", BBOCB(16, BOF, CBSO, 1, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDMA}},
    {"bnula+", BBOCB(16, BOF, CBSO, 1, 1), BBOATCB_MASK, PPCCOM, PPCNONE, {CR, BDPA}},
    {"bnula", BBOCB(16, BOF, CBSO, 1, 1), BBOATCB_MASK, COM, PPCNONE, {CR, BDA}},
    {"bdnzt-", BBO(16, BODNZT, 0, 0), BBOY_MASK, PPCCOM, POWER4, {BI, BDM}},
    {"bdnzt+", BBO(16, BODNZT, 0, 0), BBOY_MASK, PPCCOM, POWER4, {BI, BDP}},
    {"bdnzt", BBO(16, BODNZT, 0, 0), BBOY_MASK, PPCCOM, PPCNONE, {BI, BD}},
    {"bdnztl-", BBO(16, BODNZT, 0, 1), BBOY_MASK, PPCCOM, POWER4, {BI, BDM}},
    {"bdnztl+", BBO(16, BODNZT, 0, 1), BBOY_MASK, PPCCOM, POWER4, {BI, BDP}},
    {"bdnztl", BBO(16, BODNZT, 0, 1), BBOY_MASK, PPCCOM, PPCNONE, {BI, BD}},
    {"bdnzta-", BBO(16, BODNZT, 1, 0), BBOY_MASK, PPCCOM, POWER4, {BI, BDMA}},
    {"bdnzta+", BBO(16, BODNZT, 1, 0), BBOY_MASK, PPCCOM, POWER4, {BI, BDPA}},
    {"bdnzta", BBO(16, BODNZT, 1, 0), BBOY_MASK, PPCCOM, PPCNONE, {BI, BDA}},
    {"bdnztla-", BBO(16, BODNZT, 1, 1), BBOY_MASK, PPCCOM, POWER4, {BI, BDMA}},
    {"bdnztla+", BBO(16, BODNZT, 1, 1), BBOY_MASK, PPCCOM, POWER4, {BI, BDPA}},
    {"bdnztla", BBO(16, BODNZT, 1, 1), BBOY_MASK, PPCCOM, PPCNONE, {BI, BDA}},
    {"bdnzf-", BBO(16, BODNZF, 0, 0), BBOY_MASK, PPCCOM, POWER4, {BI, BDM}},
    {"bdnzf+", BBO(16, BODNZF, 0, 0), BBOY_MASK, PPCCOM, POWER4, {BI, BDP}},
    {"bdnzf", BBO(16, BODNZF, 0, 0), BBOY_MASK, PPCCOM, PPCNONE, {BI, BD}},
    {"bdnzfl-", BBO(16, BODNZF, 0, 1), BBOY_MASK, PPCCOM, POWER4, {BI, BDM}},
    {"bdnzfl+", BBO(16, BODNZF, 0, 1), BBOY_MASK, PPCCOM, POWER4, {BI, BDP}},
    {"bdnzfl", BBO(16, BODNZF, 0, 1), BBOY_MASK, PPCCOM, PPCNONE, {BI, BD}},
    {"bdnzfa-", BBO(16, BODNZF, 1, 0), BBOY_MASK, PPCCOM, POWER4, {BI, BDMA}},
    {"bdnzfa+", BBO(16, BODNZF, 1, 0), BBOY_MASK, PPCCOM, POWER4, {BI, BDPA}},
    {"bdnzfa", BBO(16, BODNZF, 1, 0), BBOY_MASK, PPCCOM, PPCNONE, {BI, BDA}},
    {"bdnzfla-", BBO(16, BODNZF, 1, 1), BBOY_MASK, PPCCOM, POWER4, {BI, BDMA}},
    {"bdnzfla+", BBO(16, BODNZF, 1, 1), BBOY_MASK, PPCCOM, POWER4, {BI, BDPA}},
    {"bdnzfla", BBO(16, BODNZF, 1, 1), BBOY_MASK, PPCCOM, PPCNONE, {BI, BDA}},
    {"bdzt-", BBO(16, BODZT, 0, 0), BBOY_MASK, PPCCOM, POWER4, {BI, BDM}},
    {"bdzt+", BBO(16, BODZT, 0, 0), BBOY_MASK, PPCCOM, POWER4, {BI, BDP}},
    {"bdzt", BBO(16, BODZT, 0, 0), BBOY_MASK, PPCCOM, PPCNONE, {BI, BD}},
    {"bdztl-", BBO(16, BODZT, 0, 1), BBOY_MASK, PPCCOM, POWER4, {BI, BDM}},
    {"bdztl+", BBO(16, BODZT, 0, 1), BBOY_MASK, PPCCOM, POWER4, {BI, BDP}},
    {"bdztl", BBO(16, BODZT, 0, 1), BBOY_MASK, PPCCOM, PPCNONE, {BI, BD}},
    {"bdzta-", BBO(16, BODZT, 1, 0), BBOY_MASK, PPCCOM, POWER4, {BI, BDMA}},
    {"bdzta+", BBO(16, BODZT, 1, 0), BBOY_MASK, PPCCOM, POWER4, {BI, BDPA}},
    {"bdzta", BBO(16, BODZT, 1, 0), BBOY_MASK, PPCCOM, PPCNONE, {BI, BDA}},
    {"bdztla-", BBO(16, BODZT, 1, 1), BBOY_MASK, PPCCOM, POWER4, {BI, BDMA}},
    {"bdztla+", BBO(16, BODZT, 1, 1), BBOY_MASK, PPCCOM, POWER4, {BI, BDPA}},
    {"bdztla", BBO(16, BODZT, 1, 1), BBOY_MASK, PPCCOM, PPCNONE, {BI, BDA}},
    {"bdzf-", BBO(16, BODZF, 0, 0), BBOY_MASK, PPCCOM, POWER4, {BI, BDM}},
    {"bdzf+", BBO(16, BODZF, 0, 0), BBOY_MASK, PPCCOM, POWER4, {BI, BDP}},
    {"bdzf", BBO(16, BODZF, 0, 0), BBOY_MASK, PPCCOM, PPCNONE, {BI, BD}},
    {"bdzfl-", BBO(16, BODZF, 0, 1), BBOY_MASK, PPCCOM, POWER4, {BI, BDM}},
    {"bdzfl+", BBO(16, BODZF, 0, 1), BBOY_MASK, PPCCOM, POWER4, {BI, BDP}},
    {"bdzfl", BBO(16, BODZF, 0, 1), BBOY_MASK, PPCCOM, PPCNONE, {BI, BD}},
    {"bdzfa-", BBO(16, BODZF, 1, 0), BBOY_MASK, PPCCOM, POWER4, {BI, BDMA}},
    {"bdzfa+", BBO(16, BODZF, 1, 0), BBOY_MASK, PPCCOM, POWER4, {BI, BDPA}},
    {"bdzfa", BBO(16, BODZF, 1, 0), BBOY_MASK, PPCCOM, PPCNONE, {BI, BDA}},
    {"bdzfla-", BBO(16, BODZF, 1, 1), BBOY_MASK, PPCCOM, POWER4, {BI, BDMA}},
    {"bdzfla+", BBO(16, BODZF, 1, 1), BBOY_MASK, PPCCOM, POWER4, {BI, BDPA}},
    {"bdzfla", BBO(16, BODZF, 1, 1), BBOY_MASK, PPCCOM, PPCNONE, {BI, BDA}},
    {"bt-", BBO(16, BOT, 0, 0), BBOAT_MASK, PPCCOM, PPCNONE, {BI, BDM}},
    {"bt+", BBO(16, BOT, 0, 0), BBOAT_MASK, PPCCOM, PPCNONE, {BI, BDP}},
    {"bt", BBO(16, BOT, 0, 0), BBOAT_MASK, PPCCOM, PPCNONE, {BI, BD}},
    {"bbt", BBO(16, BOT, 0, 0), BBOAT_MASK, PWRCOM, PPCNONE, {BI, BD}},
    {"btl-", BBO(16, BOT, 0, 1), BBOAT_MASK, PPCCOM, PPCNONE, {BI, BDM}},
    {"btl+", BBO(16, BOT, 0, 1), BBOAT_MASK, PPCCOM, PPCNONE, {BI, BDP}},
    {"btl", BBO(16, BOT, 0, 1), BBOAT_MASK, PPCCOM, PPCNONE, {BI, BD}},
    {"bbtl", BBO(16, BOT, 0, 1), BBOAT_MASK, PWRCOM, PPCNONE, {BI, BD}},
    {"bta-", BBO(16, BOT, 1, 0), BBOAT_MASK, PPCCOM, PPCNONE, {BI, BDMA}},
    {"bta+", BBO(16, BOT, 1, 0), BBOAT_MASK, PPCCOM, PPCNONE, {BI, BDPA}},
    {"bta", BBO(16, BOT, 1, 0), BBOAT_MASK, PPCCOM, PPCNONE, {BI, BDA}},
    {"bbta", BBO(16, BOT, 1, 0), BBOAT_MASK, PWRCOM, PPCNONE, {BI, BDA}},
    {"btla-", BBO(16, BOT, 1, 1), BBOAT_MASK, PPCCOM, PPCNONE, {BI, BDMA}},
    {"btla+", BBO(16, BOT, 1, 1), BBOAT_MASK, PPCCOM, PPCNONE, {BI, BDPA}},
    {"btla", BBO(16, BOT, 1, 1), BBOAT_MASK, PPCCOM, PPCNONE, {BI, BDA}},
    {"bbtla", BBO(16, BOT, 1, 1), BBOAT_MASK, PWRCOM, PPCNONE, {BI, BDA}},
    {"bf-", BBO(16, BOF, 0, 0), BBOAT_MASK, PPCCOM, PPCNONE, {BI, BDM}},
    {"bf+", BBO(16, BOF, 0, 0), BBOAT_MASK, PPCCOM, PPCNONE, {BI, BDP}},
    {"bf", BBO(16, BOF, 0, 0), BBOAT_MASK, PPCCOM, PPCNONE, {BI, BD}},
    {"bbf", BBO(16, BOF, 0, 0), BBOAT_MASK, PWRCOM, PPCNONE, {BI, BD}},
    {"bfl-", BBO(16, BOF, 0, 1), BBOAT_MASK, PPCCOM, PPCNONE, {BI, BDM}},
    {"bfl+", BBO(16, BOF, 0, 1), BBOAT_MASK, PPCCOM, PPCNONE, {BI, BDP}},
    {"bfl", BBO(16, BOF, 0, 1), BBOAT_MASK, PPCCOM, PPCNONE, {BI, BD}},
    {"bbfl", BBO(16, BOF, 0, 1), BBOAT_MASK, PWRCOM, PPCNONE, {BI, BD}},
    {"bfa-", BBO(16, BOF, 1, 0), BBOAT_MASK, PPCCOM, PPCNONE, {BI, BDMA}},
    {"bfa+", BBO(16, BOF, 1, 0), BBOAT_MASK, PPCCOM, PPCNONE, {BI, BDPA}},
    {"bfa", BBO(16, BOF, 1, 0), BBOAT_MASK, PPCCOM, PPCNONE, {BI, BDA}},
    {"bbfa", BBO(16, BOF, 1, 0), BBOAT_MASK, PWRCOM, PPCNONE, {BI, BDA}},
    {"bfla-", BBO(16, BOF, 1, 1), BBOAT_MASK, PPCCOM, PPCNONE, {BI, BDMA}},
    {"bfla+", BBO(16, BOF, 1, 1), BBOAT_MASK, PPCCOM, PPCNONE, {BI, BDPA}},
    {"bfla", BBO(16, BOF, 1, 1), BBOAT_MASK, PPCCOM, PPCNONE, {BI, BDA}},
    {"bbfla", BBO(16, BOF, 1, 1), BBOAT_MASK, PWRCOM, PPCNONE, {BI, BDA}},
    {"bc-", B(16, 0, 0), B_MASK, PPCCOM, PPCNONE, {BOE, BI, BDM}},
    {"bc+", B(16, 0, 0), B_MASK, PPCCOM, PPCNONE, {BOE, BI, BDP}},
    {"bc", B(16, 0, 0), B_MASK, COM, PPCNONE, {BO, BI, BD}},
    {"bcl-", B(16, 0, 1), B_MASK, PPCCOM, PPCNONE, {BOE, BI, BDM}},
    {"bcl+", B(16, 0, 1), B_MASK, PPCCOM, PPCNONE, {BOE, BI, BDP}},
    {"bcl", B(16, 0, 1), B_MASK, COM, PPCNONE, {BO, BI, BD}},
    {"bca-", B(16, 1, 0), B_MASK, PPCCOM, PPCNONE, {BOE, BI, BDMA}},
    {"bca+", B(16, 1, 0), B_MASK, PPCCOM, PPCNONE, {BOE, BI, BDPA}},
    {"bca", B(16, 1, 0), B_MASK, COM, PPCNONE, {BO, BI, BDA}},
    {"bcla-", B(16, 1, 1), B_MASK, PPCCOM, PPCNONE, {BOE, BI, BDMA}},
    {"bcla+", B(16, 1, 1), B_MASK, PPCCOM, PPCNONE, {BOE, BI, BDPA}},
    {"bcla", B(16, 1, 1), B_MASK, COM, PPCNONE, {BO, BI, BDA}},

    // System call and branch.
    {"sc", SC(17, 1, 0), SC_MASK, PPC, PPCNONE, {LEVO}},
    {"svc", SC(17, 0, 0), SVC_MASK, PWRCOM, PPCNONE, {LEV, FL1, FL2}},
    {"svcl", SC(17, 0, 1), SVC_MASK, PWRCOM, PPCNONE, {LEV, FL1, FL2}},
    {"svca", SC(17, 1, 0), SVC_MASK, PWRCOM, PPCNONE, {SV}},
    {"svcla", SC(17, 1, 1), SVC_MASK, POWER, PPCNONE, {SV}},
    {"b", B(18, 0, 0), B_MASK, COM, PPCNONE, {LI}},
    {"bl", B(18, 0, 1), B_MASK, COM, PPCNONE, {LI}},
    {"ba", B(18, 1, 0), B_MASK, COM, PPCNONE, {LIA}},
    {"bla", B(18, 1, 1), B_MASK, COM, PPCNONE, {LIA}},

    // Condition-register logic, branches to LR and CTR, returns and power
    // saving.  The hint forms stand twice: first with the y bit of the older
    // CPUs (not for POWER4), then with the at bits of POWER4 and later.
    {"mcrf", XL(19, 0), XLBFBFA_MASK, COM, PPCNONE, {BF, BFA}},
    {"bdnzlr", XLO(19, BODNZ, 16, 0), XLBOBIBB_MASK, PPCCOM, PPCNONE, {}},
    {"bdnzlr-", XLO(19, BODNZ, 16, 0), XLBOBIBB_MASK, PPCCOM, POWER4, {}},
    {"bdnzlrl", XLO(19, BODNZ, 16, 1), XLBOBIBB_MASK, PPCCOM, PPCNONE, {}},
    {"bdnzlrl-", XLO(19, BODNZ, 16, 1), XLBOBIBB_MASK, PPCCOM, POWER4, {}},
    {"bdnzlr+", XLO(19, BODNZP, 16, 0), XLBOBIBB_MASK, PPCCOM, POWER4, {}},
    {"bdnzlrl+", XLO(19, BODNZP, 16, 1), XLBOBIBB_MASK, PPCCOM, POWER4, {}},
    {"bdnzlr-", XLO(19, BODNZM4, 16, 0), XLBOBIBB_MASK, POWER4, PPCNONE, {}},
    {"bdnzlr+", XLO(19, BODNZP4, 16, 0), XLBOBIBB_MASK, POWER4, PPCNONE, {}},
    {"bdnzlrl-", XLO(19, BODNZM4, 16, 1), XLBOBIBB_MASK, POWER4, PPCNONE, {}},
    {"bdnzlrl+", XLO(19, BODNZP4, 16, 1), XLBOBIBB_MASK, POWER4, PPCNONE, {}},
    {"bdzlr", XLO(19, BODZ, 16, 0), XLBOBIBB_MASK, PPCCOM, PPCNONE, {}},
    {"bdzlr-", XLO(19, BODZ, 16, 0), XLBOBIBB_MASK, PPCCOM, POWER4, {}},
    {"bdzlrl", XLO(19, BODZ, 16, 1), XLBOBIBB_MASK, PPCCOM, PPCNONE, {}},
    {"bdzlrl-", XLO(19, BODZ, 16, 1), XLBOBIBB_MASK, PPCCOM, POWER4, {}},
    {"bdzlr+", XLO(19, BODZP, 16, 0), XLBOBIBB_MASK, PPCCOM, POWER4, {}},
    {"bdzlrl+", XLO(19, BODZP, 16, 1), XLBOBIBB_MASK, PPCCOM, POWER4, {}},
    {"bdzlr-", XLO(19, BODZM4, 16, 0), XLBOBIBB_MASK, POWER4, PPCNONE, {}},
    {"bdzlr+", XLO(19, BODZP4, 16, 0), XLBOBIBB_MASK, POWER4, PPCNONE, {}},
    {"bdzlrl-", XLO(19, BODZM4, 16, 1), XLBOBIBB_MASK, POWER4, PPCNONE, {}},
    {"bdzlrl+", XLO(19, BODZP4, 16, 1), XLBOBIBB_MASK, POWER4, PPCNONE, {}},
    {"blr", XLO(19, BOU, 16, 0), XLBOBIBB_MASK, PPCCOM, PPCNONE, {}},
    {"br", XLO(19, BOU, 16, 0), XLBOBIBB_MASK, PWRCOM, PPCNONE, {}},
    {"blrl", XLO(19, BOU, 16, 1), XLBOBIBB_MASK, PPCCOM, PPCNONE, {}},
    {"brl", XLO(19, BOU, 16, 1), XLBOBIBB_MASK, PWRCOM, PPCNONE, {}},
    {"bltlr", XLOCB(19, BOT, CBLT, 16, 0), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bltlr-", XLOCB(19, BOT, CBLT, 16, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bltr", XLOCB(19, BOT, CBLT, 16, 0), XLBOCBBB_MASK, PWRCOM, PPCNONE, {CR}},
    {"bltlrl", XLOCB(19, BOT, CBLT, 16, 1), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bltlrl-", XLOCB(19, BOT, CBLT, 16, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bltrl", XLOCB(19, BOT, CBLT, 16, 1), XLBOCBBB_MASK, PWRCOM, PPCNONE, {CR}},
    {"bltlr+", XLOCB(19, BOTP, CBLT, 16, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bltlrl+", XLOCB(19, BOTP, CBLT, 16, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bltlr-", XLOCB(19, BOTM4, CBLT, 16, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bltlr+", XLOCB(19, BOTP4, CBLT, 16, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bltlrl-", XLOCB(19, BOTM4, CBLT, 16, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bltlrl+", XLOCB(19, BOTP4, CBLT, 16, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"blelr", XLOCB(19, BOF, CBGT, 16, 0), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"blelr-", XLOCB(19, BOF, CBGT, 16, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bler", XLOCB(19, BOF, CBGT, 16, 0), XLBOCBBB_MASK, PWRCOM, PPCNONE, {CR}},
    {"blelrl", XLOCB(19, BOF, CBGT, 16, 1), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"blelrl-", XLOCB(19, BOF, CBGT, 16, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"blerl", XLOCB(19, BOF, CBGT, 16, 1), XLBOCBBB_MASK, PWRCOM, PPCNONE, {CR}},
    {"blelr+", XLOCB(19, BOFP, CBGT, 16, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"blelrl+", XLOCB(19, BOFP, CBGT, 16, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"blelr-", XLOCB(19, BOFM4, CBGT, 16, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"blelr+", XLOCB(19, BOFP4, CBGT, 16, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"blelrl-", XLOCB(19, BOFM4, CBGT, 16, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"blelrl+", XLOCB(19, BOFP4, CBGT, 16, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"beqlr", XLOCB(19, BOT, CBEQ, 16, 0), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"beqlr-", XLOCB(19, BOT, CBEQ, 16, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"beqr", XLOCB(19, BOT, CBEQ, 16, 0), XLBOCBBB_MASK, PWRCOM, PPCNONE, {CR}},
    {"beqlrl", XLOCB(19, BOT, CBEQ, 16, 1), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"beqlrl-", XLOCB(19, BOT, CBEQ, 16, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"beqrl", XLOCB(19, BOT, CBEQ, 16, 1), XLBOCBBB_MASK, PWRCOM, PPCNONE, {CR}},
    {"beqlr+", XLOCB(19, BOTP, CBEQ, 16, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"beqlrl+", XLOCB(19, BOTP, CBEQ, 16, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"beqlr-", XLOCB(19, BOTM4, CBEQ, 16, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"beqlr+", XLOCB(19, BOTP4, CBEQ, 16, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"beqlrl-", XLOCB(19, BOTM4, CBEQ, 16, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"beqlrl+", XLOCB(19, BOTP4, CBEQ, 16, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bgelr", XLOCB(19, BOF, CBLT, 16, 0), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bgelr-", XLOCB(19, BOF, CBLT, 16, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bger", XLOCB(19, BOF, CBLT, 16, 0), XLBOCBBB_MASK, PWRCOM, PPCNONE, {CR}},
    {"bgelrl", XLOCB(19, BOF, CBLT, 16, 1), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bgelrl-", XLOCB(19, BOF, CBLT, 16, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bgerl", XLOCB(19, BOF, CBLT, 16, 1), XLBOCBBB_MASK, PWRCOM, PPCNONE, {CR}},
    {"bgelr+", XLOCB(19, BOFP, CBLT, 16, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bgelrl+", XLOCB(19, BOFP, CBLT, 16, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bgelr-", XLOCB(19, BOFM4, CBLT, 16, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bgelr+", XLOCB(19, BOFP4, CBLT, 16, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bgelrl-", XLOCB(19, BOFM4, CBLT, 16, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bgelrl+", XLOCB(19, BOFP4, CBLT, 16, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bgtlr", XLOCB(19, BOT, CBGT, 16, 0), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bgtlr-", XLOCB(19, BOT, CBGT, 16, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bgtr", XLOCB(19, BOT, CBGT, 16, 0), XLBOCBBB_MASK, PWRCOM, PPCNONE, {CR}},
    {"bgtlrl", XLOCB(19, BOT, CBGT, 16, 1), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bgtlrl-", XLOCB(19, BOT, CBGT, 16, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bgtrl", XLOCB(19, BOT, CBGT, 16, 1), XLBOCBBB_MASK, PWRCOM, PPCNONE, {CR}},
    {"bgtlr+", XLOCB(19, BOTP, CBGT, 16, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bgtlrl+", XLOCB(19, BOTP, CBGT, 16, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bgtlr-", XLOCB(19, BOTM4, CBGT, 16, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bgtlr+", XLOCB(19, BOTP4, CBGT, 16, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bgtlrl-", XLOCB(19, BOTM4, CBGT, 16, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bgtlrl+", XLOCB(19, BOTP4, CBGT, 16, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnllr", XLOCB(19, BOF, CBLT, 16, 0), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bnllr-", XLOCB(19, BOF, CBLT, 16, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnlr", XLOCB(19, BOF, CBLT, 16, 0), XLBOCBBB_MASK, PWRCOM, PPCNONE, {CR}},
    {"bnllrl", XLOCB(19, BOF, CBLT, 16, 1), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bnllrl-", XLOCB(19, BOF, CBLT, 16, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnlrl", XLOCB(19, BOF, CBLT, 16, 1), XLBOCBBB_MASK, PWRCOM, PPCNONE, {CR}},
    {"bnllr+", XLOCB(19, BOFP, CBLT, 16, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnllrl+", XLOCB(19, BOFP, CBLT, 16, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnllr-", XLOCB(19, BOFM4, CBLT, 16, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnllr+", XLOCB(19, BOFP4, CBLT, 16, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnllrl-", XLOCB(19, BOFM4, CBLT, 16, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnllrl+", XLOCB(19, BOFP4, CBLT, 16, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnelr", XLOCB(19, BOF, CBEQ, 16, 0), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bnelr-", XLOCB(19, BOF, CBEQ, 16, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bner", XLOCB(19, BOF, CBEQ, 16, 0), XLBOCBBB_MASK, PWRCOM, PPCNONE, {CR}},
    {"bnelrl", XLOCB(19, BOF, CBEQ, 16, 1), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bnelrl-", XLOCB(19, BOF, CBEQ, 16, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnerl", XLOCB(19, BOF, CBEQ, 16, 1), XLBOCBBB_MASK, PWRCOM, PPCNONE, {CR}},
    {"bnelr+", XLOCB(19, BOFP, CBEQ, 16, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnelrl+", XLOCB(19, BOFP, CBEQ, 16, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnelr-", XLOCB(19, BOFM4, CBEQ, 16, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnelr+", XLOCB(19, BOFP4, CBEQ, 16, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnelrl-", XLOCB(19, BOFM4, CBEQ, 16, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnelrl+", XLOCB(19, BOFP4, CBEQ, 16, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnglr", XLOCB(19, BOF, CBGT, 16, 0), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bnglr-", XLOCB(19, BOF, CBGT, 16, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bngr", XLOCB(19, BOF, CBGT, 16, 0), XLBOCBBB_MASK, PWRCOM, PPCNONE, {CR}},
    {"bnglrl", XLOCB(19, BOF, CBGT, 16, 1), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bnglrl-", XLOCB(19, BOF, CBGT, 16, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bngrl", XLOCB(19, BOF, CBGT, 16, 1), XLBOCBBB_MASK, PWRCOM, PPCNONE, {CR}},
    {"bnglr+", XLOCB(19, BOFP, CBGT, 16, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnglrl+", XLOCB(19, BOFP, CBGT, 16, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnglr-", XLOCB(19, BOFM4, CBGT, 16, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnglr+", XLOCB(19, BOFP4, CBGT, 16, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnglrl-", XLOCB(19, BOFM4, CBGT, 16, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnglrl+", XLOCB(19, BOFP4, CBGT, 16, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bsolr", XLOCB(19, BOT, CBSO, 16, 0), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bsolr-", XLOCB(19, BOT, CBSO, 16, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bsor", XLOCB(19, BOT, CBSO, 16, 0), XLBOCBBB_MASK, PWRCOM, PPCNONE, {CR}},
    {"bsolrl", XLOCB(19, BOT, CBSO, 16, 1), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bsolrl-", XLOCB(19, BOT, CBSO, 16, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bsorl", XLOCB(19, BOT, CBSO, 16, 1), XLBOCBBB_MASK, PWRCOM, PPCNONE, {CR}},
    {"bsolr+", XLOCB(19, BOTP, CBSO, 16, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bsolrl+", XLOCB(19, BOTP, CBSO, 16, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bsolr-", XLOCB(19, BOTM4, CBSO, 16, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bsolr+", XLOCB(19, BOTP4, CBSO, 16, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bsolrl-", XLOCB(19, BOTM4, CBSO, 16, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bsolrl+", XLOCB(19, BOTP4, CBSO, 16, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnslr", XLOCB(19, BOF, CBSO, 16, 0), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bnslr-", XLOCB(19, BOF, CBSO, 16, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnsr", XLOCB(19, BOF, CBSO, 16, 0), XLBOCBBB_MASK, PWRCOM, PPCNONE, {CR}},
    {"bnslrl", XLOCB(19, BOF, CBSO, 16, 1), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bnslrl-", XLOCB(19, BOF, CBSO, 16, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnsrl", XLOCB(19, BOF, CBSO, 16, 1), XLBOCBBB_MASK, PWRCOM, PPCNONE, {CR}},
    {"bnslr+", XLOCB(19, BOFP, CBSO, 16, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnslrl+", XLOCB(19, BOFP, CBSO, 16, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnslr-", XLOCB(19, BOFM4, CBSO, 16, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnslr+", XLOCB(19, BOFP4, CBSO, 16, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnslrl-", XLOCB(19, BOFM4, CBSO, 16, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnslrl+", XLOCB(19, BOFP4, CBSO, 16, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bunlr", XLOCB(19, BOT, CBSO, 16, 0), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bunlr-", XLOCB(19, BOT, CBSO, 16, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bunlrl", XLOCB(19, BOT, CBSO, 16, 1), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bunlrl-", XLOCB(19, BOT, CBSO, 16, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bunlr+", XLOCB(19, BOTP, CBSO, 16, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bunlrl+", XLOCB(19, BOTP, CBSO, 16, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bunlr-", XLOCB(19, BOTM4, CBSO, 16, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bunlr+", XLOCB(19, BOTP4, CBSO, 16, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bunlrl-", XLOCB(19, BOTM4, CBSO, 16, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bunlrl+", XLOCB(19, BOTP4, CBSO, 16, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnulr", XLOCB(19, BOF, CBSO, 16, 0), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bnulr-", XLOCB(19, BOF, CBSO, 16, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnulrl", XLOCB(19, BOF, CBSO, 16, 1), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bnulrl-", XLOCB(19, BOF, CBSO, 16, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnulr+", XLOCB(19, BOFP, CBSO, 16, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnulrl+", XLOCB(19, BOFP, CBSO, 16, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnulr-", XLOCB(19, BOFM4, CBSO, 16, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnulr+", XLOCB(19, BOFP4, CBSO, 16, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnulrl-", XLOCB(19, BOFM4, CBSO, 16, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnulrl+", XLOCB(19, BOFP4, CBSO, 16, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bdnztlr", XLO(19, BODNZT, 16, 0), XLBOBB_MASK, PPCCOM, PPCNONE, {BI}},
    {"bdnztlr-", XLO(19, BODNZT, 16, 0), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bdnztlrl", XLO(19, BODNZT, 16, 1), XLBOBB_MASK, PPCCOM, PPCNONE, {BI}},
    {"bdnztlrl-", XLO(19, BODNZT, 16, 1), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bdnztlr+", XLO(19, BODNZTP, 16, 0), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bdnztlrl+", XLO(19, BODNZTP, 16, 1), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bdnzflr", XLO(19, BODNZF, 16, 0), XLBOBB_MASK, PPCCOM, PPCNONE, {BI}},
    {"bdnzflr-", XLO(19, BODNZF, 16, 0), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bdnzflrl", XLO(19, BODNZF, 16, 1), XLBOBB_MASK, PPCCOM, PPCNONE, {BI}},
    {"bdnzflrl-", XLO(19, BODNZF, 16, 1), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bdnzflr+", XLO(19, BODNZFP, 16, 0), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bdnzflrl+", XLO(19, BODNZFP, 16, 1), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bdztlr", XLO(19, BODZT, 16, 0), XLBOBB_MASK, PPCCOM, PPCNONE, {BI}},
    {"bdztlr-", XLO(19, BODZT, 16, 0), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bdztlrl", XLO(19, BODZT, 16, 1), XLBOBB_MASK, PPCCOM, PPCNONE, {BI}},
    {"bdztlrl-", XLO(19, BODZT, 16, 1), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bdztlr+", XLO(19, BODZTP, 16, 0), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bdztlrl+", XLO(19, BODZTP, 16, 1), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bdzflr", XLO(19, BODZF, 16, 0), XLBOBB_MASK, PPCCOM, PPCNONE, {BI}},
    {"bdzflr-", XLO(19, BODZF, 16, 0), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bdzflrl", XLO(19, BODZF, 16, 1), XLBOBB_MASK, PPCCOM, PPCNONE, {BI}},
    {"bdzflrl-", XLO(19, BODZF, 16, 1), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bdzflr+", XLO(19, BODZFP, 16, 0), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bdzflrl+", XLO(19, BODZFP, 16, 1), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"btlr", XLO(19, BOT, 16, 0), XLBOBB_MASK, PPCCOM, PPCNONE, {BI}},
    {"btlr-", XLO(19, BOT, 16, 0), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bbtr", XLO(19, BOT, 16, 0), XLBOBB_MASK, PWRCOM, PPCNONE, {BI}},
    {"btlrl", XLO(19, BOT, 16, 1), XLBOBB_MASK, PPCCOM, PPCNONE, {BI}},
    {"btlrl-", XLO(19, BOT, 16, 1), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bbtrl", XLO(19, BOT, 16, 1), XLBOBB_MASK, PWRCOM, PPCNONE, {BI}},
    {"btlr+", XLO(19, BOTP, 16, 0), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"btlrl+", XLO(19, BOTP, 16, 1), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"btlr-", XLO(19, BOTM4, 16, 0), XLBOBB_MASK, POWER4, PPCNONE, {BI}},
    {"btlr+", XLO(19, BOTP4, 16, 0), XLBOBB_MASK, POWER4, PPCNONE, {BI}},
    {"btlrl-", XLO(19, BOTM4, 16, 1), XLBOBB_MASK, POWER4, PPCNONE, {BI}},
    {"btlrl+", XLO(19, BOTP4, 16, 1), XLBOBB_MASK, POWER4, PPCNONE, {BI}},
    {"bflr", XLO(19, BOF, 16, 0), XLBOBB_MASK, PPCCOM, PPCNONE, {BI}},
    {"bflr-", XLO(19, BOF, 16, 0), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bbfr", XLO(19, BOF, 16, 0), XLBOBB_MASK, PWRCOM, PPCNONE, {BI}},
    {"bflrl", XLO(19, BOF, 16, 1), XLBOBB_MASK, PPCCOM, PPCNONE, {BI}},
    {"bflrl-", XLO(19, BOF, 16, 1), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bbfrl", XLO(19, BOF, 16, 1), XLBOBB_MASK, PWRCOM, PPCNONE, {BI}},
    {"bflr+", XLO(19, BOFP, 16, 0), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bflrl+", XLO(19, BOFP, 16, 1), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bflr-", XLO(19, BOFM4, 16, 0), XLBOBB_MASK, POWER4, PPCNONE, {BI}},
    {"bflr+", XLO(19, BOFP4, 16, 0), XLBOBB_MASK, POWER4, PPCNONE, {BI}},
    {"bflrl-", XLO(19, BOFM4, 16, 1), XLBOBB_MASK, POWER4, PPCNONE, {BI}},
    {"bflrl+", XLO(19, BOFP4, 16, 1), XLBOBB_MASK, POWER4, PPCNONE, {BI}},
    {"bclr-", XLYLK(19, 16, 0, 0), XLYBB_MASK, PPCCOM, PPCNONE, {BOE, BI}},
    {"bclrl-", XLYLK(19, 16, 0, 1), XLYBB_MASK, PPCCOM, PPCNONE, {BOE, BI}},
    {"bclr+", XLYLK(19, 16, 1, 0), XLYBB_MASK, PPCCOM, PPCNONE, {BOE, BI}},
    {"bclrl+", XLYLK(19, 16, 1, 1), XLYBB_MASK, PPCCOM, PPCNONE, {BOE, BI}},
    {"bclr", XLLK(19, 16, 0), XLBH_MASK, PPCCOM, PPCNONE, {BO, BI, BH}},
    {"bclrl", XLLK(19, 16, 1), XLBH_MASK, PPCCOM, PPCNONE, {BO, BI, BH}},
    {"bcr", XLLK(19, 16, 0), XLBB_MASK, PWRCOM, PPCNONE, {BO, BI}},
    {"bcrl", XLLK(19, 16, 1), XLBB_MASK, PWRCOM, PPCNONE, {BO, BI}},
    {"crnot", XL(19, 33), XL_MASK, PPCCOM, PPCNONE, {BT, BI, BBA}},
    {"crnor", XL(19, 33), XL_MASK, COM, PPCNONE, {BT, BI, BB}},
    {"rfid", XL(19, 18), 0xffffffff, PPC64, PPCNONE, {}},
    {"rfmci", XL(19, 38), 0xffffffff, RFMCI, PPCNONE, {}},
    {"rfdi", XL(19, 39), 0xffffffff, E500MC, PPCNONE, {}},
    {"rfi", XL(19, 50), 0xffffffff, COM, PPCNONE, {}},
    {"rfci", XL(19, 51), 0xffffffff, PPC403 | BOOKE | E300 | A2 | PPC476, PPCNONE, {}},
    {"rfsvc", XL(19, 82), 0xffffffff, POWER, PPCNONE, {}},
    {"rfgi", XL(19, 102), 0xffffffff, E500MC | A2, PPCNONE, {}},
    {"crandc", XL(19, 129), XL_MASK, COM, PPCNONE, {BT, BI, BB}},
    {"isync", XL(19, 150), 0xffffffff, PPCCOM, PPCNONE, {}},
    {"ics", XL(19, 150), 0xffffffff, PWRCOM, PPCNONE, {}},
    {"crclr", XL(19, 193), XL_MASK, PPCCOM, PPCNONE, {BT, BAT, BBA}},
    {"crxor", XL(19, 193), XL_MASK, COM, PPCNONE, {BT, BI, BB}},
    {"dnh", X(19, 198), X_MASK, E500MC, PPCNONE, {TO, DUIS}},
    {"crnand", XL(19, 225), XL_MASK, COM, PPCNONE, {BT, BI, BB}},
    {"crand", XL(19, 257), XL_MASK, COM, PPCNONE, {BT, BI, BB}},
    {"hrfid", XL(19, 274), 0xffffffff, POWER5 | CELL, PPCNONE, {}},
    {"crset", XL(19, 289), XL_MASK, PPCCOM, PPCNONE, {BT, BAT, BBA}},
    {"creqv", XL(19, 289), XL_MASK, COM, PPCNONE, {BT, BI, BB}},
    {"doze", XL(19, 402), 0xffffffff, POWER6, PPCNONE, {}},
    {"crorc", XL(19, 417), XL_MASK, COM, PPCNONE, {BT, BI, BB}},
    {"nap", XL(19, 434), 0xffffffff, POWER6, PPCNONE, {}},
    {"crmove", XL(19, 449), XL_MASK, PPCCOM, PPCNONE, {BT, BI, BBA}},
    {"cror", XL(19, 449), XL_MASK, COM, PPCNONE, {BT, BI, BB}},
    {"sleep", XL(19, 466), 0xffffffff, POWER6, PPCNONE, {}},
    {"rvwinkle", XL(19, 498), 0xffffffff, POWER6, PPCNONE, {}},
    {"bctr", XLO(19, BOU, 528, 0), XLBOBIBB_MASK, COM, PPCNONE, {}},
    {"bctrl", XLO(19, BOU, 528, 1), XLBOBIBB_MASK, COM, PPCNONE, {}},
    {"bltctr", XLOCB(19, BOT, CBLT, 528, 0), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bltctr-", XLOCB(19, BOT, CBLT, 528, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bltctrl", XLOCB(19, BOT, CBLT, 528, 1), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bltctrl-", XLOCB(19, BOT, CBLT, 528, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bltctr+", XLOCB(19, BOTP, CBLT, 528, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bltctrl+", XLOCB(19, BOTP, CBLT, 528, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bltctr-", XLOCB(19, BOTM4, CBLT, 528, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bltctr+", XLOCB(19, BOTP4, CBLT, 528, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bltctrl-", XLOCB(19, BOTM4, CBLT, 528, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bltctrl+", XLOCB(19, BOTP4, CBLT, 528, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"blectr", XLOCB(19, BOF, CBGT, 528, 0), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"blectr-", XLOCB(19, BOF, CBGT, 528, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"blectrl", XLOCB(19, BOF, CBGT, 528, 1), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"blectrl-", XLOCB(19, BOF, CBGT, 528, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"blectr+", XLOCB(19, BOFP, CBGT, 528, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"blectrl+", XLOCB(19, BOFP, CBGT, 528, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"blectr-", XLOCB(19, BOFM4, CBGT, 528, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"blectr+", XLOCB(19, BOFP4, CBGT, 528, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"blectrl-", XLOCB(19, BOFM4, CBGT, 528, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"blectrl+", XLOCB(19, BOFP4, CBGT, 528, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"beqctr", XLOCB(19, BOT, CBEQ, 528, 0), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"beqctr-", XLOCB(19, BOT, CBEQ, 528, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"beqctrl", XLOCB(19, BOT, CBEQ, 528, 1), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"beqctrl-", XLOCB(19, BOT, CBEQ, 528, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"beqctr+", XLOCB(19, BOTP, CBEQ, 528, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"beqctrl+", XLOCB(19, BOTP, CBEQ, 528, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"beqctr-", XLOCB(19, BOTM4, CBEQ, 528, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"beqctr+", XLOCB(19, BOTP4, CBEQ, 528, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"beqctrl-", XLOCB(19, BOTM4, CBEQ, 528, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"beqctrl+", XLOCB(19, BOTP4, CBEQ, 528, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bgectr", XLOCB(19, BOF, CBLT, 528, 0), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bgectr-", XLOCB(19, BOF, CBLT, 528, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bgectrl", XLOCB(19, BOF, CBLT, 528, 1), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bgectrl-", XLOCB(19, BOF, CBLT, 528, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bgectr+", XLOCB(19, BOFP, CBLT, 528, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bgectrl+", XLOCB(19, BOFP, CBLT, 528, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bgectr-", XLOCB(19, BOFM4, CBLT, 528, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bgectr+", XLOCB(19, BOFP4, CBLT, 528, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bgectrl-", XLOCB(19, BOFM4, CBLT, 528, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bgectrl+", XLOCB(19, BOFP4, CBLT, 528, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bgtctr", XLOCB(19, BOT, CBGT, 528, 0), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bgtctr-", XLOCB(19, BOT, CBGT, 528, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bgtctrl", XLOCB(19, BOT, CBGT, 528, 1), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bgtctrl-", XLOCB(19, BOT, CBGT, 528, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bgtctr+", XLOCB(19, BOTP, CBGT, 528, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bgtctrl+", XLOCB(19, BOTP, CBGT, 528, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bgtctr-", XLOCB(19, BOTM4, CBGT, 528, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bgtctr+", XLOCB(19, BOTP4, CBGT, 528, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bgtctrl-", XLOCB(19, BOTM4, CBGT, 528, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bgtctrl+", XLOCB(19, BOTP4, CBGT, 528, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnlctr", XLOCB(19, BOF, CBLT, 528, 0), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bnlctr-", XLOCB(19, BOF, CBLT, 528, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnlctrl", XLOCB(19, BOF, CBLT, 528, 1), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bnlctrl-", XLOCB(19, BOF, CBLT, 528, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnlctr+", XLOCB(19, BOFP, CBLT, 528, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnlctrl+", XLOCB(19, BOFP, CBLT, 528, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnlctr-", XLOCB(19, BOFM4, CBLT, 528, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnlctr+", XLOCB(19, BOFP4, CBLT, 528, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnlctrl-", XLOCB(19, BOFM4, CBLT, 528, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnlctrl+", XLOCB(19, BOFP4, CBLT, 528, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnectr", XLOCB(19, BOF, CBEQ, 528, 0), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bnectr-", XLOCB(19, BOF, CBEQ, 528, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnectrl", XLOCB(19, BOF, CBEQ, 528, 1), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bnectrl-", XLOCB(19, BOF, CBEQ, 528, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnectr+", XLOCB(19, BOFP, CBEQ, 528, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnectrl+", XLOCB(19, BOFP, CBEQ, 528, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnectr-", XLOCB(19, BOFM4, CBEQ, 528, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnectr+", XLOCB(19, BOFP4, CBEQ, 528, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnectrl-", XLOCB(19, BOFM4, CBEQ, 528, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnectrl+", XLOCB(19, BOFP4, CBEQ, 528, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bngctr", XLOCB(19, BOF, CBGT, 528, 0), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bngctr-", XLOCB(19, BOF, CBGT, 528, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bngctrl", XLOCB(19, BOF, CBGT, 528, 1), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bngctrl-", XLOCB(19, BOF, CBGT, 528, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bngctr+", XLOCB(19, BOFP, CBGT, 528, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bngctrl+", XLOCB(19, BOFP, CBGT, 528, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bngctr-", XLOCB(19, BOFM4, CBGT, 528, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bngctr+", XLOCB(19, BOFP4, CBGT, 528, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bngctrl-", XLOCB(19, BOFM4, CBGT, 528, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bngctrl+", XLOCB(19, BOFP4, CBGT, 528, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bsoctr", XLOCB(19, BOT, CBSO, 528, 0), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bsoctr-", XLOCB(19, BOT, CBSO, 528, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bsoctrl", XLOCB(19, BOT, CBSO, 528, 1), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bsoctrl-", XLOCB(19, BOT, CBSO, 528, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bsoctr+", XLOCB(19, BOTP, CBSO, 528, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bsoctrl+", XLOCB(19, BOTP, CBSO, 528, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bsoctr-", XLOCB(19, BOTM4, CBSO, 528, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bsoctr+", XLOCB(19, BOTP4, CBSO, 528, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bsoctrl-", XLOCB(19, BOTM4, CBSO, 528, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bsoctrl+", XLOCB(19, BOTP4, CBSO, 528, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnsctr", XLOCB(19, BOF, CBSO, 528, 0), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bnsctr-", XLOCB(19, BOF, CBSO, 528, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnsctrl", XLOCB(19, BOF, CBSO, 528, 1), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bnsctrl-", XLOCB(19, BOF, CBSO, 528, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnsctr+", XLOCB(19, BOFP, CBSO, 528, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnsctrl+", XLOCB(19, BOFP, CBSO, 528, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnsctr-", XLOCB(19, BOFM4, CBSO, 528, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnsctr+", XLOCB(19, BOFP4, CBSO, 528, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnsctrl-", XLOCB(19, BOFM4, CBSO, 528, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnsctrl+", XLOCB(19, BOFP4, CBSO, 528, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bunctr", XLOCB(19, BOT, CBSO, 528, 0), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bunctr-", XLOCB(19, BOT, CBSO, 528, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bunctrl", XLOCB(19, BOT, CBSO, 528, 1), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bunctrl-", XLOCB(19, BOT, CBSO, 528, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bunctr+", XLOCB(19, BOTP, CBSO, 528, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bunctrl+", XLOCB(19, BOTP, CBSO, 528, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bunctr-", XLOCB(19, BOTM4, CBSO, 528, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bunctr+", XLOCB(19, BOTP4, CBSO, 528, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bunctrl-", XLOCB(19, BOTM4, CBSO, 528, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bunctrl+", XLOCB(19, BOTP4, CBSO, 528, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnuctr", XLOCB(19, BOF, CBSO, 528, 0), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bnuctr-", XLOCB(19, BOF, CBSO, 528, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnuctrl", XLOCB(19, BOF, CBSO, 528, 1), XLBOCBBB_MASK, PPCCOM, PPCNONE, {CR}},
    {"bnuctrl-", XLOCB(19, BOF, CBSO, 528, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnuctr+", XLOCB(19, BOFP, CBSO, 528, 0), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnuctrl+", XLOCB(19, BOFP, CBSO, 528, 1), XLBOCBBB_MASK, PPCCOM, POWER4, {CR}},
    {"bnuctr-", XLOCB(19, BOFM4, CBSO, 528, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnuctr+", XLOCB(19, BOFP4, CBSO, 528, 0), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnuctrl-", XLOCB(19, BOFM4, CBSO, 528, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"bnuctrl+", XLOCB(19, BOFP4, CBSO, 528, 1), XLBOCBBB_MASK, POWER4, PPCNONE, {CR}},
    {"btctr", XLO(19, BOT, 528, 0), XLBOBB_MASK, PPCCOM, PPCNONE, {BI}},
    {"btctr-", XLO(19, BOT, 528, 0), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"btctrl", XLO(19, BOT, 528, 1), XLBOBB_MASK, PPCCOM, PPCNONE, {BI}},
    {"btctrl-", XLO(19, BOT, 528, 1), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"btctr+", XLO(19, BOTP, 528, 0), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"btctrl+", XLO(19, BOTP, 528, 1), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"btctr-", XLO(19, BOTM4, 528, 0), XLBOBB_MASK, POWER4, PPCNONE, {BI}},
    {"btctr+", XLO(19, BOTP4, 528, 0), XLBOBB_MASK, POWER4, PPCNONE, {BI}},
    {"btctrl-", XLO(19, BOTM4, 528, 1), XLBOBB_MASK, POWER4, PPCNONE, {BI}},
    {"btctrl+", XLO(19, BOTP4, 528, 1), XLBOBB_MASK, POWER4, PPCNONE, {BI}},
    {"bfctr", XLO(19, BOF, 528, 0), XLBOBB_MASK, PPCCOM, PPCNONE, {BI}},
    {"bfctr-", XLO(19, BOF, 528, 0), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bfctrl", XLO(19, BOF, 528, 1), XLBOBB_MASK, PPCCOM, PPCNONE, {BI}},
    {"bfctrl-", XLO(19, BOF, 528, 1), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bfctr+", XLO(19, BOFP, 528, 0), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bfctrl+", XLO(19, BOFP, 528, 1), XLBOBB_MASK, PPCCOM, POWER4, {BI}},
    {"bfctr-", XLO(19, BOFM4, 528, 0), XLBOBB_MASK, POWER4, PPCNONE, {BI}},
    {"bfctr+", XLO(19, BOFP4, 528, 0), XLBOBB_MASK, POWER4, PPCNONE, {BI}},
    {"bfctrl-", XLO(19, BOFM4, 528, 1), XLBOBB_MASK, POWER4, PPCNONE, {BI}},
    {"bfctrl+", XLO(19, BOFP4, 528, 1), XLBOBB_MASK, POWER4, PPCNONE, {BI}},
    {"bcctr-", XLYLK(19, 528, 0, 0), XLYBB_MASK, PPCCOM, PPCNONE, {BOE, BI}},
    {"bcctrl-", XLYLK(19, 528, 0, 1), XLYBB_MASK, PPCCOM, PPCNONE, {BOE, BI}},
    {"bcctr+", XLYLK(19, 528, 1, 0), XLYBB_MASK, PPCCOM, PPCNONE, {BOE, BI}},
    {"bcctrl+", XLYLK(19, 528, 1, 1), XLYBB_MASK, PPCCOM, PPCNONE, {BOE, BI}},
    {"bcctr", XLLK(19, 528, 0), XLBH_MASK, PPCCOM, PPCNONE, {BO, BI, BH}},
    {"bcctrl", XLLK(19, 528, 1), XLBH_MASK, PPCCOM, PPCNONE, {BO, BI, BH}},
    {"bcc", XLLK(19, 528, 0), XLBB_MASK, PWRCOM, PPCNONE, {BO, BI}},
    {"bccl", XLLK(19, 528, 1), XLBB_MASK, PWRCOM, PPCNONE, {BO, BI}},

    // Rotates and logical immediates.
    {"rlwimi", M(20, 0), M_MASK, PPCCOM, PPCNONE, {RA, RT, SH, MB, ME}},
    {"rlimi", M(20, 0), M_MASK, PWRCOM, PPCNONE, {RA, RT, SH, MB, ME}},
    {"rlwimi.", M(20, 1), M_MASK, PPCCOM, PPCNONE, {RA, RT, SH, MB, ME}},
    {"rlimi.", M(20, 1), M_MASK, PWRCOM, PPCNONE, {RA, RT, SH, MB, ME}},
    {"rotlwi", MMBME(21, 0, 31, 0), MMBME_MASK, PPCCOM, PPCNONE, {RA, RT, SH}},
    {"clrlwi", MME(21, 31, 0), MSHME_MASK, PPCCOM, PPCNONE, {RA, RT, CRB}},
    {"rlwinm", M(21, 0), M_MASK, PPCCOM, PPCNONE, {RA, RT, SH, MB, ME}},
    {"rlinm", M(21, 0), M_MASK, PWRCOM, PPCNONE, {RA, RT, SH, MB, ME}},
    {"rotlwi.", MMBME(21, 0, 31, 1), MMBME_MASK, PPCCOM, PPCNONE, {RA, RT, SH}},
    {"clrlwi.", MME(21, 31, 1), MSHME_MASK, PPCCOM, PPCNONE, {RA, RT, CRB}},
    {"rlwinm.", M(21, 1), M_MASK, PPCCOM, PPCNONE, {RA, RT, SH, MB, ME}},
    {"rlinm.", M(21, 1), M_MASK, PWRCOM, PPCNONE, {RA, RT, SH, MB, ME}},
    {"rlmi", M(22, 0), M_MASK, M601, PPCNONE, {RA, RT, RB, MB, ME}},
    {"rlmi.", M(22, 1), M_MASK, M601, PPCNONE, {RA, RT, RB, MB, ME}},
    {"rotlw", MMBME(23, 0, 31, 0), MMBME_MASK, PPCCOM, PPCNONE, {RA, RT, RB}},
    {"rlwnm", M(23, 0), M_MASK, PPCCOM, PPCNONE, {RA, RT, RB, MB, ME}},
    {"rlnm", M(23, 0), M_MASK, PWRCOM, PPCNONE, {RA, RT, RB, MB, ME}},
    {"rotlw.", MMBME(23, 0, 31, 1), MMBME_MASK, PPCCOM, PPCNONE, {RA, RT, RB}},
    {"rlwnm.", M(23, 1), M_MASK, PPCCOM, PPCNONE, {RA, RT, RB, MB, ME}},
    {"rlnm.", M(23, 1), M_MASK, PWRCOM, PPCNONE, {RA, RT, RB, MB, ME}},
    {"nop", OP(24), 0xffffffff, PPCCOM, PPCNONE, {}},
    {"ori", OP(24), OP_MASK, PPCCOM, PPCNONE, {RA, RT, UI}},
    {"oril", OP(24), OP_MASK, PWRCOM, PPCNONE, {RA, RT, UI}},
    {"oris", OP(25), OP_MASK, PPCCOM, PPCNONE, {RA, RT, UI}},
    {"oriu", OP(25), OP_MASK, PWRCOM, PPCNONE, {RA, RT, UI}},
    {"xori", OP(26), OP_MASK, PPCCOM, PPCNONE, {RA, RT, UI}},
    {"xoril", OP(26), OP_MASK, PWRCOM, PPCNONE, {RA, RT, UI}},
    {"xoris", OP(27), OP_MASK, PPCCOM, PPCNONE, {RA, RT, UI}},
    {"xoriu", OP(27), OP_MASK, PWRCOM, PPCNONE, {RA, RT, UI}},
    {"andi.", OP(28), OP_MASK, PPCCOM, PPCNONE, {RA, RT, UI}},
    {"andil.", OP(28), OP_MASK, PWRCOM, PPCNONE, {RA, RT, UI}},
    {"andis.", OP(29), OP_MASK, PPCCOM, PPCNONE, {RA, RT, UI}},
    {"andiu.", OP(29), OP_MASK, PWRCOM, PPCNONE, {RA, RT, UI}},

    // 64-bit rotates.
    {"rotldi", MD(30, 0, 0), MDMB_MASK, PPC64, PPCNONE, {RA, RT, SH6}},
    {"clrldi", MD(30, 0, 0), MDSH_MASK, PPC64, PPCNONE, {RA, RT, MB6}},
    {"rldicl", MD(30, 0, 0), MD_MASK, PPC64, PPCNONE, {RA, RT, SH6, MB6}},
    {"rotldi.", MD(30, 0, 1), MDMB_MASK, PPC64, PPCNONE, {RA, RT, SH6}},
    {"clrldi.", MD(30, 0, 1), MDSH_MASK, PPC64, PPCNONE, {RA, RT, MB6}},
    {"rldicl.", MD(30, 0, 1), MD_MASK, PPC64, PPCNONE, {RA, RT, SH6, MB6}},
    {"rldicr", MD(30, 1, 0), MD_MASK, PPC64, PPCNONE, {RA, RT, SH6, MB6}},
    {"rldicr.", MD(30, 1, 1), MD_MASK, PPC64, PPCNONE, {RA, RT, SH6, MB6}},
    {"rldic", MD(30, 2, 0), MD_MASK, PPC64, PPCNONE, {RA, RT, SH6, MB6}},
    {"rldic.", MD(30, 2, 1), MD_MASK, PPC64, PPCNONE, {RA, RT, SH6, MB6}},
    {"rldimi", MD(30, 3, 0), MD_MASK, PPC64, PPCNONE, {RA, RT, SH6, MB6}},
    {"rldimi.", MD(30, 3, 1), MD_MASK, PPC64, PPCNONE, {RA, RT, SH6, MB6}},
    {"rotld", MDS(30, 8, 0), MDSMB_MASK, PPC64, PPCNONE, {RA, RT, RB}},
    {"rldcl", MDS(30, 8, 0), MDS_MASK, PPC64, PPCNONE, {RA, RT, RB, MB6}},
    {"rotld.", MDS(30, 8, 1), MDSMB_MASK, PPC64, PPCNONE, {RA, RT, RB}},
    {"rldcl.", MDS(30, 8, 1), MDS_MASK, PPC64, PPCNONE, {RA, RT, RB, MB6}},
    {"rldcr", MDS(30, 9, 0), MDS_MASK, PPC64, PPCNONE, {RA, RT, RB, MB6}},
    {"rldcr.", MDS(30, 9, 1), MDS_MASK, PPC64, PPCNONE, {RA, RT, RB, MB6}},

    // Compares.
    {"cmpw", XOPL(31, 0, 0), XCMPL_MASK, PPCCOM, PPCNONE, {OBF, RA, RB}},
    {"cmpd", XOPL(31, 0, 1), XCMPL_MASK, PPC64, PPCNONE, {OBF, RA, RB}},
    {"cmp", X(31, 0), XCMP_MASK, PPC, PPCNONE, {BF, L, RA, RB}},
    {"cmp", X(31, 0), XCMP_MASK, PWRCOM, PPCNONE, {BF, RA, RB}},
    {"cmplw", XOPL(31, 32, 0), XCMPL_MASK, PPCCOM, PPCNONE, {OBF, RA, RB}},
    {"cmpld", XOPL(31, 32, 1), XCMPL_MASK, PPC64, PPCNONE, {OBF, RA, RB}},
    {"cmpl", X(31, 32), XCMP_MASK, PPC, PPCNONE, {BF, L, RA, RB}},
    {"cmpl", X(31, 32), XCMP_MASK, PWRCOM, PPCNONE, {BF, RA, RB}},

    // Traps, with the POWER names.
    {"twlgt", XTO(31, 4, TOLGT), XTO_MASK, PPCCOM, PPCNONE, {RA, RB}},
    {"tlgt", XTO(31, 4, TOLGT), XTO_MASK, PWRCOM, PPCNONE, {RA, RB}},
    {"twllt", XTO(31, 4, TOLLT), XTO_MASK, PPCCOM, PPCNONE, {RA, RB}},
    {"tllt", XTO(31, 4, TOLLT), XTO_MASK, PWRCOM, PPCNONE, {RA, RB}},
    {"tweq", XTO(31, 4, TOEQ), XTO_MASK, PPCCOM, PPCNONE, {RA, RB}},
    {"teq", XTO(31, 4, TOEQ), XTO_MASK, PWRCOM, PPCNONE, {RA, RB}},
    {"twlge", XTO(31, 4, TOLGE), XTO_MASK, PPCCOM, PPCNONE, {RA, RB}},
    {"tlge", XTO(31, 4, TOLGE), XTO_MASK, PWRCOM, PPCNONE, {RA, RB}},
    {"twlnl", XTO(31, 4, TOLNL), XTO_MASK, PPCCOM, PPCNONE, {RA, RB}},
    {"tlnl", XTO(31, 4, TOLNL), XTO_MASK, PWRCOM, PPCNONE, {RA, RB}},
    {"twlle", XTO(31, 4, TOLLE), XTO_MASK, PPCCOM, PPCNONE, {RA, RB}},
    {"tlle", XTO(31, 4, TOLLE), XTO_MASK, PWRCOM, PPCNONE, {RA, RB}},
    {"twlng", XTO(31, 4, TOLNG), XTO_MASK, PPCCOM, PPCNONE, {RA, RB}},
    {"tlng", XTO(31, 4, TOLNG), XTO_MASK, PWRCOM, PPCNONE, {RA, RB}},
    {"twgt", XTO(31, 4, TOGT), XTO_MASK, PPCCOM, PPCNONE, {RA, RB}},
    {"tgt", XTO(31, 4, TOGT), XTO_MASK, PWRCOM, PPCNONE, {RA, RB}},
    {"twge", XTO(31, 4, TOGE), XTO_MASK, PPCCOM, PPCNONE, {RA, RB}},
    {"tge", XTO(31, 4, TOGE), XTO_MASK, PWRCOM, PPCNONE, {RA, RB}},
    {"twnl", XTO(31, 4, TONL), XTO_MASK, PPCCOM, PPCNONE, {RA, RB}},
    {"tnl", XTO(31, 4, TONL), XTO_MASK, PWRCOM, PPCNONE, {RA, RB}},
    {"twlt", XTO(31, 4, TOLT), XTO_MASK, PPCCOM, PPCNONE, {RA, RB}},
    {"tlt", XTO(31, 4, TOLT), XTO_MASK, PWRCOM, PPCNONE, {RA, RB}},
    {"twle", XTO(31, 4, TOLE), XTO_MASK, PPCCOM, PPCNONE, {RA, RB}},
    {"tle", XTO(31, 4, TOLE), XTO_MASK, PWRCOM, PPCNONE, {RA, RB}},
    {"twng", XTO(31, 4, TONG), XTO_MASK, PPCCOM, PPCNONE, {RA, RB}},
    {"tng", XTO(31, 4, TONG), XTO_MASK, PWRCOM, PPCNONE, {RA, RB}},
    {"twne", XTO(31, 4, TONE), XTO_MASK, PPCCOM, PPCNONE, {RA, RB}},
    {"tne", XTO(31, 4, TONE), XTO_MASK, PWRCOM, PPCNONE, {RA, RB}},
    {"trap", XTO(31, 4, TOU), 0xffffffff, PPCCOM, PPCNONE, {}},
    {"tw", X(31, 4), X_MASK, PPCCOM, PPCNONE, {TO, RA, RB}},
    {"t", X(31, 4), X_MASK, PWRCOM, PPCNONE, {TO, RA, RB}},
    {"tdlgt", XTO(31, 68, TOLGT), XTO_MASK, PPC64, PPCNONE, {RA, RB}},
    {"tdllt", XTO(31, 68, TOLLT), XTO_MASK, PPC64, PPCNONE, {RA, RB}},
    {"tdeq", XTO(31, 68, TOEQ), XTO_MASK, PPC64, PPCNONE, {RA, RB}},
    {"tdlge", XTO(31, 68, TOLGE), XTO_MASK, PPC64, PPCNONE, {RA, RB}},
    {"tdlnl", XTO(31, 68, TOLNL), XTO_MASK, PPC64, PPCNONE, {RA, RB}},
    {"tdlle", XTO(31, 68, TOLLE), XTO_MASK, PPC64, PPCNONE, {RA, RB}},
    {"tdlng", XTO(31, 68, TOLNG), XTO_MASK, PPC64, PPCNONE, {RA, RB}},
    {"tdgt", XTO(31, 68, TOGT), XTO_MASK, PPC64, PPCNONE, {RA, RB}},
    {"tdge", XTO(31, 68, TOGE), XTO_MASK, PPC64, PPCNONE, {RA, RB}},
    {"tdnl", XTO(31, 68, TONL), XTO_MASK, PPC64, PPCNONE, {RA, RB}},
    {"tdlt", XTO(31, 68, TOLT), XTO_MASK, PPC64, PPCNONE, {RA, RB}},
    {"tdle", XTO(31, 68, TOLE), XTO_MASK, PPC64, PPCNONE, {RA, RB}},
    {"tdng", XTO(31, 68, TONG), XTO_MASK, PPC64, PPCNONE, {RA, RB}},
    {"tdne", XTO(31, 68, TONE), XTO_MASK, PPC64, PPCNONE, {RA, RB}},
    {"td", X(31, 68), X_MASK, PPC64, PPCNONE, {TO, RA, RB}},

    // Integer arithmetic.  Each XO-form instruction has its record ("."),
    // overflow ("o") and combined forms; POWER names follow the PowerPC ones.
    {"subfc", XO(31, 8, 0, 0), XO_MASK, PPCCOM, PPCNONE, {RT, RA, RB}},
    {"sf", XO(31, 8, 0, 0), XO_MASK, PWRCOM, PPCNONE, {RT, RA, RB}},
    {"subc", XO(31, 8, 0, 0), XO_MASK, PPCCOM, PPCNONE, {RT, RB, RA}},
    {"subfc.", XO(31, 8, 0, 1), XO_MASK, PPCCOM, PPCNONE, {RT, RA, RB}},
    {"sf.", XO(31, 8, 0, 1), XO_MASK, PWRCOM, PPCNONE, {RT, RA, RB}},
    {"subc.", XO(31, 8, 0, 1), XO_MASK, PPCCOM, PPCNONE, {RT, RB, RA}},
    {"subfco", XO(31, 8, 1, 0), XO_MASK, PPCCOM, PPCNONE, {RT, RA, RB}},
    {"sfo", XO(31, 8, 1, 0), XO_MASK, PWRCOM, PPCNONE, {RT, RA, RB}},
    {"subco", XO(31, 8, 1, 0), XO_MASK, PPCCOM, PPCNONE, {RT, RB, RA}},
    {"subfco.", XO(31, 8, 1, 1), XO_MASK, PPCCOM, PPCNONE, {RT, RA, RB}},
    {"sfo.", XO(31, 8, 1, 1), XO_MASK, PWRCOM, PPCNONE, {RT, RA, RB}},
    {"subco.", XO(31, 8, 1, 1), XO_MASK, PPCCOM, PPCNONE, {RT, RB, RA}},
    {"mulhdu", XO(31, 9, 0, 0), XO_MASK, PPC64, PPCNONE, {RT, RA, RB}},
    {"mulhdu.", XO(31, 9, 0, 1), XO_MASK, PPC64, PPCNONE, {RT, RA, RB}},
    {"addc", XO(31, 10, 0, 0), XO_MASK, PPCCOM, PPCNONE, {RT, RA, RB}},
    {"a", XO(31, 10, 0, 0), XO_MASK, PWRCOM, PPCNONE, {RT, RA, RB}},
    {"addc.", XO(31, 10, 0, 1), XO_MASK, PPCCOM, PPCNONE, {RT, RA, RB}},
    {"a.", XO(31, 10, 0, 1), XO_MASK, PWRCOM, PPCNONE, {RT, RA, RB}},
    {"addco", XO(31, 10, 1, 0), XO_MASK, PPCCOM, PPCNONE, {RT, RA, RB}},
    {"ao", XO(31, 10, 1, 0), XO_MASK, PWRCOM, PPCNONE, {RT, RA, RB}},
    {"addco.", XO(31, 10, 1, 1), XO_MASK, PPCCOM, PPCNONE, {RT, RA, RB}},
    {"ao.", XO(31, 10, 1, 1), XO_MASK, PWRCOM, PPCNONE, {RT, RA, RB}},
    {"mulhwu", XO(31, 11, 0, 0), XO_MASK, PPC, PPCNONE, {RT, RA, RB}},
    {"mulhwu.", XO(31, 11, 0, 1), XO_MASK, PPC, PPCNONE, {RT, RA, RB}},
    {"subf", XO(31, 40, 0, 0), XO_MASK, PPC, PPCNONE, {RT, RA, RB}},
    {"sub", XO(31, 40, 0, 0), XO_MASK, PPC, PPCNONE, {RT, RB, RA}},
    {"subf.", XO(31, 40, 0, 1), XO_MASK, PPC, PPCNONE, {RT, RA, RB}},
    {"sub.", XO(31, 40, 0, 1), XO_MASK, PPC, PPCNONE, {RT, RB, RA}},
    {"subfo", XO(31, 40, 1, 0), XO_MASK, PPC, PPCNONE, {RT, RA, RB}},
    {"subo", XO(31, 40, 1, 0), XO_MASK, PPC, PPCNONE, {RT, RB, RA}},
    {"subfo.", XO(31, 40, 1, 1), XO_MASK, PPC, PPCNONE, {RT, RA, RB}},
    {"subo.", XO(31, 40, 1, 1), XO_MASK, PPC, PPCNONE, {RT, RB, RA}},
    {"mulhd", XO(31, 73, 0, 0), XO_MASK, PPC64, PPCNONE, {RT, RA, RB}},
    {"mulhd.", XO(31, 73, 0, 1), XO_MASK, PPC64, PPCNONE, {RT, RA, RB}},
    {"addg6s", XO(31, 74, 0, 0), XO_MASK, POWER7, PPCNONE, {RT, RA, RB}},
    {"mulhw", XO(31, 75, 0, 0), XO_MASK, PPC, PPCNONE, {RT, RA, RB}},
    {"mulhw.", XO(31, 75, 0, 1), XO_MASK, PPC, PPCNONE, {RT, RA, RB}},
    {"neg", XO(31, 104, 0, 0), XORB_MASK, COM, PPCNONE, {RT, RA}},
    {"neg.", XO(31, 104, 0, 1), XORB_MASK, COM, PPCNONE, {RT, RA}},
    {"nego", XO(31, 104, 1, 0), XORB_MASK, COM, PPCNONE, {RT, RA}},
    {"nego.", XO(31, 104, 1, 1), XORB_MASK, COM, PPCNONE, {RT, RA}},
    {"mul", XO(31, 107, 0, 0), XO_MASK, M601, PPCNONE, {RT, RA, RB}},
    {"mul.", XO(31, 107, 0, 1), XO_MASK, M601, PPCNONE, {RT, RA, RB}},
    {"mulo", XO(31, 107, 1, 0), XO_MASK, M601, PPCNONE, {RT, RA, RB}},
    {"mulo.", XO(31, 107, 1, 1), XO_MASK, M601, PPCNONE, {RT, RA, RB}},
    {"subfe", XO(31, 136, 0, 0), XO_MASK, PPCCOM, PPCNONE, {RT, RA, RB}},
    {"sfe", XO(31, 136, 0, 0), XO_MASK, PWRCOM, PPCNONE, {RT, RA, RB}},
    {"subfe.", XO(31, 136, 0, 1), XO_MASK, PPCCOM, PPCNONE, {RT, RA, RB}},
    {"sfe.", XO(31, 136, 0, 1), XO_MASK, PWRCOM, PPCNONE, {RT, RA, RB}},
    {"subfeo", XO(31, 136, 1, 0), XO_MASK, PPCCOM, PPCNONE, {RT, RA, RB}},
    {"sfeo", XO(31, 136, 1, 0), XO_MASK, PWRCOM, PPCNONE, {RT, RA, RB}},
    {"subfeo.", XO(31, 136, 1, 1), XO_MASK, PPCCOM, PPCNONE, {RT, RA, RB}},
    {"sfeo.", XO(31, 136, 1, 1), XO_MASK, PWRCOM, PPCNONE, {RT, RA, RB}},
    {"adde", XO(31, 138, 0, 0), XO_MASK, PPCCOM, PPCNONE, {RT, RA, RB}},
    {"ae", XO(31, 138, 0, 0), XO_MASK, PWRCOM, PPCNONE, {RT, RA, RB}},
    {"adde.", XO(31, 138, 0, 1), XO_MASK, PPCCOM, PPCNONE, {RT, RA, RB}},
    {"ae.", XO(31, 138, 0, 1), XO_MASK, PWRCOM, PPCNONE, {RT, RA, RB}},
    {"addeo", XO(31, 138, 1, 0), XO_MASK, PPCCOM, PPCNONE, {RT, RA, RB}},
    {"aeo", XO(31, 138, 1, 0), XO_MASK, PWRCOM, PPCNONE, {RT, RA, RB}},
    {"addeo.", XO(31, 138, 1, 1), XO_MASK, PPCCOM, PPCNONE, {RT, RA, RB}},
    {"aeo.", XO(31, 138, 1, 1), XO_MASK, PWRCOM, PPCNONE, {RT, RA, RB}},
    {"subfze", XO(31, 200, 0, 0), XORB_MASK, PPCCOM, PPCNONE, {RT, RA}},
    {"sfze", XO(31, 200, 0, 0), XORB_MASK, PWRCOM, PPCNONE, {RT, RA}},
    {"subfze.", XO(31, 200, 0, 1), XORB_MASK, PPCCOM, PPCNONE, {RT, RA}},
    {"sfze.", XO(31, 200, 0, 1), XORB_MASK, PWRCOM, PPCNONE, {RT, RA}},
    {"subfzeo", XO(31, 200, 1, 0), XORB_MASK, PPCCOM, PPCNONE, {RT, RA}},
    {"sfzeo", XO(31, 200, 1, 0), XORB_MASK, PWRCOM, PPCNONE, {RT, RA}},
    {"subfzeo.", XO(31, 200, 1, 1), XORB_MASK, PPCCOM, PPCNONE, {RT, RA}},
    {"sfzeo.", XO(31, 200, 1, 1), XORB_MASK, PWRCOM, PPCNONE, {RT, RA}},
    {"addze", XO(31, 202, 0, 0), XORB_MASK, PPCCOM, PPCNONE, {RT, RA}},
    {"aze", XO(31, 202, 0, 0), XORB_MASK, PWRCOM, PPCNONE, {RT, RA}},
    {"addze.", XO(31, 202, 0, 1), XORB_MASK, PPCCOM, PPCNONE, {RT, RA}},
    {"aze.", XO(31, 202, 0, 1), XORB_MASK, PWRCOM, PPCNONE, {RT, RA}},
    {"addzeo", XO(31, 202, 1, 0), XORB_MASK, PPCCOM, PPCNONE, {RT, RA}},
    {"azeo", XO(31, 202, 1, 0), XORB_MASK, PWRCOM, PPCNONE, {RT, RA}},
    {"addzeo.", XO(31, 202, 1, 1), XORB_MASK, PPCCOM, PPCNONE, {RT, RA}},
    {"azeo.", XO(31, 202, 1, 1), XORB_MASK, PWRCOM, PPCNONE, {RT, RA}},
    {"subfme", XO(31, 232, 0, 0), XORB_MASK, PPCCOM, PPCNONE, {RT, RA}},
    {"sfme", XO(31, 232, 0, 0), XORB_MASK, PWRCOM, PPCNONE, {RT, RA}},
    {"subfme.", XO(31, 232, 0, 1), XORB_MASK, PPCCOM, PPCNONE, {RT, RA}},
    {"sfme.", XO(31, 232, 0, 1), XORB_MASK, PWRCOM, PPCNONE, {RT, RA}},
    {"subfmeo", XO(31, 232, 1, 0), XORB_MASK, PPCCOM, PPCNONE, {RT, RA}},
    {"sfmeo", XO(31, 232, 1, 0), XORB_MASK, PWRCOM, PPCNONE, {RT, RA}},
    {"subfmeo.", XO(31, 232, 1, 1), XORB_MASK, PPCCOM, PPCNONE, {RT, RA}},
    {"sfmeo.", XO(31, 232, 1, 1), XORB_MASK, PWRCOM, PPCNONE, {RT, RA}},
    {"mulld", XO(31, 233, 0, 0), XO_MASK, PPC64, PPCNONE, {RT, RA, RB}},
    {"mulld.", XO(31, 233, 0, 1), XO_MASK, PPC64, PPCNONE, {RT, RA, RB}},
    {"mulldo", XO(31, 233, 1, 0), XO_MASK, PPC64, PPCNONE, {RT, RA, RB}},
    {"mulldo.", XO(31, 233, 1, 1), XO_MASK, PPC64, PPCNONE, {RT, RA, RB}},
    {"addme", XO(31, 234, 0, 0), XORB_MASK, PPCCOM, PPCNONE, {RT, RA}},
    {"ame", XO(31, 234, 0, 0), XORB_MASK, PWRCOM, PPCNONE, {RT, RA}},
    {"addme.", XO(31, 234, 0, 1), XORB_MASK, PPCCOM, PPCNONE, {RT, RA}},
    {"ame.", XO(31, 234, 0, 1), XORB_MASK, PWRCOM, PPCNONE, {RT, RA}},
    {"addmeo", XO(31, 234, 1, 0), XORB_MASK, PPCCOM, PPCNONE, {RT, RA}},
    {"ameo", XO(31, 234, 1, 0), XORB_MASK, PWRCOM, PPCNONE, {RT, RA}},
    {"addmeo.", XO(31, 234, 1, 1), XORB_MASK, PPCCOM, PPCNONE, {RT, RA}},
    {"ameo.", XO(31, 234, 1, 1), XORB_MASK, PWRCOM, PPCNONE, {RT, RA}},
    {"mullw", XO(31, 235, 0, 0), XO_MASK, PPCCOM, PPCNONE, {RT, RA, RB}},
    {"muls", XO(31, 235, 0, 0), XO_MASK, PWRCOM, PPCNONE, {RT, RA, RB}},
    {"mullw.", XO(31, 235, 0, 1), XO_MASK, PPCCOM, PPCNONE, {RT, RA, RB}},
    {"muls.", XO(31, 235, 0, 1), XO_MASK, PWRCOM, PPCNONE, {RT, RA, RB}},
    {"mullwo", XO(31, 235, 1, 0), XO_MASK, PPCCOM, PPCNONE, {RT, RA, RB}},
    {"mulso", XO(31, 235, 1, 0), XO_MASK, PWRCOM, PPCNONE, {RT, RA, RB}},
    {"mullwo.", XO(31, 235, 1, 1), XO_MASK, PPCCOM, PPCNONE, {RT, RA, RB}},
    {"mulso.", XO(31, 235, 1, 1), XO_MASK, PWRCOM, PPCNONE, {RT, RA, RB}},
    {"doz", XO(31, 264, 0, 0), XO_MASK, M601, PPCNONE, {RT, RA, RB}},
    {"doz.", XO(31, 264, 0, 1), XO_MASK, M601, PPCNONE, {RT, RA, RB}},
    {"dozo", XO(31, 264, 1, 0), XO_MASK, M601, PPCNONE, {RT, RA, RB}},
    {"dozo.", XO(31, 264, 1, 1), XO_MASK, M601, PPCNONE, {RT, RA, RB}},
    {"add", XO(31, 266, 0, 0), XO_MASK, PPCCOM, PPCNONE, {RT, RA, RB}},
    {"cax", XO(31, 266, 0, 0), XO_MASK, PWRCOM, PPCNONE, {RT, RA, RB}},
    {"add.", XO(31, 266, 0, 1), XO_MASK, PPCCOM, PPCNONE, {RT, RA, RB}},
    {"cax.", XO(31, 266, 0, 1), XO_MASK, PWRCOM, PPCNONE, {RT, RA, RB}},
    {"addo", XO(31, 266, 1, 0), XO_MASK, PPCCOM, PPCNONE, {RT, RA, RB}},
    {"caxo", XO(31, 266, 1, 0), XO_MASK, PWRCOM, PPCNONE, {RT, RA, RB}},
    {"addo.", XO(31, 266, 1, 1), XO_MASK, PPCCOM, PPCNONE, {RT, RA, RB}},
    {"caxo.", XO(31, 266, 1, 1), XO_MASK, PWRCOM, PPCNONE, {RT, RA, RB}},
    {"div", XO(31, 331, 0, 0), XO_MASK, M601, PPCNONE, {RT, RA, RB}},
    {"div.", XO(31, 331, 0, 1), XO_MASK, M601, PPCNONE, {RT, RA, RB}},
    {"divo", XO(31, 331, 1, 0), XO_MASK, M601, PPCNONE, {RT, RA, RB}},
    {"divo.", XO(31, 331, 1, 1), XO_MASK, M601, PPCNONE, {RT, RA, RB}},
    {"abs", XO(31, 360, 0, 0), XORB_MASK, M601, PPCNONE, {RT, RA}},
    {"abs.", XO(31, 360, 0, 1), XORB_MASK, M601, PPCNONE, {RT, RA}},
    {"abso", XO(31, 360, 1, 0), XORB_MASK, M601, PPCNONE, {RT, RA}},
    {"abso.", XO(31, 360, 1, 1), XORB_MASK, M601, PPCNONE, {RT, RA}},
    {"divs", XO(31, 363, 0, 0), XO_MASK, M601, PPCNONE, {RT, RA, RB}},
    {"divs.", XO(31, 363, 0, 1), XO_MASK, M601, PPCNONE, {RT, RA, RB}},
    {"divso", XO(31, 363, 1, 0), XO_MASK, M601, PPCNONE, {RT, RA, RB}},
    {"divso.", XO(31, 363, 1, 1), XO_MASK, M601, PPCNONE, {RT, RA, RB}},
    {"divdeu", XO(31, 393, 0, 0), XO_MASK, POWER7, PPCNONE, {RT, RA, RB}},
    {"divdeu.", XO(31, 393, 0, 1), XO_MASK, POWER7, PPCNONE, {RT, RA, RB}},
    {"divdeuo", XO(31, 393, 1, 0), XO_MASK, POWER7, PPCNONE, {RT, RA, RB}},
    {"divdeuo.", XO(31, 393, 1, 1), XO_MASK, POWER7, PPCNONE, {RT, RA, RB}},
    {"divweu", XO(31, 395, 0, 0), XO_MASK, POWER7, PPCNONE, {RT, RA, RB}},
    {"divweu.", XO(31, 395, 0, 1), XO_MASK, POWER7, PPCNONE, {RT, RA, RB}},
    {"divweuo", XO(31, 395, 1, 0), XO_MASK, POWER7, PPCNONE, {RT, RA, RB}},
    {"divweuo.", XO(31, 395, 1, 1), XO_MASK, POWER7, PPCNONE, {RT, RA, RB}},
    {"divde", XO(31, 425, 0, 0), XO_MASK, POWER7, PPCNONE, {RT, RA, RB}},
    {"divde.", XO(31, 425, 0, 1), XO_MASK, POWER7, PPCNONE, {RT, RA, RB}},
    {"divdeo", XO(31, 425, 1, 0), XO_MASK, POWER7, PPCNONE, {RT, RA, RB}},
    {"divdeo.", XO(31, 425, 1, 1), XO_MASK, POWER7, PPCNONE, {RT, RA, RB}},
    {"divwe", XO(31, 427, 0, 0), XO_MASK, POWER7, PPCNONE, {RT, RA, RB}},
    {"divwe.", XO(31, 427, 0, 1), XO_MASK, POWER7, PPCNONE, {RT, RA, RB}},
    {"divweo", XO(31, 427, 1, 0), XO_MASK, POWER7, PPCNONE, {RT, RA, RB}},
    {"divweo.", XO(31, 427, 1, 1), XO_MASK, POWER7, PPCNONE, {RT, RA, RB}},
    {"divdu", XO(31, 457, 0, 0), XO_MASK, PPC64, PPCNONE, {RT, RA, RB}},
    {"divdu.", XO(31, 457, 0, 1), XO_MASK, PPC64, PPCNONE, {RT, RA, RB}},
    {"divduo", XO(31, 457, 1, 0), XO_MASK, PPC64, PPCNONE, {RT, RA, RB}},
    {"divduo.", XO(31, 457, 1, 1), XO_MASK, PPC64, PPCNONE, {RT, RA, RB}},
    {"divwu", XO(31, 459, 0, 0), XO_MASK, PPC, PPCNONE, {RT, RA, RB}},
    {"divwu.", XO(31, 459, 0, 1), XO_MASK, PPC, PPCNONE, {RT, RA, RB}},
    {"divwuo", XO(31, 459, 1, 0), XO_MASK, PPC, PPCNONE, {RT, RA, RB}},
    {"divwuo.", XO(31, 459, 1, 1), XO_MASK, PPC, PPCNONE, {RT, RA, RB}},
    {"nabs", XO(31, 488, 0, 0), XORB_MASK, M601, PPCNONE, {RT, RA}},
    {"nabs.", XO(31, 488, 0, 1), XORB_MASK, M601, PPCNONE, {RT, RA}},
    {"nabso", XO(31, 488, 1, 0), XORB_MASK, M601, PPCNONE, {RT, RA}},
    {"nabso.", XO(31, 488, 1, 1), XORB_MASK, M601, PPCNONE, {RT, RA}},
    {"divd", XO(31, 489, 0, 0), XO_MASK, PPC64, PPCNONE, {RT, RA, RB}},
    {"divd.", XO(31, 489, 0, 1), XO_MASK, PPC64, PPCNONE, {RT, RA, RB}},
    {"divdo", XO(31, 489, 1, 0), XO_MASK, PPC64, PPCNONE, {RT, RA, RB}},
    {"divdo.", XO(31, 489, 1, 1), XO_MASK, PPC64, PPCNONE, {RT, RA, RB}},
    {"divw", XO(31, 491, 0, 0), XO_MASK, PPC, PPCNONE, {RT, RA, RB}},
    {"divw.", XO(31, 491, 0, 1), XO_MASK, PPC, PPCNONE, {RT, RA, RB}},
    {"divwo", XO(31, 491, 1, 0), XO_MASK, PPC, PPCNONE, {RT, RA, RB}},
    {"divwo.", XO(31, 491, 1, 1), XO_MASK, PPC, PPCNONE, {RT, RA, RB}},

    // Logical operations, counts and conversions.
    {"and", XRC(31, 28, 0), X_MASK, COM, PPCNONE, {RA, RT, RB}},
    {"and.", XRC(31, 28, 1), X_MASK, COM, PPCNONE, {RA, RT, RB}},
    {"maskg", XRC(31, 29, 0), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"maskg.", XRC(31, 29, 1), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"andc", XRC(31, 60, 0), X_MASK, COM, PPCNONE, {RA, RT, RB}},
    {"andc.", XRC(31, 60, 1), X_MASK, COM, PPCNONE, {RA, RT, RB}},
    {"not", XRC(31, 124, 0), X_MASK, COM, PPCNONE, {RA, RT, RBS}},
    {"nor", XRC(31, 124, 0), X_MASK, COM, PPCNONE, {RA, RT, RB}},
    {"not.", XRC(31, 124, 1), X_MASK, COM, PPCNONE, {RA, RT, RBS}},
    {"nor.", XRC(31, 124, 1), X_MASK, COM, PPCNONE, {RA, RT, RB}},
    {"eqv", XRC(31, 284, 0), X_MASK, COM, PPCNONE, {RA, RT, RB}},
    {"eqv.", XRC(31, 284, 1), X_MASK, COM, PPCNONE, {RA, RT, RB}},
    {"xor", XRC(31, 316, 0), X_MASK, COM, PPCNONE, {RA, RT, RB}},
    {"xor.", XRC(31, 316, 1), X_MASK, COM, PPCNONE, {RA, RT, RB}},
    {"orc", XRC(31, 412, 0), X_MASK, COM, PPCNONE, {RA, RT, RB}},
    {"orc.", XRC(31, 412, 1), X_MASK, COM, PPCNONE, {RA, RT, RB}},
    {"mr", XRC(31, 444, 0), X_MASK, COM, PPCNONE, {RA, RT, RBS}},
    {"or", XRC(31, 444, 0), X_MASK, COM, PPCNONE, {RA, RT, RB}},
    {"mr.", XRC(31, 444, 1), X_MASK, COM, PPCNONE, {RA, RT, RBS}},
    {"or.", XRC(31, 444, 1), X_MASK, COM, PPCNONE, {RA, RT, RB}},
    {"nand", XRC(31, 476, 0), X_MASK, COM, PPCNONE, {RA, RT, RB}},
    {"nand.", XRC(31, 476, 1), X_MASK, COM, PPCNONE, {RA, RT, RB}},
    {"maskir", XRC(31, 541, 0), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"maskir.", XRC(31, 541, 1), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"cntlzw", XRC(31, 26, 0), XRB_MASK, PPCCOM, PPCNONE, {RA, RT}},
    {"cntlz", XRC(31, 26, 0), XRB_MASK, PWRCOM, PPCNONE, {RA, RT}},
    {"cntlzw.", XRC(31, 26, 1), XRB_MASK, PPCCOM, PPCNONE, {RA, RT}},
    {"cntlz.", XRC(31, 26, 1), XRB_MASK, PWRCOM, PPCNONE, {RA, RT}},
    {"cntlzd", XRC(31, 58, 0), XRB_MASK, PPC64, PPCNONE, {RA, RT}},
    {"cntlzd.", XRC(31, 58, 1), XRB_MASK, PPC64, PPCNONE, {RA, RT}},
    {"extsh", XRC(31, 922, 0), XRB_MASK, PPCCOM, PPCNONE, {RA, RT}},
    {"exts", XRC(31, 922, 0), XRB_MASK, PWRCOM, PPCNONE, {RA, RT}},
    {"extsh.", XRC(31, 922, 1), XRB_MASK, PPCCOM, PPCNONE, {RA, RT}},
    {"exts.", XRC(31, 922, 1), XRB_MASK, PWRCOM, PPCNONE, {RA, RT}},
    {"extsb", XRC(31, 954, 0), XRB_MASK, PPC, PPCNONE, {RA, RT}},
    {"extsb.", XRC(31, 954, 1), XRB_MASK, PPC, PPCNONE, {RA, RT}},
    {"extsw", XRC(31, 986, 0), XRB_MASK, PPC64, PPCNONE, {RA, RT}},
    {"extsw.", XRC(31, 986, 1), XRB_MASK, PPC64, PPCNONE, {RA, RT}},
    {"popcntb", X(31, 122), XRB_MASK, POWER5, PPCNONE, {RA, RT}},
    {"prtyw", X(31, 154), XRB_MASK, POWER6, PPCNONE, {RA, RT}},
    {"prtyd", X(31, 186), XRB_MASK, POWER6, PPCNONE, {RA, RT}},
    {"bpermd", X(31, 252), X_MASK, POWER7, PPCNONE, {RA, RT, RB}},
    {"cdtbcd", X(31, 282), XRB_MASK, POWER6, PPCNONE, {RA, RT}},
    {"cbcdtd", X(31, 314), XRB_MASK, POWER6, PPCNONE, {RA, RT}},
    {"popcntw", X(31, 378), XRB_MASK, POWER7, PPCNONE, {RA, RT}},
    {"popcntd", X(31, 506), XRB_MASK, POWER7, PPCNONE, {RA, RT}},
    {"cmpb", X(31, 508), X_MASK, POWER6, PPCNONE, {RA, RT, RB}},

    // Shifts, with the POWER shift-with-MQ forms.
    {"slw", XRC(31, 24, 0), X_MASK, PPCCOM, PPCNONE, {RA, RT, RB}},
    {"sl", XRC(31, 24, 0), X_MASK, PWRCOM, PPCNONE, {RA, RT, RB}},
    {"slw.", XRC(31, 24, 1), X_MASK, PPCCOM, PPCNONE, {RA, RT, RB}},
    {"sl.", XRC(31, 24, 1), X_MASK, PWRCOM, PPCNONE, {RA, RT, RB}},
    {"srw", XRC(31, 536, 0), X_MASK, PPCCOM, PPCNONE, {RA, RT, RB}},
    {"sr", XRC(31, 536, 0), X_MASK, PWRCOM, PPCNONE, {RA, RT, RB}},
    {"srw.", XRC(31, 536, 1), X_MASK, PPCCOM, PPCNONE, {RA, RT, RB}},
    {"sr.", XRC(31, 536, 1), X_MASK, PWRCOM, PPCNONE, {RA, RT, RB}},
    {"sraw", XRC(31, 792, 0), X_MASK, PPCCOM, PPCNONE, {RA, RT, RB}},
    {"sra", XRC(31, 792, 0), X_MASK, PWRCOM, PPCNONE, {RA, RT, RB}},
    {"sraw.", XRC(31, 792, 1), X_MASK, PPCCOM, PPCNONE, {RA, RT, RB}},
    {"sra.", XRC(31, 792, 1), X_MASK, PWRCOM, PPCNONE, {RA, RT, RB}},
    {"srawi", XRC(31, 824, 0), X_MASK, PPCCOM, PPCNONE, {RA, RT, SH}},
    {"srai", XRC(31, 824, 0), X_MASK, PWRCOM, PPCNONE, {RA, RT, SH}},
    {"srawi.", XRC(31, 824, 1), X_MASK, PPCCOM, PPCNONE, {RA, RT, SH}},
    {"srai.", XRC(31, 824, 1), X_MASK, PWRCOM, PPCNONE, {RA, RT, SH}},
    {"sld", XRC(31, 27, 0), X_MASK, PPC64, PPCNONE, {RA, RT, RB}},
    {"sld.", XRC(31, 27, 1), X_MASK, PPC64, PPCNONE, {RA, RT, RB}},
    {"srd", XRC(31, 539, 0), X_MASK, PPC64, PPCNONE, {RA, RT, RB}},
    {"srd.", XRC(31, 539, 1), X_MASK, PPC64, PPCNONE, {RA, RT, RB}},
    {"srad", XRC(31, 794, 0), X_MASK, PPC64, PPCNONE, {RA, RT, RB}},
    {"srad.", XRC(31, 794, 1), X_MASK, PPC64, PPCNONE, {RA, RT, RB}},
    {"sradi", XS(31, 413, 0), XS_MASK, PPC64, PPCNONE, {RA, RT, SH6}},
    {"sradi.", XS(31, 413, 1), XS_MASK, PPC64, PPCNONE, {RA, RT, SH6}},
    {"slq", XRC(31, 152, 0), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"slq.", XRC(31, 152, 1), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"sle", XRC(31, 153, 0), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"sle.", XRC(31, 153, 1), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"sliq", XRC(31, 184, 0), X_MASK, M601, PPCNONE, {RA, RT, SH}},
    {"sliq.", XRC(31, 184, 1), X_MASK, M601, PPCNONE, {RA, RT, SH}},
    {"sllq", XRC(31, 216, 0), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"sllq.", XRC(31, 216, 1), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"sleq", XRC(31, 217, 0), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"sleq.", XRC(31, 217, 1), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"slliq", XRC(31, 248, 0), X_MASK, M601, PPCNONE, {RA, RT, SH}},
    {"slliq.", XRC(31, 248, 1), X_MASK, M601, PPCNONE, {RA, RT, SH}},
    {"rrib", XRC(31, 537, 0), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"rrib.", XRC(31, 537, 1), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"srq", XRC(31, 664, 0), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"srq.", XRC(31, 664, 1), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"sre", XRC(31, 665, 0), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"sre.", XRC(31, 665, 1), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"sriq", XRC(31, 696, 0), X_MASK, M601, PPCNONE, {RA, RT, SH}},
    {"sriq.", XRC(31, 696, 1), X_MASK, M601, PPCNONE, {RA, RT, SH}},
    {"srlq", XRC(31, 728, 0), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"srlq.", XRC(31, 728, 1), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"sreq", XRC(31, 729, 0), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"sreq.", XRC(31, 729, 1), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"srliq", XRC(31, 760, 0), X_MASK, M601, PPCNONE, {RA, RT, SH}},
    {"srliq.", XRC(31, 760, 1), X_MASK, M601, PPCNONE, {RA, RT, SH}},
    {"sraq", XRC(31, 920, 0), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"sraq.", XRC(31, 920, 1), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"srea", XRC(31, 921, 0), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"srea.", XRC(31, 921, 1), X_MASK, M601, PPCNONE, {RA, RT, RB}},
    {"sraiq", XRC(31, 952, 0), X_MASK, M601, PPCNONE, {RA, RT, SH}},
    {"sraiq.", XRC(31, 952, 1), X_MASK, M601, PPCNONE, {RA, RT, SH}},

    // Integer select.
    {"isellt", X(31, 15), X_MASK, ISEL, PPCNONE, {RT, RA, RB}},
    {"iselgt", X(31, 47), X_MASK, ISEL, PPCNONE, {RT, RA, RB}},
    {"iseleq", X(31, 79), X_MASK, ISEL, PPCNONE, {RT, RA, RB}},
    {"isel", A(31, 15, 0), ISEL_MASK, ISEL | TITAN, PPCNONE, {RT, RA, RB, CRB}},

    // Indexed loads and stores, with the POWER names.
    {"lwzx", X(31, 23), X_MASK, PPCCOM, PPCNONE, {RT, RA0, RB}},
    {"lx", X(31, 23), X_MASK, PWRCOM, PPCNONE, {RT, RA0, RB}},
    {"lwzux", X(31, 55), X_MASK, PPCCOM, PPCNONE, {RT, RAL, RB}},
    {"lux", X(31, 55), X_MASK, PWRCOM, PPCNONE, {RT, RAL, RB}},
    {"lbzx", X(31, 87), X_MASK, COM, PPCNONE, {RT, RA0, RB}},
    {"lbzux", X(31, 119), X_MASK, COM, PPCNONE, {RT, RAL, RB}},
    {"stwx", X(31, 151), X_MASK, PPCCOM, PPCNONE, {RT, RA0, RB}},
    {"stx", X(31, 151), X_MASK, PWRCOM, PPCNONE, {RT, RA0, RB}},
    {"stwux", X(31, 183), X_MASK, PPCCOM, PPCNONE, {RT, RAS, RB}},
    {"stux", X(31, 183), X_MASK, PWRCOM, PPCNONE, {RT, RAS, RB}},
    {"stbx", X(31, 215), X_MASK, COM, PPCNONE, {RT, RA0, RB}},
    {"stbux", X(31, 247), X_MASK, COM, PPCNONE, {RT, RAS, RB}},
    {"lhzx", X(31, 279), X_MASK, COM, PPCNONE, {RT, RA0, RB}},
    {"lhzux", X(31, 311), X_MASK, COM, PPCNONE, {RT, RAL, RB}},
    {"lhax", X(31, 343), X_MASK, COM, PPCNONE, {RT, RA0, RB}},
    {"lhaux", X(31, 375), X_MASK, COM, PPCNONE, {RT, RAL, RB}},
    {"sthx", X(31, 407), X_MASK, COM, PPCNONE, {RT, RA0, RB}},
    {"sthux", X(31, 439), X_MASK, COM, PPCNONE, {RT, RAS, RB}},
    {"lfsx", X(31, 535), X_MASK, COM, PPCNONE, {FRT, RA0, RB}},
    {"lfsux", X(31, 567), X_MASK, COM, PPCNONE, {FRT, RAS, RB}},
    {"lfdx", X(31, 599), X_MASK, COM, PPCNONE, {FRT, RA0, RB}},
    {"lfdux", X(31, 631), X_MASK, COM, PPCNONE, {FRT, RAS, RB}},
    {"stfsx", X(31, 663), X_MASK, COM, PPCNONE, {FRT, RA0, RB}},
    {"stfsux", X(31, 695), X_MASK, COM, PPCNONE, {FRT, RAS, RB}},
    {"stfdx", X(31, 727), X_MASK, COM, PPCNONE, {FRT, RA0, RB}},
    {"stfdux", X(31, 759), X_MASK, COM, PPCNONE, {FRT, RAS, RB}},
    {"stfiwx", X(31, 983), X_MASK, PPC, PPCNONE, {FRT, RA0, RB}},
    {"lfiwax", X(31, 855), X_MASK, POWER6 | A2, PPCNONE, {FRT, RA0, RB}},
    {"lfiwzx", X(31, 887), X_MASK, POWER7, PPCNONE, {FRT, RA0, RB}},
    {"ldx", X(31, 21), X_MASK, PPC64, PPCNONE, {RT, RA0, RB}},
    {"ldux", X(31, 53), X_MASK, PPC64, PPCNONE, {RT, RAL, RB}},
    {"stdx", X(31, 149), X_MASK, PPC64, PPCNONE, {RT, RA0, RB}},
    {"stdux", X(31, 181), X_MASK, PPC64, PPCNONE, {RT, RAS, RB}},
    {"lwax", X(31, 341), X_MASK, PPC64, PPCNONE, {RT, RA0, RB}},
    {"lwaux", X(31, 373), X_MASK, PPC64, PPCNONE, {RT, RAL, RB}},
    {"lfqx", X(31, 791), X_MASK, POWER2, PPCNONE, {FRT, RA0, RB}},
    {"lfdpx", X(31, 791), X_MASK, POWER6, PPCNONE, {FRT, RA0, RB}},
    {"lfqux", X(31, 823), X_MASK, POWER2, PPCNONE, {FRT, RAS, RB}},
    {"stfqx", X(31, 919), X_MASK, POWER2, PPCNONE, {FRT, RA0, RB}},
    {"stfdpx", X(31, 919), X_MASK, POWER6, PPCNONE, {FRT, RA0, RB}},
    {"stfqux", X(31, 951), X_MASK, POWER2, PPCNONE, {FRT, RAS, RB}},

    // Byte-reversed, string and external-control loads and stores.
    {"ldbrx", X(31, 532), X_MASK, CELL | POWER7 | A2, PPCNONE, {RT, RA0, RB}},
    {"lwbrx", X(31, 534), X_MASK, PPCCOM, PPCNONE, {RT, RA0, RB}},
    {"lbrx", X(31, 534), X_MASK, PWRCOM, PPCNONE, {RT, RA0, RB}},
    {"stdbrx", X(31, 660), X_MASK, CELL | POWER7 | A2, PPCNONE, {RT, RA0, RB}},
    {"stwbrx", X(31, 662), X_MASK, PPCCOM, PPCNONE, {RT, RA0, RB}},
    {"stbrx", X(31, 662), X_MASK, PWRCOM, PPCNONE, {RT, RA0, RB}},
    {"lhbrx", X(31, 790), X_MASK, COM, PPCNONE, {RT, RA0, RB}},
    {"sthbrx", X(31, 918), X_MASK, COM, PPCNONE, {RT, RA0, RB}},
    {"lswx", X(31, 533), X_MASK, PPCCOM, PPCNONE, {RT, RA0, RB}},
    {"lsx", X(31, 533), X_MASK, PWRCOM, PPCNONE, {RT, RA0, RB}},
    {"lswi", X(31, 597), X_MASK, PPCCOM, PPCNONE, {RT, RA0, NB}},
    {"lsi", X(31, 597), X_MASK, PWRCOM, PPCNONE, {RT, RA0, NB}},
    {"stswx", X(31, 661), X_MASK, PPCCOM, PPCNONE, {RT, RA0, RB}},
    {"stsx", X(31, 661), X_MASK, PWRCOM, PPCNONE, {RT, RA0, RB}},
    {"stswi", X(31, 725), X_MASK, PPCCOM, PPCNONE, {RT, RA0, NB}},
    {"stsi", X(31, 725), X_MASK, PWRCOM, PPCNONE, {RT, RA0, NB}},
    {"lscbx", XRC(31, 277, 0), X_MASK, M601, PPCNONE, {RT, RA0, RB}},
    {"lscbx.", XRC(31, 277, 1), X_MASK, M601, PPCNONE, {RT, RA0, RB}},
    {"eciwx", X(31, 310), X_MASK, PPC, PPCNONE, {RT, RA0, RB}},
    {"ecowx", X(31, 438), X_MASK, PPC, PPCNONE, {RT, RA0, RB}},

    // Load and reserve, store conditional.
    {"lwarx", X(31, 20), XEH_MASK, PPC, PPCNONE, {RT, RA0, RB, EH}},
    {"lbarx", X(31, 52), XEH_MASK, POWER7 | E500MC, PPCNONE, {RT, RA0, RB, EH}},
    {"ldarx", X(31, 84), XEH_MASK, PPC64, PPCNONE, {RT, RA0, RB, EH}},
    {"lharx", X(31, 116), XEH_MASK, POWER7 | E500MC, PPCNONE, {RT, RA0, RB, EH}},
    {"stwcx.", XRC(31, 150, 1), X_MASK, PPC, PPCNONE, {RT, RA0, RB}},
    {"stdcx.", XRC(31, 214, 1), X_MASK, PPC64, PPCNONE, {RT, RA0, RB}},
    {"stbcx.", XRC(31, 694, 1), X_MASK, POWER7 | E500MC, PPCNONE, {RT, RA0, RB}},
    {"sthcx.", XRC(31, 726, 1), X_MASK, POWER7 | E500MC, PPCNONE, {RT, RA0, RB}},

    // Caching-inhibited loads and stores (hypervisor).
    {"lwzcix", X(31, 789), X_MASK, POWER6, PPCNONE, {RT, RA0, RB}},
    {"lhzcix", X(31, 821), X_MASK, POWER6, PPCNONE, {RT, RA0, RB}},
    {"lbzcix", X(31, 853), X_MASK, POWER6, PPCNONE, {RT, RA0, RB}},
    {"ldcix", X(31, 885), X_MASK, POWER6, PPCNONE, {RT, RA0, RB}},
    {"stwcix", X(31, 917), X_MASK, POWER6, PPCNONE, {RT, RA0, RB}},
    {"sthcix", X(31, 949), X_MASK, POWER6, PPCNONE, {RT, RA0, RB}},
    {"stbcix", X(31, 981), X_MASK, POWER6, PPCNONE, {RT, RA0, RB}},
    {"stdcix", X(31, 1013), X_MASK, POWER6, PPCNONE, {RT, RA0, RB}},

    // External-PID loads, stores and cache operations.
    {"ldepx", X(31, 29), X_MASK, E500MC | A2, PPCNONE, {RT, RA0, RB}},
    {"lwepx", X(31, 31), X_MASK, E500MC | A2, PPCNONE, {RT, RA0, RB}},
    {"dcbstep", X(31, 63), XRT_MASK, E500MC | A2, PPCNONE, {RA0, RB}},
    {"lbepx", X(31, 95), X_MASK, E500MC | A2, PPCNONE, {RT, RA0, RB}},
    {"dcbfep", X(31, 127), XRT_MASK, E500MC | A2, PPCNONE, {RA0, RB}},
    {"stdepx", X(31, 157), X_MASK, E500MC | A2, PPCNONE, {RT, RA0, RB}},
    {"stwepx", X(31, 159), X_MASK, E500MC | A2, PPCNONE, {RT, RA0, RB}},
    {"stbepx", X(31, 223), X_MASK, E500MC | A2, PPCNONE, {RT, RA0, RB}},
    {"dcbtstep", X(31, 255), X_MASK, E500MC | A2, PPCNONE, {RT, RA0, RB}},
    {"lvepxl", X(31, 263), X_MASK, E500MC | A2, PPCNONE, {VD, RA0, RB}},
    {"lhepx", X(31, 287), X_MASK, E500MC | A2, PPCNONE, {RT, RA0, RB}},
    {"lvepx", X(31, 295), X_MASK, E500MC | A2, PPCNONE, {VD, RA0, RB}},
    {"dcbtep", X(31, 319), X_MASK, E500MC | A2, PPCNONE, {RT, RA0, RB}},
    {"sthepx", X(31, 415), X_MASK, E500MC | A2, PPCNONE, {RT, RA0, RB}},
    {"lfdepx", X(31, 607), X_MASK, E500MC | A2, PPCNONE, {FRT, RA0, RB}},
    {"stfdepx", X(31, 735), X_MASK, E500MC | A2, PPCNONE, {FRT, RA0, RB}},
    {"stvepxl", X(31, 775), X_MASK, E500MC | A2, PPCNONE, {VD, RA0, RB}},
    {"evlddepx", X(31, 799), X_MASK, E500MC | A2, PPCNONE, {RT, RA0, RB}},
    {"stvepx", X(31, 807), X_MASK, E500MC | A2, PPCNONE, {VD, RA0, RB}},
    {"evstddepx", X(31, 927), X_MASK, E500MC | A2, PPCNONE, {RT, RA0, RB}},
    {"icbiep", X(31, 991), XRT_MASK, E500MC | A2, PPCNONE, {RA0, RB}},
    {"dcbzep", X(31, 1023), XRT_MASK, E500MC | A2, PPCNONE, {RA0, RB}},

    // Decorated storage (e500mc).
    {"lbdx", X(31, 515), X_MASK, E500MC, PPCNONE, {RT, RA0, RB}},
    {"lhdx", X(31, 547), X_MASK, E500MC, PPCNONE, {RT, RA0, RB}},
    {"lwdx", X(31, 579), X_MASK, E500MC, PPCNONE, {RT, RA0, RB}},
    {"lddx", X(31, 611), X_MASK, E500MC, PPCNONE, {RT, RA0, RB}},
    {"stbdx", X(31, 643), X_MASK, E500MC, PPCNONE, {RT, RA0, RB}},
    {"sthdx", X(31, 675), X_MASK, E500MC, PPCNONE, {RT, RA0, RB}},
    {"stwdx", X(31, 707), X_MASK, E500MC, PPCNONE, {RT, RA0, RB}},
    {"stddx", X(31, 739), X_MASK, E500MC, PPCNONE, {RT, RA0, RB}},
    {"lfddx", X(31, 803), X_MASK, E500MC, PPCNONE, {FRT, RA0, RB}},
    {"stfddx", X(31, 931), X_MASK, E500MC, PPCNONE, {FRT, RA0, RB}},
    {"dsn", X(31, 483), XRT_MASK, E500MC, PPCNONE, {RA0, RB}},

    // AltiVec loads, stores and data-stream control.
    {"lvsl", X(31, 6), X_MASK, ALTIVEC, PPCNONE, {VD, RA0, RB}},
    {"lvebx", X(31, 7), X_MASK, ALTIVEC, PPCNONE, {VD, RA0, RB}},
    {"lvsr", X(31, 38), X_MASK, ALTIVEC, PPCNONE, {VD, RA0, RB}},
    {"lvehx", X(31, 39), X_MASK, ALTIVEC, PPCNONE, {VD, RA0, RB}},
    {"lvewx", X(31, 71), X_MASK, ALTIVEC, PPCNONE, {VD, RA0, RB}},
    {"lvx", X(31, 103), X_MASK, ALTIVEC, PPCNONE, {VD, RA0, RB}},
    {"stvebx", X(31, 135), X_MASK, ALTIVEC, PPCNONE, {VD, RA0, RB}},
    {"stvehx", X(31, 167), X_MASK, ALTIVEC, PPCNONE, {VD, RA0, RB}},
    {"stvewx", X(31, 199), X_MASK, ALTIVEC, PPCNONE, {VD, RA0, RB}},
    {"stvx", X(31, 231), X_MASK, ALTIVEC, PPCNONE, {VD, RA0, RB}},
    {"lvxl", X(31, 359), X_MASK, ALTIVEC, PPCNONE, {VD, RA0, RB}},
    {"stvxl", X(31, 487), X_MASK, ALTIVEC, PPCNONE, {VD, RA0, RB}},
    {"dstt", XDSS(31, 342, 1), XDST_MASK, ALTIVEC, PPCNONE, {RA, RB, STRM}},
    {"dst", XDSS(31, 342, 0), XDST_MASK, ALTIVEC, PPCNONE, {RA, RB, STRM}},
    {"dststt", XDSS(31, 374, 1), XDST_MASK, ALTIVEC, PPCNONE, {RA, RB, STRM}},
    {"dstst", XDSS(31, 374, 0), XDST_MASK, ALTIVEC, PPCNONE, {RA, RB, STRM}},
    {"dssall", XDSS(31, 822, 1), XDSS_MASK, ALTIVEC, PPCNONE, {}},
    {"dss", XDSS(31, 822, 0), XDSS_MASK, ALTIVEC, PPCNONE, {STRM}},

    // Cell vector loads and stores of the left and right parts.
    {"lvlx", X(31, 519), X_MASK, CELL, PPCNONE, {VD, RA0, RB}},
    {"lvrx", X(31, 551), X_MASK, CELL, PPCNONE, {VD, RA0, RB}},
    {"stvlx", X(31, 647), X_MASK, CELL, PPCNONE, {VD, RA0, RB}},
    {"stvrx", X(31, 679), X_MASK, CELL, PPCNONE, {VD, RA0, RB}},
    {"lvlxl", X(31, 775), X_MASK, CELL, PPCNONE, {VD, RA0, RB}},
    {"lvrxl", X(31, 807), X_MASK, CELL, PPCNONE, {VD, RA0, RB}},
    {"stvlxl", X(31, 903), X_MASK, CELL, PPCNONE, {VD, RA0, RB}},
    {"stvrxl", X(31, 935), X_MASK, CELL, PPCNONE, {VD, RA0, RB}},

    // VSX loads and stores.
    {"lxsdx", X(31, 588), XX1_MASK, VSX, PPCNONE, {XT6, RA0, RB}},
    {"lxvdsx", X(31, 332), XX1_MASK, VSX, PPCNONE, {XT6, RA0, RB}},
    {"lxvw4x", X(31, 780), XX1_MASK, VSX, PPCNONE, {XT6, RA0, RB}},
    {"lxvd2x", X(31, 844), XX1_MASK, VSX, PPCNONE, {XT6, RA0, RB}},
    {"stxsdx", X(31, 716), XX1_MASK, VSX, PPCNONE, {XT6, RA0, RB}},
    {"stxvw4x", X(31, 908), XX1_MASK, VSX, PPCNONE, {XT6, RA0, RB}},
    {"stxvd2x", X(31, 972), XX1_MASK, VSX, PPCNONE, {XT6, RA0, RB}},

    // Cache management.
    {"icbt", X(31, 22), X_MASK, BOOKE | E500MC | PPC476, PPCNONE, {CT, RA, RB}},
    {"dcbst", X(31, 54), XRT_MASK, PPC, PPCNONE, {RA, RB}},
    {"dcbf", X(31, 86), XRTL_MASK, PPC, PPCNONE, {RA, RB, L}},
    {"clf", X(31, 118), XRT_MASK, POWER, PPCNONE, {RA, RB}},
    {"dcbtstls", X(31, 134), X_MASK, CHLK, PPCNONE, {CT, RA, RB}},
    {"dcbtls", X(31, 166), X_MASK, CHLK, PPCNONE, {CT, RA, RB}},
    {"icblc", X(31, 230), X_MASK, CHLK, PPCNONE, {CT, RA, RB}},
    {"dcbtst", X(31, 246), X_MASK, POWER4, PPCNONE, {RA, RB, CT}},
    {"dcbtst", X(31, 246), X_MASK, PPC, POWER4, {CT, RA, RB}},
    {"icbt", X(31, 262), XRT_MASK, PPC403, PPCNONE, {RA, RB}},
    {"dcbt", X(31, 278), X_MASK, POWER4, PPCNONE, {RA, RB, CT}},
    {"dcbt", X(31, 278), X_MASK, PPC, POWER4, {CT, RA, RB}},
    {"dcblc", X(31, 390), X_MASK, CHLK, PPCNONE, {CT, RA, RB}},
    {"dccci", X(31, 454), XRT_MASK, PPC403 | PPC440 | TITAN, PPCNONE, {RA, RB}},
    {"dci", X(31, 454), XRARB_MASK, E500MC | A2, PPCNONE, {CT}},
    {"dcbi", X(31, 470), XRT_MASK, PPC, PPCNONE, {RA, RB}},
    {"dcread", X(31, 486), X_MASK, PPC403 | PPC440 | TITAN, PPCNONE, {RT, RA, RB}},
    {"icbtls", X(31, 486), X_MASK, CHLK, PPCNONE, {CT, RA, RB}},
    {"cli", X(31, 502), XRT_MASK, POWER, PPCNONE, {RA, RB}},
    {"clcs", X(31, 531), XRB_MASK, M601, PPCNONE, {RT, RA}},
    {"dclst", X(31, 630), XRT_MASK, POWER, PPCNONE, {RA, RB}},
    {"dcba", X(31, 758), XRT_MASK, PPC405 | BOOKE | E300 | A2 | PPC476, PPCNONE, {RA, RB}},
    {"iccci", X(31, 966), XRT_MASK, PPC403 | PPC440 | TITAN, PPCNONE, {RA, RB}},
    {"ici", X(31, 966), XRARB_MASK, E500MC | A2, PPCNONE, {CT}},
    {"icbi", X(31, 982), XRT_MASK, PPC, PPCNONE, {RA, RB}},
    {"icread", X(31, 998), XRT_MASK, PPC403 | PPC440 | TITAN, PPCNONE, {RA, RB}},
    {"dcbz", X(31, 1014), XRT_MASK, PPC, PPCNONE, {RA, RB}},
    {"dclz", X(31, 1014), XRT_MASK, PPC, PPCNONE, {RA, RB}},
    {"dcbzl", XOPL(31, 1014, 1), XRT_MASK, POWER4 | CELL, PPCNONE, {RA, RB}},

    // TLB, SLB and ERAT management.
    {"tlbilxlpid", XTO(31, 18, 0), 0xffffffff, E500MC | A2, PPCNONE, {}},
    {"tlbilxpid", XTO(31, 18, 1), 0xffffffff, E500MC | A2, PPCNONE, {}},
    {"tlbilxva", XTO(31, 18, 3), XRT_MASK, E500MC | A2, PPCNONE, {RA0, RB}},
    {"tlbilx", X(31, 18), XDST_MASK, E500MC | A2, PPCNONE, {STRM, RA0, RB}},
    {"eratilx", X(31, 51), XT3_MASK, A2, PPCNONE, {T, RA0, RB}},
    {"tlbiel", X(31, 274), XRTLRA_MASK, POWER4, PPCNONE, {RB, L}},
    {"tlbie", X(31, 306), XRTLRA_MASK, PPC, PPCNONE, {RB, L}},
    {"tlbi", X(31, 306), XRT_MASK, POWER, PPCNONE, {RA0, RB}},
    {"eratsx", XRC(31, 147, 0), X_MASK, A2, PPCNONE, {RT, RA0, RB}},
    {"eratsx.", XRC(31, 147, 1), X_MASK, A2, PPCNONE, {RT, RA0, RB}},
    {"eratre", X(31, 179), XWS_MASK, A2, PPCNONE, {RT, RA, WS}},
    {"eratwe", X(31, 211), XWS_MASK, A2, PPCNONE, {RT, RA, WS}},
    {"tlbia", X(31, 370), 0xffffffff, PPC, PPCNONE, {}},
    {"slbmte", X(31, 402), XRA_MASK, PPC64, PPCNONE, {RT, RB}},
    {"slbie", X(31, 434), XRTRA_MASK, PPC64, PPCNONE, {RB}},
    {"slbia", X(31, 498), 0xffffffff, PPC64, PPCNONE, {}},
    {"tlbsync", X(31, 566), 0xffffffff, PPC, PPCNONE, {}},
    {"mfsri", X(31, 627), X_MASK, M601, PPCNONE, {RT, RA, RB}},
    {"tlbivax", X(31, 786), XRT_MASK, BOOKE, PPCNONE, {RA0, RB}},
    {"rac", X(31, 818), X_MASK, M601, PPCNONE, {RT, RA, RB}},
    {"erativax", X(31, 819), X_MASK, A2, PPCNONE, {RT, RA0, RB}},
    {"tlbsrx.", XRC(31, 850, 1), XRT_MASK, E500MC | A2, PPCNONE, {RA0, RB}},
    {"slbmfev", X(31, 851), XRA_MASK, PPC64, PPCNONE, {RT, RB}},
    {"tlbsx", XRC(31, 914, 0), X_MASK, PPC403 | BOOKE, PPCNONE, {RTO, RA, RB}},
    {"tlbsx.", XRC(31, 914, 1), X_MASK, PPC403 | PPC440, PPCNONE, {RTO, RA, RB}},
    {"slbmfee", X(31, 915), XRA_MASK, PPC64, PPCNONE, {RT, RB}},
    {"tlbrehi", XTLB(31, 946, 0), XRB_MASK, PPC403, PPCNONE, {RT, RA}},
    {"tlbrelo", XTLB(31, 946, 1), XRB_MASK, PPC403, PPCNONE, {RT, RA}},
    {"tlbre", X(31, 946), X_MASK, PPC403 | BOOKE | A2, PPCNONE, {RTO, RAOPT, SHO}},
    {"tlbld", X(31, 978), XRTRA_MASK, E300, PPCNONE, {RB}},
    {"tlbwehi", XTLB(31, 978, 0), XRB_MASK, PPC403, PPCNONE, {RT, RA}},
    {"tlbwelo", XTLB(31, 978, 1), XRB_MASK, PPC403, PPCNONE, {RT, RA}},
    {"tlbwe", X(31, 978), X_MASK, PPC403 | BOOKE | A2, PPCNONE, {RTO, RAOPT, SHO}},
    {"slbfee.", XRC(31, 979, 1), XRA_MASK, POWER6, PPCNONE, {RT, RB}},
    {"tlbli", X(31, 1010), XRTRA_MASK, E300, PPCNONE, {RB}},

    // Storage synchronisation.  sync with its optional L follows the
    // specialised forms; Book E and the 476 call it msync.
    {"wait", X(31, 62), XSYNC_MASK, POWER7 | E500MC | A2, PPCNONE, {LS}},
    {"lwsync", XSYNC(31, 598, 1), 0xffffffff, PPC, PPCNONE, {}},
    {"ptesync", XSYNC(31, 598, 2), 0xffffffff, PPC64, PPCNONE, {}},
    {"sync", X(31, 598), XSYNC_MASK, PPCCOM, BOOKE | PPC476, {LS}},
    {"msync", X(31, 598), 0xffffffff, BOOKE | PPC476, PPCNONE, {}},
    {"dcs", X(31, 598), 0xffffffff, PWRCOM, PPCNONE, {}},
    {"eieio", X(31, 854), 0xffffffff, PPC, PPCNONE, {}},
    {"mbar", X(31, 854), XRARB_MASK, BOOKE, PPCNONE, {CT}},

    // Moves to and from the condition register, the XER field and the MSR.
    {"mfcr", X(31, 19), XFXFXM_MASK, POWER4, PPCNONE, {RT, FXM4}},
    {"mfcr", X(31, 19), XFXALL_MASK, COM, POWER4, {RT}},
    {"mfocrf", XFXM(31, 19, 0, 1), XFXFXM_MASK, COM, PPCNONE, {RT, FXM}},
    {"mfmsr", X(31, 83), XRARB_MASK, COM, PPCNONE, {RT}},
    {"wrtee", X(31, 131), XRARB_MASK, PPC403 | BOOKE, PPCNONE, {RT}},
    {"mtcr", XFXM(31, 144, 0xff, 0), XFXALL_MASK, COM, PPCNONE, {RT}},
    {"mtcrf", X(31, 144), XFXFXM_MASK, COM, PPCNONE, {FXM, RT}},
    {"mtocrf", XFXM(31, 144, 0, 1), XFXFXM_MASK, COM, PPCNONE, {FXM, RT}},
    {"mtmsr", X(31, 146), XRLA_MASK, COM, PPCNONE, {RT, A_L}},
    {"wrteei", X(31, 163), XE_MASK, PPC403 | BOOKE, PPCNONE, {E}},
    {"mtmsrd", X(31, 178), XRLA_MASK, PPC64, PPCNONE, {RT, A_L}},
    {"mcrxr", X(31, 512), XBFRARB_MASK, COM, PPCNONE, {BF}},

    // Segment registers.
    {"mtsrd", X(31, 82), XSRRB_MASK, PPC64, PPCNONE, {SR, RT}},
    {"mtsrdin", X(31, 114), XRA_MASK, PPC64, PPCNONE, {RT, RB}},
    {"mtsr", X(31, 210), XSRRB_MASK, COM32, PPCNONE, {SR, RT}},
    {"mtsrin", X(31, 242), XRA_MASK, PPC32, PPCNONE, {RT, RB}},
    {"mtsri", X(31, 242), X_MASK, POWER, PPCNONE, {RT, RA, RB}},
    {"mfsr", X(31, 595), XSRRB_MASK, COM32, PPCNONE, {RT, SR}},
    {"mfsrin", X(31, 659), XRA_MASK, PPC32, PPCNONE, {RT, RB}},

    // Time base.
    {"mftbl", XSPR(31, 371, 268), XSPR_MASK, CLASSIC, PPCNONE, {RT}},
    {"mftbu", XSPR(31, 371, 269), XSPR_MASK, CLASSIC, PPCNONE, {RT}},
    {"mftb", X(31, 371), X_MASK, CLASSIC | A2, POWER7, {RT, TBR}},

    // Device-control and performance-monitor registers, messages and the
    // remaining embedded operations.
    {"mfdcrx", X(31, 259), XRB_MASK, BOOKE, PPCNONE, {RT, RA}},
    {"mfapidi", X(31, 275), XRB_MASK, BOOKE, PPCNONE, {RT, RA}},
    {"mfdcrux", X(31, 291), XRB_MASK, PPC440, PPCNONE, {RT, RA}},
    {"mfpmr", X(31, 334), X_MASK, PMR, PPCNONE, {RT, SPR}},
    {"mtdcrx", X(31, 387), XRB_MASK, BOOKE, PPCNONE, {RA, RT}},
    {"mtdcrux", X(31, 419), XRB_MASK, PPC440, PPCNONE, {RA, RT}},
    {"mtpmr", X(31, 462), X_MASK, PMR, PPCNONE, {SPR, RT}},
    {"dlmzb", XRC(31, 78, 0), X_MASK, PPC403 | PPC440 | TITAN, PPCNONE, {RA, RT, RB}},
    {"dlmzb.", XRC(31, 78, 1), X_MASK, PPC403 | PPC440 | TITAN, PPCNONE, {RA, RT, RB}},
    {"msgsnd", X(31, 206), XRTRA_MASK, E500MC | A2, PPCNONE, {RB}},
    {"msgclr", X(31, 238), XRTRA_MASK, E500MC | A2, PPCNONE, {RB}},

    // Moves from special registers by name.

    // common.
    {"mfxer", XSPR(31, 339, 1), XSPR_MASK, COM, PPCNONE, {RT}},
    {"mflr", XSPR(31, 339, 8), XSPR_MASK, COM, PPCNONE, {RT}},
    {"mfctr", XSPR(31, 339, 9), XSPR_MASK, COM, PPCNONE, {RT}},
    {"mfdsisr", XSPR(31, 339, 18), XSPR_MASK, COM, PPCNONE, {RT}},
    {"mfdar", XSPR(31, 339, 19), XSPR_MASK, COM, PPCNONE, {RT}},
    {"mfdec", XSPR(31, 339, 22), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfsdr1", XSPR(31, 339, 25), XSPR_MASK, COM, PPCNONE, {RT}},
    {"mfsrr0", XSPR(31, 339, 26), XSPR_MASK, COM, PPCNONE, {RT}},
    {"mfsrr1", XSPR(31, 339, 27), XSPR_MASK, COM, PPCNONE, {RT}},
    {"mfcfar", XSPR(31, 339, 28), XSPR_MASK, POWER6, PPCNONE, {RT}},

    // POWER and 601.
    {"mfmq", XSPR(31, 339, 0), XSPR_MASK, M601, PPCNONE, {RT}},
    {"mfrtcu", XSPR(31, 339, 4), XSPR_MASK, M601, PPCNONE, {RT}},
    {"mfrtcl", XSPR(31, 339, 5), XSPR_MASK, M601, PPCNONE, {RT}},

    // Book E.
    {"mfpid", XSPR(31, 339, 48), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfcsrr0", XSPR(31, 339, 58), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfcsrr1", XSPR(31, 339, 59), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfdear", XSPR(31, 339, 61), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfesr", XSPR(31, 339, 62), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfivpr", XSPR(31, 339, 63), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfusprg0", XSPR(31, 339, 256), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfsprg4", XSPR(31, 339, 260), XSPR_MASK, BOOKE | PPC405, PPCNONE, {RT}},
    {"mfsprg5", XSPR(31, 339, 261), XSPR_MASK, BOOKE | PPC405, PPCNONE, {RT}},
    {"mfsprg6", XSPR(31, 339, 262), XSPR_MASK, BOOKE | PPC405, PPCNONE, {RT}},
    {"mfsprg7", XSPR(31, 339, 263), XSPR_MASK, BOOKE | PPC405, PPCNONE, {RT}},
    // Book E, and POWER7 where the classic mftb form is deprecated, read the
    // time base through mfspr 268.
    {"mftb", XSPR(31, 339, 268), XSPR_MASK, BOOKE | POWER7, PPCNONE, {RT}},
    {"mftbu", XSPR(31, 339, 269), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfpir", XSPR(31, 339, 286), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfdbsr", XSPR(31, 339, 304), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfdbcr0", XSPR(31, 339, 308), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfdbcr1", XSPR(31, 339, 309), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfdbcr2", XSPR(31, 339, 310), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfiac1", XSPR(31, 339, 312), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfiac2", XSPR(31, 339, 313), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfiac3", XSPR(31, 339, 314), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfiac4", XSPR(31, 339, 315), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfdac1", XSPR(31, 339, 316), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfdac2", XSPR(31, 339, 317), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfdvc1", XSPR(31, 339, 318), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfdvc2", XSPR(31, 339, 319), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mftsr", XSPR(31, 339, 336), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mftcr", XSPR(31, 339, 340), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfivor0", XSPR(31, 339, 400), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfivor1", XSPR(31, 339, 401), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfivor2", XSPR(31, 339, 402), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfivor3", XSPR(31, 339, 403), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfivor4", XSPR(31, 339, 404), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfivor5", XSPR(31, 339, 405), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfivor6", XSPR(31, 339, 406), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfivor7", XSPR(31, 339, 407), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfivor8", XSPR(31, 339, 408), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfivor9", XSPR(31, 339, 409), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfivor10", XSPR(31, 339, 410), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfivor11", XSPR(31, 339, 411), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfivor12", XSPR(31, 339, 412), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfivor13", XSPR(31, 339, 413), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfivor14", XSPR(31, 339, 414), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfivor15", XSPR(31, 339, 415), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mfmcsrr0", XSPR(31, 339, 570), XSPR_MASK, RFMCI, PPCNONE, {RT}},
    {"mfmcsrr1", XSPR(31, 339, 571), XSPR_MASK, RFMCI, PPCNONE, {RT}},
    {"mfmcsr", XSPR(31, 339, 572), XSPR_MASK, RFMCI, PPCNONE, {RT}},
    {"mfmcar", XSPR(31, 339, 573), XSPR_MASK, RFMCI, PPCNONE, {RT}},

    // e500 and e500mc.
    {"mfspefscr", XSPR(31, 339, 512), XSPR_MASK, SPE, PPCNONE, {RT}},
    {"mfbbear", XSPR(31, 339, 513), XSPR_MASK, BRLOCK, PPCNONE, {RT}},
    {"mfbbtar", XSPR(31, 339, 514), XSPR_MASK, BRLOCK, PPCNONE, {RT}},
    {"mfl1cfg0", XSPR(31, 339, 515), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mfl1cfg1", XSPR(31, 339, 516), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mfivor32", XSPR(31, 339, 528), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mfivor33", XSPR(31, 339, 529), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mfivor34", XSPR(31, 339, 530), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mfivor35", XSPR(31, 339, 531), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mfdsrr0", XSPR(31, 339, 574), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mfdsrr1", XSPR(31, 339, 575), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mfmas0", XSPR(31, 339, 624), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mfmas1", XSPR(31, 339, 625), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mfmas2", XSPR(31, 339, 626), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mfmas3", XSPR(31, 339, 627), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mfmas4", XSPR(31, 339, 628), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mfmas6", XSPR(31, 339, 630), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mfpid1", XSPR(31, 339, 633), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mfpid2", XSPR(31, 339, 634), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mftlb0cfg", XSPR(31, 339, 688), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mftlb1cfg", XSPR(31, 339, 689), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mfmas7", XSPR(31, 339, 944), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mfeplc", XSPR(31, 339, 947), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mfepsc", XSPR(31, 339, 948), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mfl1csr0", XSPR(31, 339, 1010), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mfl1csr1", XSPR(31, 339, 1011), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mfmmucsr0", XSPR(31, 339, 1012), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mfbucsr", XSPR(31, 339, 1013), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mfmmucfg", XSPR(31, 339, 1015), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mfsvr", XSPR(31, 339, 1023), XSPR_MASK, E500MC, PPCNONE, {RT}},

    // 403 and 405.
    {"mfzpr", XSPR(31, 339, 944), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfpid", XSPR(31, 339, 945), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfccr0", XSPR(31, 339, 947), XSPR_MASK, PPC405 | PPC440, PPCNONE, {RT}},
    {"mfiac3", XSPR(31, 339, 948), XSPR_MASK, PPC405, PPCNONE, {RT}},
    {"mfiac4", XSPR(31, 339, 949), XSPR_MASK, PPC405, PPCNONE, {RT}},
    {"mfdvc1", XSPR(31, 339, 950), XSPR_MASK, PPC405, PPCNONE, {RT}},
    {"mfdvc2", XSPR(31, 339, 951), XSPR_MASK, PPC405, PPCNONE, {RT}},
    {"mfsgr", XSPR(31, 339, 953), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdcwr", XSPR(31, 339, 954), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfsler", XSPR(31, 339, 955), XSPR_MASK, PPC405, PPCNONE, {RT}},
    {"mfsu0r", XSPR(31, 339, 956), XSPR_MASK, PPC405, PPCNONE, {RT}},
    {"mfdbcr1", XSPR(31, 339, 957), XSPR_MASK, PPC405, PPCNONE, {RT}},
    {"mficdbdr", XSPR(31, 339, 979), XSPR_MASK, PPC403 | PPC440, PPCNONE, {RT}},
    {"mfesr", XSPR(31, 339, 980), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdear", XSPR(31, 339, 981), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfevpr", XSPR(31, 339, 982), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfcdbcr", XSPR(31, 339, 983), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mftsr", XSPR(31, 339, 984), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mftcr", XSPR(31, 339, 986), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfpit", XSPR(31, 339, 987), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mftbhi", XSPR(31, 339, 988), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mftblo", XSPR(31, 339, 989), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfsrr2", XSPR(31, 339, 990), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfsrr3", XSPR(31, 339, 991), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdbsr", XSPR(31, 339, 1008), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdbcr0", XSPR(31, 339, 1010), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfiac1", XSPR(31, 339, 1012), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfiac2", XSPR(31, 339, 1013), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdac1", XSPR(31, 339, 1014), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdac2", XSPR(31, 339, 1015), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdccr", XSPR(31, 339, 1018), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mficcr", XSPR(31, 339, 1019), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfpbl1", XSPR(31, 339, 1020), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfpbu1", XSPR(31, 339, 1021), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfpbl2", XSPR(31, 339, 1022), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfpbu2", XSPR(31, 339, 1023), XSPR_MASK, PPC403, PPCNONE, {RT}},

    // 440.
    {"mfccr1", XSPR(31, 339, 888), XSPR_MASK, PPC440, PPCNONE, {RT}},
    {"mfdvlim", XSPR(31, 339, 920), XSPR_MASK, PPC440, PPCNONE, {RT}},
    {"mfivlim", XSPR(31, 339, 921), XSPR_MASK, PPC440, PPCNONE, {RT}},
    {"mfrstcfg", XSPR(31, 339, 923), XSPR_MASK, PPC440, PPCNONE, {RT}},
    {"mfdcdbtrl", XSPR(31, 339, 924), XSPR_MASK, PPC440, PPCNONE, {RT}},
    {"mfdcdbtrh", XSPR(31, 339, 925), XSPR_MASK, PPC440, PPCNONE, {RT}},
    {"mficdbtrl", XSPR(31, 339, 926), XSPR_MASK, PPC440, PPCNONE, {RT}},
    {"mficdbtrh", XSPR(31, 339, 927), XSPR_MASK, PPC440, PPCNONE, {RT}},
    {"mfmmucr", XSPR(31, 339, 946), XSPR_MASK, PPC440, PPCNONE, {RT}},

    // MPC8xx.
    {"mfcmpa", XSPR(31, 339, 144), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfcmpb", XSPR(31, 339, 145), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfcmpc", XSPR(31, 339, 146), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfcmpd", XSPR(31, 339, 147), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfcmpe", XSPR(31, 339, 148), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfcmpf", XSPR(31, 339, 149), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfcmpg", XSPR(31, 339, 150), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfcmph", XSPR(31, 339, 151), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mflctrl1", XSPR(31, 339, 156), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mflctrl2", XSPR(31, 339, 157), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfictrl", XSPR(31, 339, 158), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfbar", XSPR(31, 339, 159), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfic_cst", XSPR(31, 339, 560), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfic_adr", XSPR(31, 339, 561), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfic_dat", XSPR(31, 339, 562), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfdc_cst", XSPR(31, 339, 568), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfdc_adr", XSPR(31, 339, 569), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfdc_dat", XSPR(31, 339, 570), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfdpdr", XSPR(31, 339, 630), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfimmr", XSPR(31, 339, 638), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfmi_ctr", XSPR(31, 339, 784), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfmi_ap", XSPR(31, 339, 786), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfmi_epn", XSPR(31, 339, 787), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfmi_twc", XSPR(31, 339, 789), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfmi_rpn", XSPR(31, 339, 790), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfmd_ctr", XSPR(31, 339, 792), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfm_casid", XSPR(31, 339, 793), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfmd_ap", XSPR(31, 339, 794), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfmd_epn", XSPR(31, 339, 795), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfmd_twb", XSPR(31, 339, 796), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfmd_twc", XSPR(31, 339, 797), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfmd_rpn", XSPR(31, 339, 798), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfm_tw", XSPR(31, 339, 799), XSPR_MASK, PPC, PPCNONE, {RT}},

    // BAT registers, by number.
    {"mfibatu", XSPR(31, 339, 528), XSPRBAT_MASK, PPC, PPCNONE, {RT, SPRBAT}},
    {"mfibatl", XSPR(31, 339, 529), XSPRBAT_MASK, PPC, PPCNONE, {RT, SPRBAT}},
    {"mfdbatu", XSPR(31, 339, 536), XSPRBAT_MASK, PPC, PPCNONE, {RT, SPRBAT}},
    {"mfdbatl", XSPR(31, 339, 537), XSPRBAT_MASK, PPC, PPCNONE, {RT, SPRBAT}},

    // classic.
    {"mfvrsave", XSPR(31, 339, 256), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfsprg0", XSPR(31, 339, 272), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfsprg1", XSPR(31, 339, 273), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfsprg2", XSPR(31, 339, 274), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfsprg3", XSPR(31, 339, 275), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfsprg4", XSPR(31, 339, 276), XSPR_MASK, E300, PPCNONE, {RT}},
    {"mfsprg5", XSPR(31, 339, 277), XSPR_MASK, E300, PPCNONE, {RT}},
    {"mfsprg6", XSPR(31, 339, 278), XSPR_MASK, E300, PPCNONE, {RT}},
    {"mfsprg7", XSPR(31, 339, 279), XSPR_MASK, E300, PPCNONE, {RT}},
    {"mfasr", XSPR(31, 339, 280), XSPR_MASK, PPC64, PPCNONE, {RT}},
    {"mfear", XSPR(31, 339, 282), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfpvr", XSPR(31, 339, 287), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfppr", XSPR(31, 339, 896), XSPR_MASK, POWER5, PPCNONE, {RT}},
    {"mfummcr0", XSPR(31, 339, 936), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfupmc1", XSPR(31, 339, 937), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfupmc2", XSPR(31, 339, 938), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfusia", XSPR(31, 339, 939), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfummcr1", XSPR(31, 339, 940), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfupmc3", XSPR(31, 339, 941), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfupmc4", XSPR(31, 339, 942), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfmmcr0", XSPR(31, 339, 952), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfpmc1", XSPR(31, 339, 953), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfpmc2", XSPR(31, 339, 954), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfsia", XSPR(31, 339, 955), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfmmcr1", XSPR(31, 339, 956), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfpmc3", XSPR(31, 339, 957), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfpmc4", XSPR(31, 339, 958), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfsda", XSPR(31, 339, 959), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfdmiss", XSPR(31, 339, 976), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfdcmp", XSPR(31, 339, 977), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfhash1", XSPR(31, 339, 978), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfhash2", XSPR(31, 339, 979), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfimiss", XSPR(31, 339, 980), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mficmp", XSPR(31, 339, 981), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfrpa", XSPR(31, 339, 982), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfhid0", XSPR(31, 339, 1008), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfhid1", XSPR(31, 339, 1009), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfiabr", XSPR(31, 339, 1010), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfdabr", XSPR(31, 339, 1013), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfl2cr", XSPR(31, 339, 1017), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfictc", XSPR(31, 339, 1019), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfthrm1", XSPR(31, 339, 1020), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfthrm2", XSPR(31, 339, 1021), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mfthrm3", XSPR(31, 339, 1022), XSPR_MASK, PPC, PPCNONE, {RT}},

    // Any SPRG, then any special register.
    {"mfsprg", XSPR(31, 339, 256), XSPRG_MASK, PPC, PPCNONE, {RT, SPRG}},
    {"mfspr", X(31, 339), X_MASK, COM, PPCNONE, {RT, SPR}},

    // Moves to special registers by name.

    // common.
    {"mtxer", XSPR(31, 467, 1), XSPR_MASK, COM, PPCNONE, {RT}},
    {"mtlr", XSPR(31, 467, 8), XSPR_MASK, COM, PPCNONE, {RT}},
    {"mtctr", XSPR(31, 467, 9), XSPR_MASK, COM, PPCNONE, {RT}},
    {"mtdsisr", XSPR(31, 467, 18), XSPR_MASK, COM, PPCNONE, {RT}},
    {"mtdar", XSPR(31, 467, 19), XSPR_MASK, COM, PPCNONE, {RT}},
    {"mtdec", XSPR(31, 467, 22), XSPR_MASK, COM, PPCNONE, {RT}},
    {"mtsdr1", XSPR(31, 467, 25), XSPR_MASK, COM, PPCNONE, {RT}},
    {"mtsrr0", XSPR(31, 467, 26), XSPR_MASK, COM, PPCNONE, {RT}},
    {"mtsrr1", XSPR(31, 467, 27), XSPR_MASK, COM, PPCNONE, {RT}},
    {"mtcfar", XSPR(31, 467, 28), XSPR_MASK, POWER6, PPCNONE, {RT}},

    // POWER and 601.
    {"mtmq", XSPR(31, 467, 0), XSPR_MASK, M601, PPCNONE, {RT}},
    {"mtrtcu", XSPR(31, 467, 20), XSPR_MASK, M601, PPCNONE, {RT}},
    {"mtrtcl", XSPR(31, 467, 21), XSPR_MASK, M601, PPCNONE, {RT}},

    // Book E.
    {"mtpid", XSPR(31, 467, 48), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtdecar", XSPR(31, 467, 54), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtcsrr0", XSPR(31, 467, 58), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtcsrr1", XSPR(31, 467, 59), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtdear", XSPR(31, 467, 61), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtesr", XSPR(31, 467, 62), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtivpr", XSPR(31, 467, 63), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtusprg0", XSPR(31, 467, 256), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtsprg4", XSPR(31, 467, 276), XSPR_MASK, BOOKE | PPC405, PPCNONE, {RT}},
    {"mtsprg5", XSPR(31, 467, 277), XSPR_MASK, BOOKE | PPC405, PPCNONE, {RT}},
    {"mtsprg6", XSPR(31, 467, 278), XSPR_MASK, BOOKE | PPC405, PPCNONE, {RT}},
    {"mtsprg7", XSPR(31, 467, 279), XSPR_MASK, BOOKE | PPC405, PPCNONE, {RT}},
    {"mtdbsr", XSPR(31, 467, 304), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtdbcr0", XSPR(31, 467, 308), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtdbcr1", XSPR(31, 467, 309), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtdbcr2", XSPR(31, 467, 310), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtiac1", XSPR(31, 467, 312), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtiac2", XSPR(31, 467, 313), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtiac3", XSPR(31, 467, 314), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtiac4", XSPR(31, 467, 315), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtdac1", XSPR(31, 467, 316), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtdac2", XSPR(31, 467, 317), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtdvc1", XSPR(31, 467, 318), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtdvc2", XSPR(31, 467, 319), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mttsr", XSPR(31, 467, 336), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mttcr", XSPR(31, 467, 340), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtivor0", XSPR(31, 467, 400), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtivor1", XSPR(31, 467, 401), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtivor2", XSPR(31, 467, 402), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtivor3", XSPR(31, 467, 403), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtivor4", XSPR(31, 467, 404), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtivor5", XSPR(31, 467, 405), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtivor6", XSPR(31, 467, 406), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtivor7", XSPR(31, 467, 407), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtivor8", XSPR(31, 467, 408), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtivor9", XSPR(31, 467, 409), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtivor10", XSPR(31, 467, 410), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtivor11", XSPR(31, 467, 411), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtivor12", XSPR(31, 467, 412), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtivor13", XSPR(31, 467, 413), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtivor14", XSPR(31, 467, 414), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtivor15", XSPR(31, 467, 415), XSPR_MASK, BOOKE, PPCNONE, {RT}},
    {"mtmcsrr0", XSPR(31, 467, 570), XSPR_MASK, RFMCI, PPCNONE, {RT}},
    {"mtmcsrr1", XSPR(31, 467, 571), XSPR_MASK, RFMCI, PPCNONE, {RT}},
    {"mtmcsr", XSPR(31, 467, 572), XSPR_MASK, RFMCI, PPCNONE, {RT}},

    // e500 and e500mc.
    {"mtspefscr", XSPR(31, 467, 512), XSPR_MASK, SPE, PPCNONE, {RT}},
    {"mtbbear", XSPR(31, 467, 513), XSPR_MASK, BRLOCK, PPCNONE, {RT}},
    {"mtbbtar", XSPR(31, 467, 514), XSPR_MASK, BRLOCK, PPCNONE, {RT}},
    {"mtivor32", XSPR(31, 467, 528), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mtivor33", XSPR(31, 467, 529), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mtivor34", XSPR(31, 467, 530), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mtivor35", XSPR(31, 467, 531), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mtdsrr0", XSPR(31, 467, 574), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mtdsrr1", XSPR(31, 467, 575), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mtmas0", XSPR(31, 467, 624), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mtmas1", XSPR(31, 467, 625), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mtmas2", XSPR(31, 467, 626), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mtmas3", XSPR(31, 467, 627), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mtmas4", XSPR(31, 467, 628), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mtmas6", XSPR(31, 467, 630), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mtpid1", XSPR(31, 467, 633), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mtpid2", XSPR(31, 467, 634), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mtmas7", XSPR(31, 467, 944), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mteplc", XSPR(31, 467, 947), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mtepsc", XSPR(31, 467, 948), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mtl1csr0", XSPR(31, 467, 1010), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mtl1csr1", XSPR(31, 467, 1011), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mtmmucsr0", XSPR(31, 467, 1012), XSPR_MASK, E500MC, PPCNONE, {RT}},
    {"mtbucsr", XSPR(31, 467, 1013), XSPR_MASK, E500MC, PPCNONE, {RT}},

    // 403 and 405.
    {"mtzpr", XSPR(31, 467, 944), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtpid", XSPR(31, 467, 945), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtccr0", XSPR(31, 467, 947), XSPR_MASK, PPC405 | PPC440, PPCNONE, {RT}},
    {"mtiac3", XSPR(31, 467, 948), XSPR_MASK, PPC405, PPCNONE, {RT}},
    {"mtiac4", XSPR(31, 467, 949), XSPR_MASK, PPC405, PPCNONE, {RT}},
    {"mtdvc1", XSPR(31, 467, 950), XSPR_MASK, PPC405, PPCNONE, {RT}},
    {"mtdvc2", XSPR(31, 467, 951), XSPR_MASK, PPC405, PPCNONE, {RT}},
    {"mtsgr", XSPR(31, 467, 953), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdcwr", XSPR(31, 467, 954), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtsler", XSPR(31, 467, 955), XSPR_MASK, PPC405, PPCNONE, {RT}},
    {"mtsu0r", XSPR(31, 467, 956), XSPR_MASK, PPC405, PPCNONE, {RT}},
    {"mtdbcr1", XSPR(31, 467, 957), XSPR_MASK, PPC405, PPCNONE, {RT}},
    {"mtesr", XSPR(31, 467, 980), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdear", XSPR(31, 467, 981), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtevpr", XSPR(31, 467, 982), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtcdbcr", XSPR(31, 467, 983), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mttsr", XSPR(31, 467, 984), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mttcr", XSPR(31, 467, 986), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtpit", XSPR(31, 467, 987), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mttbhi", XSPR(31, 467, 988), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mttblo", XSPR(31, 467, 989), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtsrr2", XSPR(31, 467, 990), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtsrr3", XSPR(31, 467, 991), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdbsr", XSPR(31, 467, 1008), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdbcr0", XSPR(31, 467, 1010), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtiac1", XSPR(31, 467, 1012), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtiac2", XSPR(31, 467, 1013), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdac1", XSPR(31, 467, 1014), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdac2", XSPR(31, 467, 1015), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdccr", XSPR(31, 467, 1018), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mticcr", XSPR(31, 467, 1019), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtpbl1", XSPR(31, 467, 1020), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtpbu1", XSPR(31, 467, 1021), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtpbl2", XSPR(31, 467, 1022), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtpbu2", XSPR(31, 467, 1023), XSPR_MASK, PPC403, PPCNONE, {RT}},

    // 440.
    {"mtccr1", XSPR(31, 467, 888), XSPR_MASK, PPC440, PPCNONE, {RT}},
    {"mtdvlim", XSPR(31, 467, 920), XSPR_MASK, PPC440, PPCNONE, {RT}},
    {"mtivlim", XSPR(31, 467, 921), XSPR_MASK, PPC440, PPCNONE, {RT}},
    {"mtrstcfg", XSPR(31, 467, 923), XSPR_MASK, PPC440, PPCNONE, {RT}},
    {"mtmmucr", XSPR(31, 467, 946), XSPR_MASK, PPC440, PPCNONE, {RT}},

    // MPC8xx.
    {"mtcmpa", XSPR(31, 467, 144), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtcmpb", XSPR(31, 467, 145), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtcmpc", XSPR(31, 467, 146), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtcmpd", XSPR(31, 467, 147), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtcmpe", XSPR(31, 467, 148), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtcmpf", XSPR(31, 467, 149), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtcmpg", XSPR(31, 467, 150), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtcmph", XSPR(31, 467, 151), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtlctrl1", XSPR(31, 467, 156), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtlctrl2", XSPR(31, 467, 157), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtictrl", XSPR(31, 467, 158), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtbar", XSPR(31, 467, 159), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtic_cst", XSPR(31, 467, 560), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtic_adr", XSPR(31, 467, 561), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtic_dat", XSPR(31, 467, 562), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtdc_cst", XSPR(31, 467, 568), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtdc_adr", XSPR(31, 467, 569), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtdc_dat", XSPR(31, 467, 570), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtdpdr", XSPR(31, 467, 630), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtimmr", XSPR(31, 467, 638), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtmi_ctr", XSPR(31, 467, 784), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtmi_ap", XSPR(31, 467, 786), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtmi_epn", XSPR(31, 467, 787), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtmi_twc", XSPR(31, 467, 789), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtmi_rpn", XSPR(31, 467, 790), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtmd_ctr", XSPR(31, 467, 792), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtm_casid", XSPR(31, 467, 793), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtmd_ap", XSPR(31, 467, 794), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtmd_epn", XSPR(31, 467, 795), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtmd_twb", XSPR(31, 467, 796), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtmd_twc", XSPR(31, 467, 797), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtmd_rpn", XSPR(31, 467, 798), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtm_tw", XSPR(31, 467, 799), XSPR_MASK, PPC, PPCNONE, {RT}},

    // BAT registers, by number.
    {"mtibatu", XSPR(31, 467, 528), XSPRBAT_MASK, PPC, PPCNONE, {SPRBAT, RT}},
    {"mtibatl", XSPR(31, 467, 529), XSPRBAT_MASK, PPC, PPCNONE, {SPRBAT, RT}},
    {"mtdbatu", XSPR(31, 467, 536), XSPRBAT_MASK, PPC, PPCNONE, {SPRBAT, RT}},
    {"mtdbatl", XSPR(31, 467, 537), XSPRBAT_MASK, PPC, PPCNONE, {SPRBAT, RT}},

    // classic.
    {"mtvrsave", XSPR(31, 467, 256), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtsprg0", XSPR(31, 467, 272), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtsprg1", XSPR(31, 467, 273), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtsprg2", XSPR(31, 467, 274), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtsprg3", XSPR(31, 467, 275), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtasr", XSPR(31, 467, 280), XSPR_MASK, PPC64, PPCNONE, {RT}},
    {"mtear", XSPR(31, 467, 282), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mttbl", XSPR(31, 467, 284), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mttbu", XSPR(31, 467, 285), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtppr", XSPR(31, 467, 896), XSPR_MASK, POWER5, PPCNONE, {RT}},
    {"mtmmcr0", XSPR(31, 467, 952), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtpmc1", XSPR(31, 467, 953), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtpmc2", XSPR(31, 467, 954), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtsia", XSPR(31, 467, 955), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtmmcr1", XSPR(31, 467, 956), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtpmc3", XSPR(31, 467, 957), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtpmc4", XSPR(31, 467, 958), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtsda", XSPR(31, 467, 959), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtrpa", XSPR(31, 467, 982), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mthid0", XSPR(31, 467, 1008), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mthid1", XSPR(31, 467, 1009), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtiabr", XSPR(31, 467, 1010), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtdabr", XSPR(31, 467, 1013), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtl2cr", XSPR(31, 467, 1017), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtictc", XSPR(31, 467, 1019), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtthrm1", XSPR(31, 467, 1020), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtthrm2", XSPR(31, 467, 1021), XSPR_MASK, PPC, PPCNONE, {RT}},
    {"mtthrm3", XSPR(31, 467, 1022), XSPR_MASK, PPC, PPCNONE, {RT}},

    // Any SPRG, then any special register.
    {"mtsprg", XSPR(31, 467, 256), XSPRG_MASK, PPC, PPCNONE, {SPRG, RT}},
    {"mtspr", X(31, 467), X_MASK, COM, PPCNONE, {SPR, RT}},

    // Device-control registers of the 403, then any DCR.
    {"mfexisr", XSPR(31, 323, 64), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfexier", XSPR(31, 323, 66), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfbr0", XSPR(31, 323, 128), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfbr1", XSPR(31, 323, 129), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfbr2", XSPR(31, 323, 130), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfbr3", XSPR(31, 323, 131), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfbr4", XSPR(31, 323, 132), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfbr5", XSPR(31, 323, 133), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfbr6", XSPR(31, 323, 134), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfbr7", XSPR(31, 323, 135), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfbear", XSPR(31, 323, 144), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfbesr", XSPR(31, 323, 145), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfiocr", XSPR(31, 323, 160), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdmacr0", XSPR(31, 323, 192), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdmact0", XSPR(31, 323, 193), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdmada0", XSPR(31, 323, 194), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdmasa0", XSPR(31, 323, 195), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdmacc0", XSPR(31, 323, 196), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdmacr1", XSPR(31, 323, 200), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdmact1", XSPR(31, 323, 201), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdmada1", XSPR(31, 323, 202), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdmasa1", XSPR(31, 323, 203), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdmacc1", XSPR(31, 323, 204), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdmacr2", XSPR(31, 323, 208), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdmact2", XSPR(31, 323, 209), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdmada2", XSPR(31, 323, 210), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdmasa2", XSPR(31, 323, 211), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdmacc2", XSPR(31, 323, 212), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdmacr3", XSPR(31, 323, 216), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdmact3", XSPR(31, 323, 217), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdmada3", XSPR(31, 323, 218), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdmasa3", XSPR(31, 323, 219), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdmacc3", XSPR(31, 323, 220), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdmasr", XSPR(31, 323, 224), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mfdcr", X(31, 323), X_MASK, PPC403 | BOOKE, PPCNONE, {RT, SPR}},

    // Device-control registers of the 403, then any DCR.
    {"mtexisr", XSPR(31, 451, 64), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtexier", XSPR(31, 451, 66), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtbr0", XSPR(31, 451, 128), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtbr1", XSPR(31, 451, 129), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtbr2", XSPR(31, 451, 130), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtbr3", XSPR(31, 451, 131), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtbr4", XSPR(31, 451, 132), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtbr5", XSPR(31, 451, 133), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtbr6", XSPR(31, 451, 134), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtbr7", XSPR(31, 451, 135), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtbear", XSPR(31, 451, 144), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtbesr", XSPR(31, 451, 145), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtiocr", XSPR(31, 451, 160), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdmacr0", XSPR(31, 451, 192), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdmact0", XSPR(31, 451, 193), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdmada0", XSPR(31, 451, 194), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdmasa0", XSPR(31, 451, 195), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdmacc0", XSPR(31, 451, 196), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdmacr1", XSPR(31, 451, 200), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdmact1", XSPR(31, 451, 201), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdmada1", XSPR(31, 451, 202), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdmasa1", XSPR(31, 451, 203), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdmacc1", XSPR(31, 451, 204), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdmacr2", XSPR(31, 451, 208), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdmact2", XSPR(31, 451, 209), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdmada2", XSPR(31, 451, 210), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdmasa2", XSPR(31, 451, 211), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdmacc2", XSPR(31, 451, 212), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdmacr3", XSPR(31, 451, 216), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdmact3", XSPR(31, 451, 217), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdmada3", XSPR(31, 451, 218), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdmasa3", XSPR(31, 451, 219), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdmacc3", XSPR(31, 451, 220), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdmasr", XSPR(31, 451, 224), XSPR_MASK, PPC403, PPCNONE, {RT}},
    {"mtdcr", X(31, 451), X_MASK, PPC403 | BOOKE, PPCNONE, {SPR, RT}},

    // D-form loads and stores.
    {"lwz", OP(32), OP_MASK, PPCCOM, PPCNONE, {RT, D, RA0}},
    {"l", OP(32), OP_MASK, PWRCOM, PPCNONE, {RT, D, RA0}},
    {"lwzu", OP(33), OP_MASK, PPCCOM, PPCNONE, {RT, D, RAL}},
    {"lu", OP(33), OP_MASK, PWRCOM, PPCNONE, {RT, D, RAL}},
    {"lbz", OP(34), OP_MASK, COM, PPCNONE, {RT, D, RA0}},
    {"lbzu", OP(35), OP_MASK, COM, PPCNONE, {RT, D, RAL}},
    {"stw", OP(36), OP_MASK, PPCCOM, PPCNONE, {RT, D, RA0}},
    {"st", OP(36), OP_MASK, PWRCOM, PPCNONE, {RT, D, RA0}},
    {"stwu", OP(37), OP_MASK, PPCCOM, PPCNONE, {RT, D, RAS}},
    {"stu", OP(37), OP_MASK, PWRCOM, PPCNONE, {RT, D, RAS}},
    {"stb", OP(38), OP_MASK, COM, PPCNONE, {RT, D, RA0}},
    {"stbu", OP(39), OP_MASK, COM, PPCNONE, {RT, D, RAS}},
    {"lhz", OP(40), OP_MASK, COM, PPCNONE, {RT, D, RA0}},
    {"lhzu", OP(41), OP_MASK, COM, PPCNONE, {RT, D, RAL}},
    {"lha", OP(42), OP_MASK, COM, PPCNONE, {RT, D, RA0}},
    {"lhau", OP(43), OP_MASK, COM, PPCNONE, {RT, D, RAL}},
    {"sth", OP(44), OP_MASK, COM, PPCNONE, {RT, D, RA0}},
    {"sthu", OP(45), OP_MASK, COM, PPCNONE, {RT, D, RAS}},
    {"lmw", OP(46), OP_MASK, PPCCOM, PPCNONE, {RT, D, RAM}},
    {"lm", OP(46), OP_MASK, PWRCOM, PPCNONE, {RT, D, RA0}},
    {"stmw", OP(47), OP_MASK, PPCCOM, PPCNONE, {RT, D, RA0}},
    {"stm", OP(47), OP_MASK, PWRCOM, PPCNONE, {RT, D, RA0}},
    {"lfs", OP(48), OP_MASK, COM, PPCNONE, {FRT, D, RA0}},
    {"lfsu", OP(49), OP_MASK, COM, PPCNONE, {FRT, D, RAS}},
    {"lfd", OP(50), OP_MASK, COM, PPCNONE, {FRT, D, RA0}},
    {"lfdu", OP(51), OP_MASK, COM, PPCNONE, {FRT, D, RAS}},
    {"stfs", OP(52), OP_MASK, COM, PPCNONE, {FRT, D, RA0}},
    {"stfsu", OP(53), OP_MASK, COM, PPCNONE, {FRT, D, RAS}},
    {"stfd", OP(54), OP_MASK, COM, PPCNONE, {FRT, D, RA0}},
    {"stfdu", OP(55), OP_MASK, COM, PPCNONE, {FRT, D, RAS}},

    // Quadword, floating pair, quantised paired single, POWER2 quad floating.
    {"lq", OP(56), OP_MASK, POWER4, PPC476, {RSQ, DQ, RAQ}},
    {"psq_l", OP(56), OP_MASK, PPCPS, PPCNONE, {FRT, PSD, RA0, E, PSQ}},
    {"lfq", OP(56), OP_MASK, POWER2, PPCNONE, {FRT, D, RA0}},
    {"lfdp", DSO(57, 0), DS_MASK, POWER6, PPCNONE, {FRT, DS, RA0}},
    {"psq_lu", OP(57), OP_MASK, PPCPS, PPCNONE, {FRT, PSD, RAS, E, PSQ}},
    {"lfqu", OP(57), OP_MASK, POWER2, PPCNONE, {FRT, D, RAS}},

    // DS-form 64-bit loads.
    {"ld", DSO(58, 0), DS_MASK, PPC64, PPCNONE, {RT, DS, RA0}},
    {"ldu", DSO(58, 1), DS_MASK, PPC64, PPCNONE, {RT, DS, RAL}},
    {"lwa", DSO(58, 2), DS_MASK, PPC64, PPCNONE, {RT, DS, RA0}},

    // Single-precision floating point.
    {"fdivs", A(59, 18, 0), AFRC_MASK, PPC, PPCNONE, {FRT, FRA, FRB}},
    {"fdivs.", A(59, 18, 1), AFRC_MASK, PPC, PPCNONE, {FRT, FRA, FRB}},
    {"fsubs", A(59, 20, 0), AFRC_MASK, PPC, PPCNONE, {FRT, FRA, FRB}},
    {"fsubs.", A(59, 20, 1), AFRC_MASK, PPC, PPCNONE, {FRT, FRA, FRB}},
    {"fadds", A(59, 21, 0), AFRC_MASK, PPC, PPCNONE, {FRT, FRA, FRB}},
    {"fadds.", A(59, 21, 1), AFRC_MASK, PPC, PPCNONE, {FRT, FRA, FRB}},
    {"fsqrts", A(59, 22, 0), AFRAFRC_MASK, PPC, PPCNONE, {FRT, FRB}},
    {"fsqrts.", A(59, 22, 1), AFRAFRC_MASK, PPC, PPCNONE, {FRT, FRB}},
    {"fres", A(59, 24, 0), AFRAFRC_MASK, PPC, POWER7, {FRT, FRB}},
    {"fres.", A(59, 24, 1), AFRAFRC_MASK, PPC, POWER7, {FRT, FRB}},
    {"fres", A(59, 24, 0), AFRALFRC_MASK, POWER7, PPCNONE, {FRT, FRB, A_L}},
    {"fres.", A(59, 24, 1), AFRALFRC_MASK, POWER7, PPCNONE, {FRT, FRB, A_L}},
    {"fmuls", A(59, 25, 0), AFRB_MASK, PPC, PPCNONE, {FRT, FRA, FRC}},
    {"fmuls.", A(59, 25, 1), AFRB_MASK, PPC, PPCNONE, {FRT, FRA, FRC}},
    {"frsqrtes", A(59, 26, 0), AFRAFRC_MASK, POWER5, POWER7, {FRT, FRB}},
    {"frsqrtes.", A(59, 26, 1), AFRAFRC_MASK, POWER5, POWER7, {FRT, FRB}},
    {"frsqrtes", A(59, 26, 0), AFRALFRC_MASK, POWER7, PPCNONE, {FRT, FRB, A_L}},
    {"frsqrtes.", A(59, 26, 1), AFRALFRC_MASK, POWER7, PPCNONE, {FRT, FRB, A_L}},
    {"fmsubs", A(59, 28, 0), A_MASK, PPC, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fmsubs.", A(59, 28, 1), A_MASK, PPC, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fmadds", A(59, 29, 0), A_MASK, PPC, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fmadds.", A(59, 29, 1), A_MASK, PPC, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fnmsubs", A(59, 30, 0), A_MASK, PPC, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fnmsubs.", A(59, 30, 1), A_MASK, PPC, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fnmadds", A(59, 31, 0), A_MASK, PPC, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fnmadds.", A(59, 31, 1), A_MASK, PPC, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fcfids", XRC(59, 846, 0), XRA_MASK, POWER7, PPCNONE, {FRT, FRB}},
    {"fcfids.", XRC(59, 846, 1), XRA_MASK, POWER7, PPCNONE, {FRT, FRB}},
    {"fcfidus", XRC(59, 974, 0), XRA_MASK, POWER7, PPCNONE, {FRT, FRB}},
    {"fcfidus.", XRC(59, 974, 1), XRA_MASK, POWER7, PPCNONE, {FRT, FRB}},

    // Decimal floating point.
    {"dadd", XRC(59, 2, 0), X_MASK, POWER6, PPCNONE, {FRT, FRA, FRB}},
    {"dadd.", XRC(59, 2, 1), X_MASK, POWER6, PPCNONE, {FRT, FRA, FRB}},
    {"dqua", Z23(59, 3, 0), Z23_MASK, POWER6, PPCNONE, {FRT, FRA, FRB, RMC}},
    {"dqua.", Z23(59, 3, 1), Z23_MASK, POWER6, PPCNONE, {FRT, FRA, FRB, RMC}},
    {"dmul", XRC(59, 34, 0), X_MASK, POWER6, PPCNONE, {FRT, FRA, FRB}},
    {"dmul.", XRC(59, 34, 1), X_MASK, POWER6, PPCNONE, {FRT, FRA, FRB}},
    {"drrnd", Z23(59, 35, 0), Z23_MASK, POWER6, PPCNONE, {FRT, FRA, FRB, RMC}},
    {"drrnd.", Z23(59, 35, 1), Z23_MASK, POWER6, PPCNONE, {FRT, FRA, FRB, RMC}},
    {"dscli", Z22(59, 66, 0), Z22_MASK, POWER6, PPCNONE, {FRT, FRA, SH16}},
    {"dscli.", Z22(59, 66, 1), Z22_MASK, POWER6, PPCNONE, {FRT, FRA, SH16}},
    {"dquai", Z23(59, 67, 0), Z23_MASK, POWER6, PPCNONE, {SIMM, FRT, FRB, RMC}},
    {"dquai.", Z23(59, 67, 1), Z23_MASK, POWER6, PPCNONE, {SIMM, FRT, FRB, RMC}},
    {"dscri", Z22(59, 98, 0), Z22_MASK, POWER6, PPCNONE, {FRT, FRA, SH16}},
    {"dscri.", Z22(59, 98, 1), Z22_MASK, POWER6, PPCNONE, {FRT, FRA, SH16}},
    {"drintx", Z23(59, 99, 0), Z23R_MASK, POWER6, PPCNONE, {R, FRT, FRB, RMC}},
    {"drintx.", Z23(59, 99, 1), Z23R_MASK, POWER6, PPCNONE, {R, FRT, FRB, RMC}},
    {"dcmpo", X(59, 130), XBF_MASK, POWER6, PPCNONE, {BF, FRA, FRB}},
    {"dtstex", X(59, 162), XBF_MASK, POWER6, PPCNONE, {BF, FRA, FRB}},
    {"dtstdc", Z22(59, 194, 0), Z22BF_MASK, POWER6, PPCNONE, {BF, FRA, SH16}},
    {"dtstdg", Z22(59, 226, 0), Z22BF_MASK, POWER6, PPCNONE, {BF, FRA, SH16}},
    {"drintn", Z23(59, 227, 0), Z23R_MASK, POWER6, PPCNONE, {R, FRT, FRB, RMC}},
    {"drintn.", Z23(59, 227, 1), Z23R_MASK, POWER6, PPCNONE, {R, FRT, FRB, RMC}},
    {"dctdp", XRC(59, 258, 0), XRA_MASK, POWER6, PPCNONE, {FRT, FRB}},
    {"dctdp.", XRC(59, 258, 1), XRA_MASK, POWER6, PPCNONE, {FRT, FRB}},
    {"dctfix", XRC(59, 290, 0), XRA_MASK, POWER6, PPCNONE, {FRT, FRB}},
    {"dctfix.", XRC(59, 290, 1), XRA_MASK, POWER6, PPCNONE, {FRT, FRB}},
    {"ddedpd", XRC(59, 322, 0), XSP_MASK, POWER6, PPCNONE, {SP, FRT, FRB}},
    {"ddedpd.", XRC(59, 322, 1), XSP_MASK, POWER6, PPCNONE, {SP, FRT, FRB}},
    {"dxex", XRC(59, 354, 0), XRA_MASK, POWER6, PPCNONE, {FRT, FRB}},
    {"dxex.", XRC(59, 354, 1), XRA_MASK, POWER6, PPCNONE, {FRT, FRB}},
    {"dsub", XRC(59, 514, 0), X_MASK, POWER6, PPCNONE, {FRT, FRA, FRB}},
    {"dsub.", XRC(59, 514, 1), X_MASK, POWER6, PPCNONE, {FRT, FRA, FRB}},
    {"ddiv", XRC(59, 546, 0), X_MASK, POWER6, PPCNONE, {FRT, FRA, FRB}},
    {"ddiv.", XRC(59, 546, 1), X_MASK, POWER6, PPCNONE, {FRT, FRA, FRB}},
    {"dcmpu", X(59, 642), XBF_MASK, POWER6, PPCNONE, {BF, FRA, FRB}},
    {"dtstsf", X(59, 674), XBF_MASK, POWER6, PPCNONE, {BF, FRA, FRB}},
    {"drsp", XRC(59, 770, 0), XRA_MASK, POWER6, PPCNONE, {FRT, FRB}},
    {"drsp.", XRC(59, 770, 1), XRA_MASK, POWER6, PPCNONE, {FRT, FRB}},
    {"dcffix", XRC(59, 802, 0), XRA_MASK, POWER7, PPCNONE, {FRT, FRB}},
    {"dcffix.", XRC(59, 802, 1), XRA_MASK, POWER7, PPCNONE, {FRT, FRB}},
    {"denbcd", XRC(59, 834, 0), XS20_MASK, POWER6, PPCNONE, {S, FRT, FRB}},
    {"denbcd.", XRC(59, 834, 1), XS20_MASK, POWER6, PPCNONE, {S, FRT, FRB}},
    {"diex", XRC(59, 866, 0), X_MASK, POWER6, PPCNONE, {FRT, FRA, FRB}},
    {"diex.", XRC(59, 866, 1), X_MASK, POWER6, PPCNONE, {FRT, FRA, FRB}},

    // Vector-scalar instructions.
    {"xxsldwi", XX3(60, 2), XX3DM_MASK, VSX, PPCNONE, {XT6, XA6, XB6, DM}},
    {"xxswapd", XX3DM(60, 10, 2), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6S}},
    {"xxmrghd", XX3DM(60, 10, 0), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xxmrgld", XX3DM(60, 10, 3), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xxspltd", XX3(60, 10), XX3DM_MASK, VSX, PPCNONE, {XT6, XA6, XB6S, DMEX}},
    {"xxpermdi", XX3(60, 10), XX3DM_MASK, VSX, PPCNONE, {XT6, XA6, XB6, DM}},
    {"xxmrghw", XX3(60, 18), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xxsel", XX4(60, 3), XX4_MASK, VSX, PPCNONE, {XT6, XA6, XB6, XC6}},
    {"xsadddp", XX3(60, 32), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xsmaddadp", XX3(60, 33), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xscmpudp", XX3(60, 35), XX3BF_MASK, VSX, PPCNONE, {BF, XA6, XB6}},
    {"xssubdp", XX3(60, 40), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xsmaddmdp", XX3(60, 41), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xscmpodp", XX3(60, 43), XX3BF_MASK, VSX, PPCNONE, {BF, XA6, XB6}},
    {"xsmuldp", XX3(60, 48), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xsmsubadp", XX3(60, 49), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xxmrglw", XX3(60, 50), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xsdivdp", XX3(60, 56), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xsmsubmdp", XX3(60, 57), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xstdivdp", XX3(60, 61), XX3BF_MASK, VSX, PPCNONE, {BF, XA6, XB6}},
    {"xvaddsp", XX3(60, 64), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvmaddasp", XX3(60, 65), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvsubsp", XX3(60, 72), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvmaddmsp", XX3(60, 73), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvmulsp", XX3(60, 80), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvmsubasp", XX3(60, 81), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvdivsp", XX3(60, 88), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvmsubmsp", XX3(60, 89), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvtdivsp", XX3(60, 93), XX3BF_MASK, VSX, PPCNONE, {BF, XA6, XB6}},
    {"xvadddp", XX3(60, 96), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvmaddadp", XX3(60, 97), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvsubdp", XX3(60, 104), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvmaddmdp", XX3(60, 105), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvmuldp", XX3(60, 112), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvmsubadp", XX3(60, 113), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvdivdp", XX3(60, 120), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvmsubmdp", XX3(60, 121), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvtdivdp", XX3(60, 125), XX3BF_MASK, VSX, PPCNONE, {BF, XA6, XB6}},
    {"xxland", XX3(60, 130), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xxlandc", XX3(60, 138), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xxlor", XX3(60, 146), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xxlxor", XX3(60, 154), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xsmaxdp", XX3(60, 160), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xsnmaddadp", XX3(60, 161), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xxlnor", XX3(60, 162), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xsmindp", XX3(60, 168), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xsnmaddmdp", XX3(60, 169), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xscpsgndp", XX3(60, 176), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xsnmsubadp", XX3(60, 177), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xsnmsubmdp", XX3(60, 185), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvmaxsp", XX3(60, 192), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvnmaddasp", XX3(60, 193), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvminsp", XX3(60, 200), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvnmaddmsp", XX3(60, 201), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvmovsp", XX3(60, 208), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6S}},
    {"xvcpsgnsp", XX3(60, 208), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvnmsubasp", XX3(60, 209), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvnmsubmsp", XX3(60, 217), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvmaxdp", XX3(60, 224), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvnmaddadp", XX3(60, 225), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvmindp", XX3(60, 232), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvnmaddmdp", XX3(60, 233), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvmovdp", XX3(60, 240), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6S}},
    {"xvcpsgndp", XX3(60, 240), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvnmsubadp", XX3(60, 241), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvnmsubmdp", XX3(60, 249), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvcmpeqsp", XX3RC(60, 67, 0), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvcmpeqsp.", XX3RC(60, 67, 1), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvcmpgtsp", XX3RC(60, 75, 0), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvcmpgtsp.", XX3RC(60, 75, 1), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvcmpgesp", XX3RC(60, 83, 0), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvcmpgesp.", XX3RC(60, 83, 1), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvcmpeqdp", XX3RC(60, 99, 0), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvcmpeqdp.", XX3RC(60, 99, 1), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvcmpgtdp", XX3RC(60, 107, 0), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvcmpgtdp.", XX3RC(60, 107, 1), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvcmpgedp", XX3RC(60, 115, 0), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xvcmpgedp.", XX3RC(60, 115, 1), XX3_MASK, VSX, PPCNONE, {XT6, XA6, XB6}},
    {"xscvdpuxws", XX2(60, 72), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xsrdpi", XX2(60, 73), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xsrsqrtedp", XX2(60, 74), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xssqrtdp", XX2(60, 75), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xscvdpsxws", XX2(60, 88), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xsrdpiz", XX2(60, 89), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xsredp", XX2(60, 90), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xsrdpip", XX2(60, 105), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xstsqrtdp", XX2(60, 106), XX2BF_MASK, VSX, PPCNONE, {BF, XB6}},
    {"xsrdpic", XX2(60, 107), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xsrdpim", XX2(60, 121), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvcvspuxws", XX2(60, 136), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvrspi", XX2(60, 137), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvrsqrtesp", XX2(60, 138), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvsqrtsp", XX2(60, 139), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvcvspsxws", XX2(60, 152), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvrspiz", XX2(60, 153), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvresp", XX2(60, 154), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xxspltw", XX2(60, 164), XX2UIM_MASK, VSX, PPCNONE, {XT6, XB6, UIM}},
    {"xvcvuxwsp", XX2(60, 168), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvrspip", XX2(60, 169), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvtsqrtsp", XX2(60, 170), XX2BF_MASK, VSX, PPCNONE, {BF, XB6}},
    {"xvrspic", XX2(60, 171), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvcvsxwsp", XX2(60, 184), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvrspim", XX2(60, 185), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvcvdpuxws", XX2(60, 200), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvrdpi", XX2(60, 201), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvrsqrtedp", XX2(60, 202), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvsqrtdp", XX2(60, 203), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvcvdpsxws", XX2(60, 216), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvrdpiz", XX2(60, 217), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvredp", XX2(60, 218), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvcvuxwdp", XX2(60, 232), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvrdpip", XX2(60, 233), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvtsqrtdp", XX2(60, 234), XX2BF_MASK, VSX, PPCNONE, {BF, XB6}},
    {"xvrdpic", XX2(60, 235), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvcvsxwdp", XX2(60, 248), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvrdpim", XX2(60, 249), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xscvdpsp", XX2(60, 265), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xscvdpuxds", XX2(60, 328), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xscvspdp", XX2(60, 329), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xscvdpsxds", XX2(60, 344), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xsabsdp", XX2(60, 345), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xscvuxddp", XX2(60, 360), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xsnabsdp", XX2(60, 361), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xscvsxddp", XX2(60, 376), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xsnegdp", XX2(60, 377), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvcvspuxds", XX2(60, 392), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvcvdpsp", XX2(60, 393), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvcvspsxds", XX2(60, 408), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvabssp", XX2(60, 409), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvcvuxdsp", XX2(60, 424), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvnabssp", XX2(60, 425), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvcvsxdsp", XX2(60, 440), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvnegsp", XX2(60, 441), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvcvdpuxds", XX2(60, 456), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvcvspdp", XX2(60, 457), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvcvdpsxds", XX2(60, 472), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvabsdp", XX2(60, 473), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvcvuxddp", XX2(60, 488), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvnabsdp", XX2(60, 489), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvcvsxddp", XX2(60, 504), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},
    {"xvnegdp", XX2(60, 505), XX2_MASK, VSX, PPCNONE, {XT6, XB6}},

    // Quantised paired-single and POWER2 quad stores, after the VSX rows
    // of the same primary opcode.
    {"psq_st", OP(60), OP_MASK, PPCPS, PPCNONE, {FRT, PSD, RA0, E, PSQ}},
    {"stfq", OP(60), OP_MASK, POWER2, PPCNONE, {FRT, D, RA0}},
    {"stfdp", DSO(61, 0), DS_MASK, POWER6, PPCNONE, {FRT, DS, RA0}},
    {"psq_stu", OP(61), OP_MASK, PPCPS, PPCNONE, {FRT, PSD, RAS, E, PSQ}},
    {"stfqu", OP(61), OP_MASK, POWER2, PPCNONE, {FRT, D, RAS}},

    // DS-form 64-bit stores.
    {"std", DSO(62, 0), DS_MASK, PPC64, PPCNONE, {RT, DS, RA0}},
    {"stdu", DSO(62, 1), DS_MASK, PPC64, PPCNONE, {RT, DS, RAS}},
    {"stq", DSO(62, 2), DS_MASK, POWER4, PPCNONE, {RSQ, DS, RA0}},

    // Double-precision floating point, with the POWER names.
    {"fdiv", A(63, 18, 0), AFRC_MASK, PPC, PPCNONE, {FRT, FRA, FRB}},
    {"fd", A(63, 18, 0), AFRC_MASK, PWRCOM, PPCNONE, {FRT, FRA, FRB}},
    {"fdiv.", A(63, 18, 1), AFRC_MASK, PPC, PPCNONE, {FRT, FRA, FRB}},
    {"fd.", A(63, 18, 1), AFRC_MASK, PWRCOM, PPCNONE, {FRT, FRA, FRB}},
    {"fsub", A(63, 20, 0), AFRC_MASK, PPC, PPCNONE, {FRT, FRA, FRB}},
    {"fs", A(63, 20, 0), AFRC_MASK, PWRCOM, PPCNONE, {FRT, FRA, FRB}},
    {"fsub.", A(63, 20, 1), AFRC_MASK, PPC, PPCNONE, {FRT, FRA, FRB}},
    {"fs.", A(63, 20, 1), AFRC_MASK, PWRCOM, PPCNONE, {FRT, FRA, FRB}},
    {"fadd", A(63, 21, 0), AFRC_MASK, PPC, PPCNONE, {FRT, FRA, FRB}},
    {"fa", A(63, 21, 0), AFRC_MASK, PWRCOM, PPCNONE, {FRT, FRA, FRB}},
    {"fadd.", A(63, 21, 1), AFRC_MASK, PPC, PPCNONE, {FRT, FRA, FRB}},
    {"fa.", A(63, 21, 1), AFRC_MASK, PWRCOM, PPCNONE, {FRT, FRA, FRB}},
    {"fsqrt", A(63, 22, 0), AFRAFRC_MASK, PPC | POWER2, PPCNONE, {FRT, FRB}},
    {"fsqrt.", A(63, 22, 1), AFRAFRC_MASK, PPC | POWER2, PPCNONE, {FRT, FRB}},
    {"fsel", A(63, 23, 0), A_MASK, PPC, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fsel.", A(63, 23, 1), A_MASK, PPC, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fre", A(63, 24, 0), AFRAFRC_MASK, POWER5, POWER7, {FRT, FRB}},
    {"fre.", A(63, 24, 1), AFRAFRC_MASK, POWER5, POWER7, {FRT, FRB}},
    {"fre", A(63, 24, 0), AFRALFRC_MASK, POWER7, PPCNONE, {FRT, FRB, A_L}},
    {"fre.", A(63, 24, 1), AFRALFRC_MASK, POWER7, PPCNONE, {FRT, FRB, A_L}},
    {"fmul", A(63, 25, 0), AFRB_MASK, PPC, PPCNONE, {FRT, FRA, FRC}},
    {"fm", A(63, 25, 0), AFRB_MASK, PWRCOM, PPCNONE, {FRT, FRA, FRC}},
    {"fmul.", A(63, 25, 1), AFRB_MASK, PPC, PPCNONE, {FRT, FRA, FRC}},
    {"fm.", A(63, 25, 1), AFRB_MASK, PWRCOM, PPCNONE, {FRT, FRA, FRC}},
    {"frsqrte", A(63, 26, 0), AFRAFRC_MASK, PPC, POWER7, {FRT, FRB}},
    {"frsqrte.", A(63, 26, 1), AFRAFRC_MASK, PPC, POWER7, {FRT, FRB}},
    {"frsqrte", A(63, 26, 0), AFRALFRC_MASK, POWER7, PPCNONE, {FRT, FRB, A_L}},
    {"frsqrte.", A(63, 26, 1), AFRALFRC_MASK, POWER7, PPCNONE, {FRT, FRB, A_L}},
    {"fmsub", A(63, 28, 0), A_MASK, PPC, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fms", A(63, 28, 0), A_MASK, PWRCOM, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fmsub.", A(63, 28, 1), A_MASK, PPC, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fms.", A(63, 28, 1), A_MASK, PWRCOM, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fmadd", A(63, 29, 0), A_MASK, PPC, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fma", A(63, 29, 0), A_MASK, PWRCOM, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fmadd.", A(63, 29, 1), A_MASK, PPC, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fma.", A(63, 29, 1), A_MASK, PWRCOM, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fnmsub", A(63, 30, 0), A_MASK, PPC, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fnms", A(63, 30, 0), A_MASK, PWRCOM, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fnmsub.", A(63, 30, 1), A_MASK, PPC, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fnms.", A(63, 30, 1), A_MASK, PWRCOM, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fnmadd", A(63, 31, 0), A_MASK, PPC, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fnma", A(63, 31, 0), A_MASK, PWRCOM, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fnmadd.", A(63, 31, 1), A_MASK, PPC, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fnma.", A(63, 31, 1), A_MASK, PWRCOM, PPCNONE, {FRT, FRA, FRC, FRB}},
    {"fcmpu", X(63, 0), XBF_MASK, COM, PPCNONE, {BF, FRA, FRB}},
    {"fcpsgn", XRC(63, 8, 0), X_MASK, POWER6, PPCNONE, {FRT, FRA, FRB}},
    {"fcpsgn.", XRC(63, 8, 1), X_MASK, POWER6, PPCNONE, {FRT, FRA, FRB}},
    {"frsp", XRC(63, 12, 0), XRA_MASK, COM, PPCNONE, {FRT, FRB}},
    {"frsp.", XRC(63, 12, 1), XRA_MASK, COM, PPCNONE, {FRT, FRB}},
    {"fctiw", XRC(63, 14, 0), XRA_MASK, PPCCOM, PPCNONE, {FRT, FRB}},
    {"fcir", XRC(63, 14, 0), XRA_MASK, POWER2, PPCNONE, {FRT, FRB}},
    {"fctiw.", XRC(63, 14, 1), XRA_MASK, PPCCOM, PPCNONE, {FRT, FRB}},
    {"fcir.", XRC(63, 14, 1), XRA_MASK, POWER2, PPCNONE, {FRT, FRB}},
    {"fctiwz", XRC(63, 15, 0), XRA_MASK, PPCCOM, PPCNONE, {FRT, FRB}},
    {"fcirz", XRC(63, 15, 0), XRA_MASK, POWER2, PPCNONE, {FRT, FRB}},
    {"fctiwz.", XRC(63, 15, 1), XRA_MASK, PPCCOM, PPCNONE, {FRT, FRB}},
    {"fcirz.", XRC(63, 15, 1), XRA_MASK, POWER2, PPCNONE, {FRT, FRB}},
    {"fcmpo", X(63, 32), XBF_MASK, COM, PPCNONE, {BF, FRA, FRB}},
    {"mtfsb1", XRC(63, 38, 0), XRARB_MASK, COM, PPCNONE, {BT}},
    {"mtfsb1.", XRC(63, 38, 1), XRARB_MASK, COM, PPCNONE, {BT}},
    {"fneg", XRC(63, 40, 0), XRA_MASK, COM, PPCNONE, {FRT, FRB}},
    {"fneg.", XRC(63, 40, 1), XRA_MASK, COM, PPCNONE, {FRT, FRB}},
    {"mcrfs", X(63, 64), XBFBFA_MASK, COM, PPCNONE, {BF, BFA}},
    {"mtfsb0", XRC(63, 70, 0), XRARB_MASK, COM, PPCNONE, {BT}},
    {"mtfsb0.", XRC(63, 70, 1), XRARB_MASK, COM, PPCNONE, {BT}},
    {"fmr", XRC(63, 72, 0), XRA_MASK, COM, PPCNONE, {FRT, FRB}},
    {"fmr.", XRC(63, 72, 1), XRA_MASK, COM, PPCNONE, {FRT, FRB}},
    {"ftdiv", X(63, 128), XBF_MASK, POWER7, PPCNONE, {BF, FRA, FRB}},
    {"mtfsfi", XRC(63, 134, 0), XMTFSFI_MASK, COM, POWER6, {BFF, FL1}},
    {"mtfsfi.", XRC(63, 134, 1), XMTFSFI_MASK, COM, POWER6, {BFF, FL1}},
    {"mtfsfi", XRC(63, 134, 0), XWMTFSFI_MASK, POWER6, PPCNONE, {BFF, FL1, A_L}},
    {"mtfsfi.", XRC(63, 134, 1), XWMTFSFI_MASK, POWER6, PPCNONE, {BFF, FL1, A_L}},
    {"fnabs", XRC(63, 136, 0), XRA_MASK, COM, PPCNONE, {FRT, FRB}},
    {"fnabs.", XRC(63, 136, 1), XRA_MASK, COM, PPCNONE, {FRT, FRB}},
    {"fctiwu", XRC(63, 142, 0), XRA_MASK, POWER7, PPCNONE, {FRT, FRB}},
    {"fctiwu.", XRC(63, 142, 1), XRA_MASK, POWER7, PPCNONE, {FRT, FRB}},
    {"fctiwuz", XRC(63, 143, 0), XRA_MASK, POWER7, PPCNONE, {FRT, FRB}},
    {"fctiwuz.", XRC(63, 143, 1), XRA_MASK, POWER7, PPCNONE, {FRT, FRB}},
    {"ftsqrt", X(63, 160), XBFRA_MASK, POWER7, PPCNONE, {BF, FRB}},
    {"fabs", XRC(63, 264, 0), XRA_MASK, COM, PPCNONE, {FRT, FRB}},
    {"fabs.", XRC(63, 264, 1), XRA_MASK, COM, PPCNONE, {FRT, FRB}},
    {"frin", XRC(63, 392, 0), XRA_MASK, POWER5, PPCNONE, {FRT, FRB}},
    {"frin.", XRC(63, 392, 1), XRA_MASK, POWER5, PPCNONE, {FRT, FRB}},
    {"friz", XRC(63, 424, 0), XRA_MASK, POWER5, PPCNONE, {FRT, FRB}},
    {"friz.", XRC(63, 424, 1), XRA_MASK, POWER5, PPCNONE, {FRT, FRB}},
    {"frip", XRC(63, 456, 0), XRA_MASK, POWER5, PPCNONE, {FRT, FRB}},
    {"frip.", XRC(63, 456, 1), XRA_MASK, POWER5, PPCNONE, {FRT, FRB}},
    {"frim", XRC(63, 488, 0), XRA_MASK, POWER5, PPCNONE, {FRT, FRB}},
    {"frim.", XRC(63, 488, 1), XRA_MASK, POWER5, PPCNONE, {FRT, FRB}},
    {"mffs", XRC(63, 583, 0), XRARB_MASK, COM, PPCNONE, {FRT}},
    {"mffs.", XRC(63, 583, 1), XRARB_MASK, COM, PPCNONE, {FRT}},
    {"mtfsf", XRC(63, 711, 0), XMTFSF_MASK, COM, POWER6, {FLM, FRB}},
    {"mtfsf.", XRC(63, 711, 1), XMTFSF_MASK, COM, POWER6, {FLM, FRB}},
    {"mtfsf", XRC(63, 711, 0), X_MASK, POWER6, PPCNONE, {FLM, FRB, XFL_L, A_L}},
    {"mtfsf.", XRC(63, 711, 1), X_MASK, POWER6, PPCNONE, {FLM, FRB, XFL_L, A_L}},
    {"fctid", XRC(63, 814, 0), XRA_MASK, PPC64, PPCNONE, {FRT, FRB}},
    {"fctid.", XRC(63, 814, 1), XRA_MASK, PPC64, PPCNONE, {FRT, FRB}},
    {"fctidz", XRC(63, 815, 0), XRA_MASK, PPC64, PPCNONE, {FRT, FRB}},
    {"fctidz.", XRC(63, 815, 1), XRA_MASK, PPC64, PPCNONE, {FRT, FRB}},
    {"fcfid", XRC(63, 846, 0), XRA_MASK, PPC64, PPCNONE, {FRT, FRB}},
    {"fcfid.", XRC(63, 846, 1), XRA_MASK, PPC64, PPCNONE, {FRT, FRB}},
    {"fctidu", XRC(63, 942, 0), XRA_MASK, POWER7, PPCNONE, {FRT, FRB}},
    {"fctidu.", XRC(63, 942, 1), XRA_MASK, POWER7, PPCNONE, {FRT, FRB}},
    {"fctiduz", XRC(63, 943, 0), XRA_MASK, POWER7, PPCNONE, {FRT, FRB}},
    {"fctiduz.", XRC(63, 943, 1), XRA_MASK, POWER7, PPCNONE, {FRT, FRB}},
    {"fcfidu", XRC(63, 974, 0), XRA_MASK, POWER7, PPCNONE, {FRT, FRB}},
    {"fcfidu.", XRC(63, 974, 1), XRA_MASK, POWER7, PPCNONE, {FRT, FRB}},
    {"fctid", XRC(63, 814, 0), XRA_MASK, PPC476, PPCNONE, {FRT, FRB}},
    {"fctid.", XRC(63, 814, 1), XRA_MASK, PPC476, PPCNONE, {FRT, FRB}},
    {"fctidz", XRC(63, 815, 0), XRA_MASK, PPC476, PPCNONE, {FRT, FRB}},
    {"fctidz.", XRC(63, 815, 1), XRA_MASK, PPC476, PPCNONE, {FRT, FRB}},
    {"fcfid", XRC(63, 846, 0), XRA_MASK, PPC476, PPCNONE, {FRT, FRB}},
    {"fcfid.", XRC(63, 846, 1), XRA_MASK, PPC476, PPCNONE, {FRT, FRB}},

    // Decimal floating point, quad forms.
    {"daddq", XRC(63, 2, 0), X_MASK, POWER6, PPCNONE, {FRT, FRA, FRB}},
    {"daddq.", XRC(63, 2, 1), X_MASK, POWER6, PPCNONE, {FRT, FRA, FRB}},
    {"dquaq", Z23(63, 3, 0), Z23_MASK, POWER6, PPCNONE, {FRT, FRA, FRB, RMC}},
    {"dquaq.", Z23(63, 3, 1), Z23_MASK, POWER6, PPCNONE, {FRT, FRA, FRB, RMC}},
    {"dmulq", XRC(63, 34, 0), X_MASK, POWER6, PPCNONE, {FRT, FRA, FRB}},
    {"dmulq.", XRC(63, 34, 1), X_MASK, POWER6, PPCNONE, {FRT, FRA, FRB}},
    {"drrndq", Z23(63, 35, 0), Z23_MASK, POWER6, PPCNONE, {FRT, FRA, FRB, RMC}},
    {"drrndq.", Z23(63, 35, 1), Z23_MASK, POWER6, PPCNONE, {FRT, FRA, FRB, RMC}},
    {"dscliq", Z22(63, 66, 0), Z22_MASK, POWER6, PPCNONE, {FRT, FRA, SH16}},
    {"dscliq.", Z22(63, 66, 1), Z22_MASK, POWER6, PPCNONE, {FRT, FRA, SH16}},
    {"dquaiq", Z23(63, 67, 0), Z23_MASK, POWER6, PPCNONE, {SIMM, FRT, FRB, RMC}},
    {"dquaiq.", Z23(63, 67, 1), Z23_MASK, POWER6, PPCNONE, {SIMM, FRT, FRB, RMC}},
    {"dscriq", Z22(63, 98, 0), Z22_MASK, POWER6, PPCNONE, {FRT, FRA, SH16}},
    {"dscriq.", Z22(63, 98, 1), Z22_MASK, POWER6, PPCNONE, {FRT, FRA, SH16}},
    {"drintxq", Z23(63, 99, 0), Z23R_MASK, POWER6, PPCNONE, {R, FRT, FRB, RMC}},
    {"drintxq.", Z23(63, 99, 1), Z23R_MASK, POWER6, PPCNONE, {R, FRT, FRB, RMC}},
    {"dcmpoq", X(63, 130), XBF_MASK, POWER6, PPCNONE, {BF, FRA, FRB}},
    {"dtstexq", X(63, 162), XBF_MASK, POWER6, PPCNONE, {BF, FRA, FRB}},
    {"dtstdcq", Z22(63, 194, 0), Z22BF_MASK, POWER6, PPCNONE, {BF, FRA, SH16}},
    {"dtstdgq", Z22(63, 226, 0), Z22BF_MASK, POWER6, PPCNONE, {BF, FRA, SH16}},
    {"drintnq", Z23(63, 227, 0), Z23R_MASK, POWER6, PPCNONE, {R, FRT, FRB, RMC}},
    {"drintnq.", Z23(63, 227, 1), Z23R_MASK, POWER6, PPCNONE, {R, FRT, FRB, RMC}},
    {"dctqpq", XRC(63, 258, 0), XRA_MASK, POWER6, PPCNONE, {FRT, FRB}},
    {"dctqpq.", XRC(63, 258, 1), XRA_MASK, POWER6, PPCNONE, {FRT, FRB}},
    {"dctfixq", XRC(63, 290, 0), XRA_MASK, POWER6, PPCNONE, {FRT, FRB}},
    {"dctfixq.", XRC(63, 290, 1), XRA_MASK, POWER6, PPCNONE, {FRT, FRB}},
    {"ddedpdq", XRC(63, 322, 0), XSP_MASK, POWER6, PPCNONE, {SP, FRT, FRB}},
    {"ddedpdq.", XRC(63, 322, 1), XSP_MASK, POWER6, PPCNONE, {SP, FRT, FRB}},
    {"dxexq", XRC(63, 354, 0), XRA_MASK, POWER6, PPCNONE, {FRT, FRB}},
    {"dxexq.", XRC(63, 354, 1), XRA_MASK, POWER6, PPCNONE, {FRT, FRB}},
    {"dsubq", XRC(63, 514, 0), X_MASK, POWER6, PPCNONE, {FRT, FRA, FRB}},
    {"dsubq.", XRC(63, 514, 1), X_MASK, POWER6, PPCNONE, {FRT, FRA, FRB}},
    {"ddivq", XRC(63, 546, 0), X_MASK, POWER6, PPCNONE, {FRT, FRA, FRB}},
    {"ddivq.", XRC(63, 546, 1), X_MASK, POWER6, PPCNONE, {FRT, FRA, FRB}},
    {"dcmpuq", X(63, 642), XBF_MASK, POWER6, PPCNONE, {BF, FRA, FRB}},
    {"dtstsfq", X(63, 674), XBF_MASK, POWER6, PPCNONE, {BF, FRA, FRB}},
    {"drdpq", XRC(63, 770, 0), XRA_MASK, POWER6, PPCNONE, {FRT, FRB}},
    {"drdpq.", XRC(63, 770, 1), XRA_MASK, POWER6, PPCNONE, {FRT, FRB}},
    {"dcffixq", XRC(63, 802, 0), XRA_MASK, POWER6, PPCNONE, {FRT, FRB}},
    {"dcffixq.", XRC(63, 802, 1), XRA_MASK, POWER6, PPCNONE, {FRT, FRB}},
    {"denbcdq", XRC(63, 834, 0), XS20_MASK, POWER6, PPCNONE, {S, FRT, FRB}},
    {"denbcdq.", XRC(63, 834, 1), XS20_MASK, POWER6, PPCNONE, {S, FRT, FRB}},
    {"diexq", XRC(63, 866, 0), X_MASK, POWER6, PPCNONE, {FRT, FRA, FRB}},
    {"diexq.", XRC(63, 866, 1), X_MASK, POWER6, PPCNONE, {FRT, FRA, FRB}},
};

// Taken from the size of the array, so rows can be inserted without updating a number. The order
// of the rows matters where this count does not: a new row goes before the rows with looser masks
// that its word would also fit.
const int powerpc_num_opcodes = sizeof(powerpc_opcodes) / sizeof(powerpc_opcodes[0]);

// Mnemonics that need arithmetic on operands: name, operand count, dialect and a template in which
// %0 stands for the first operand. In GNU as syntax ! is "or not" and <> yields all ones when
// true. (-(%2)!31)&((%2)|31) is thus 32 minus the shift but 0 for 0, so srwi by 3 rotates by 29,
// and an excessive shift such as 32 stays out of range instead of wrapping. extrwi uses <> to turn
// a sum of exactly 32 into 0. The parentheses around operands keep written expressions intact.
const struct powerpc_macro powerpc_macros[] = {
    {"extldi", 4, PPC64, "rldicr %0,%1,%3,(%2)-1"},
    {"extldi.", 4, PPC64, "rldicr. %0,%1,%3,(%2)-1"},
    {"extrdi", 4, PPC64, "rldicl %0,%1,((%2)+(%3))&((%2)+(%3)<>64),64-(%2)"},
    {"extrdi.", 4, PPC64, "rldicl. %0,%1,((%2)+(%3))&((%2)+(%3)<>64),64-(%2)"},
    {"insrdi", 4, PPC64, "rldimi %0,%1,64-((%2)+(%3)),%3"},
    {"insrdi.", 4, PPC64, "rldimi. %0,%1,64-((%2)+(%3)),%3"},
    {"rotrdi", 3, PPC64, "rldicl %0,%1,(-(%2)!63)&((%2)|63),0"},
    {"rotrdi.", 3, PPC64, "rldicl. %0,%1,(-(%2)!63)&((%2)|63),0"},
    {"sldi", 3, PPC64, "rldicr %0,%1,%2,63-(%2)"},
    {"sldi.", 3, PPC64, "rldicr. %0,%1,%2,63-(%2)"},
    {"srdi", 3, PPC64, "rldicl %0,%1,(-(%2)!63)&((%2)|63),%2"},
    {"srdi.", 3, PPC64, "rldicl. %0,%1,(-(%2)!63)&((%2)|63),%2"},
    {"clrrdi", 3, PPC64, "rldicr %0,%1,0,63-(%2)"},
    {"clrrdi.", 3, PPC64, "rldicr. %0,%1,0,63-(%2)"},
    {"clrlsldi", 4, PPC64, "rldic %0,%1,%3,(%2)-(%3)"},
    {"clrlsldi.", 4, PPC64, "rldic. %0,%1,%3,(%2)-(%3)"},
    {"extlwi", 4, PPCCOM, "rlwinm %0,%1,%3,0,(%2)-1"},
    {"extlwi.", 4, PPCCOM, "rlwinm. %0,%1,%3,0,(%2)-1"},
    {"extrwi", 4, PPCCOM, "rlwinm %0,%1,((%2)+(%3))&((%2)+(%3)<>32),32-(%2),31"},
    {"extrwi.", 4, PPCCOM, "rlwinm. %0,%1,((%2)+(%3))&((%2)+(%3)<>32),32-(%2),31"},
    {"inslwi", 4, PPCCOM, "rlwimi %0,%1,(-(%3)!31)&((%3)|31),%3,(%2)+(%3)-1"},
    {"inslwi.", 4, PPCCOM, "rlwimi. %0,%1,(-(%3)!31)&((%3)|31),%3,(%2)+(%3)-1"},
    {"insrwi", 4, PPCCOM, "rlwimi %0,%1,32-((%2)+(%3)),%3,(%2)+(%3)-1"},
    {"insrwi.", 4, PPCCOM, "rlwimi. %0,%1,32-((%2)+(%3)),%3,(%2)+(%3)-1"},
    {"rotrwi", 3, PPCCOM, "rlwinm %0,%1,(-(%2)!31)&((%2)|31),0,31"},
    {"rotrwi.", 3, PPCCOM, "rlwinm. %0,%1,(-(%2)!31)&((%2)|31),0,31"},
    {"slwi", 3, PPCCOM, "rlwinm %0,%1,%2,0,31-(%2)"},
    {"sli", 3, PWRCOM, "rlinm %0,%1,%2,0,31-(%2)"},
    {"slwi.", 3, PPCCOM, "rlwinm. %0,%1,%2,0,31-(%2)"},
    {"sli.", 3, PWRCOM, "rlinm. %0,%1,%2,0,31-(%2)"},
    {"srwi", 3, PPCCOM, "rlwinm %0,%1,(-(%2)!31)&((%2)|31),%2,31"},
    {"sri", 3, PWRCOM, "rlinm %0,%1,(-(%2)!31)&((%2)|31),%2,31"},
    {"srwi.", 3, PPCCOM, "rlwinm. %0,%1,(-(%2)!31)&((%2)|31),%2,31"},
    {"sri.", 3, PWRCOM, "rlinm. %0,%1,(-(%2)!31)&((%2)|31),%2,31"},
    {"clrrwi", 3, PPCCOM, "rlwinm %0,%1,0,0,31-(%2)"},
    {"clrrwi.", 3, PPCCOM, "rlwinm. %0,%1,0,0,31-(%2)"},
    {"clrlslwi", 4, PPCCOM, "rlwinm %0,%1,%3,(%2)-(%3),31-(%3)"},
    {"clrlslwi.", 4, PPCCOM, "rlwinm. %0,%1,%3,(%2)-(%3),31-(%3)"},
};

// Follows the table in the same way as the instruction count. The macros are kept in a separate
// list because they expand to text that is assembled again and have no opcode word or mask to
// search by.
const int powerpc_num_macros = sizeof(powerpc_macros) / sizeof(powerpc_macros[0]);
