// Fragments: the fixed part of each frag grows in place on its chain's obstack;
// a variable part closes the frag.
#include "smithy/as.h"

// Bytes for the current section collect at the free end of the current chain's obstack, directly
// behind the header of frag_now. frag_more and frag_append_1_char extend the fixed part after
// frag_grow has made room; frag_var adds a variable tail and closes the frag through frag_new,
// which links an empty successor and makes it frag_now. Making room can replace frag_now, and
// frag_alloc_check can switch chains, so both must be read again afterwards. The nobits functions
// report non-zero bytes and relocations in sections that keep no contents.
asm_frag zero_address_frag_storage;
static asm_frag bss_address_frag_storage;
asm_frag *const zero_address_frag = &zero_address_frag_storage;
asm_frag *const bss_address_frag = &bss_address_frag_storage;

void frag_init() {
  zero_address_frag->kind = frag_kind::fill;
  bss_address_frag->kind = frag_kind::fill;
}

// A zero-filled frag header whose literal follows it without padding, so that
// the bytes grown next on the obstack are the frag's own.
asm_frag *frag_alloc(obstack *ob) {
  (void)obstack_alloc(ob, 0);
  // The zero-size allocation has already aligned the free pointer, so the header starts aligned.
  // Finishing an obstack object rounds its end up by this mask; clearing it for the header alone
  // keeps that rounding from opening a gap before the literal.
  int oalign = ob->alignment_mask;
  ob->alignment_mask = 0;
  auto *f = static_cast<asm_frag *>(obstack_alloc(ob, frag_header_size));
  ob->alignment_mask = oalign;
  memset(f, 0, frag_header_size);
  return f;
}

size_t frag_room() { return obstack_room(&frchain_now->frag_obstack); }

void frag_grow(size_t n) {
  // The absolute section's chain holds no bytes.
  if (frchain_now->frag_obstack.chunk_size == 0) frag_alloc_check(&frchain_now->frag_obstack);
  obstack *ob = &frchain_now->frag_obstack;
  // Letting the obstack move the growing bytes to a new chunk would part them from their finished
  // header, so a full chunk means closing this frag as plain fill and starting another.
  if (obstack_room(ob) < n) {
    frag_wane(frag_now);
    frag_new(0);
    ob = &frchain_now->frag_obstack;
    long old_chunk_size = ob->chunk_size;
    // For n = 100 the next chunk is 200 bytes plus a header; for n = 0x20000 it is 0x30000 plus a
    // header.
    if (n < 0x10000)
      ob->chunk_size = static_cast<long>(2 * n);
    else
      ob->chunk_size = static_cast<long>(n + 0x10000);
    ob->chunk_size += static_cast<long>(frag_header_size);
    // A new header may still fit in the old chunk and leave the room short, so frags are closed
    // until the obstack takes a chunk of the enlarged size. The second test ends the loop if that
    // size overflowed.
    while (obstack_room(ob) < n && static_cast<size_t>(ob->chunk_size) > n) {
      frag_wane(frag_now);
      frag_new(0);
    }
    ob->chunk_size = old_chunk_size;
  }
  if (obstack_room(ob) < n) anvil_fatal(_("can't extend frag %u chars"), static_cast<unsigned>(n));
}

void frag_new(size_t reserved) {
  obstack *ob = &frchain_now->frag_obstack;
  anvil_check(frchain_now->last == frag_now);
  // Must precede obstack_finish, which moves the free pointer. The reserved bytes are already
  // grown but belong to the variable part: 10 fixed bytes and a 4-byte tail give 14 - 4 = 10.
  frag_now->fix = static_cast<char *>(obstack_next_free(ob)) - frag_now->literal - static_cast<int64_t>(reserved);
  anvil_check(frag_now->kind != frag_kind::dummy);
  (void)obstack_finish(ob);
  asm_frag *former = frag_now;
  frag_now = frag_alloc(ob);
  anvil_where(&frag_now->file, &frag_now->line);
  frag_now->listing_line = listing_tail;
  former->next = frag_now;
  frchain_now->last = frag_now;
  frag_now->next = nullptr;
}

void frag_alloc_check(const obstack *ob) {
  if (ob->chunk_size == 0) {
    anvil_bad(_("attempt to allocate data in absolute section"));
    // Assembly goes on in the text section after the error, so frchain_now differs from here on.
    subseg_set(text_section, 0);
  }
  if (mri_common_symbol) {
    anvil_bad(_("attempt to allocate data in common section"));
    mri_common_symbol = nullptr;
  }
}

char *frag_more(size_t n) {
  frag_alloc_check(&frchain_now->frag_obstack);
  frag_grow(n);
  obstack *ob = &frchain_now->frag_obstack;
  char *p = static_cast<char *>(obstack_next_free(ob));
  obstack_blank_fast(ob, n);
  return p;
}

void frag_append_1_char(int c) {
  frag_alloc_check(&frchain_now->frag_obstack);
  if (obstack_room(&frchain_now->frag_obstack) <= 1) {
    frag_wane(frag_now);
    frag_new(0);
  }
  frag_grow(1);
  obstack_1grow_fast(&frchain_now->frag_obstack, static_cast<char>(c));
}

char *frag_var(frag_kind kind, size_t max_chars, int64_t var, uint32_t subtype, asm_symbol *symbol, int64_t offset,
               char *opcode) {
  frag_grow(max_chars);
  obstack *ob = &frchain_now->frag_obstack;
  char *p = static_cast<char *>(obstack_next_free(ob));
  obstack_blank_fast(ob, max_chars);
  // Set only after frag_grow, which may have closed the earlier frag and put a new one in
  // frag_now.
  frag_now->var = var;
  frag_now->kind = kind;
  frag_now->subtype = subtype;
  frag_now->symbol = symbol;
  frag_now->offset = offset;
  frag_now->opcode = opcode;
  anvil_where(&frag_now->file, &frag_now->line);
  frag_new(max_chars);
  return p;
}

void frag_wane(asm_frag *f) {
  f->kind = frag_kind::fill;
  f->offset = 0;
  f->var = 0;
}

// The fix field of the open frag is not set until frag_new, so its size is measured from the free
// pointer.
int64_t frag_now_fix_octets() {
  if (now_seg == absolute_section()) return abs_section_offset;
  return static_cast<char *>(obstack_next_free(&frchain_now->frag_obstack)) - frag_now->literal;
}

int64_t frag_now_fix() { return frag_now_fix_octets(); }

void frag_align(int power, int fill, int max) {
  if (now_seg == absolute_section()) {
    int64_t mask = (static_cast<int64_t>(1) << power) - 1;
    // With power 3 and offset 13 the mask is 7 and the result 16, a skip of 3; a max of 2 would
    // leave the offset at 13, while a max of 0 sets no limit.
    int64_t aligned = (abs_section_offset + mask) & ~mask;
    if (max == 0 || aligned - abs_section_offset <= max) abs_section_offset = aligned;
    return;
  }
  char *p = frag_var(frag_kind::align, 1, 1, static_cast<uint32_t>(max), nullptr, power, nullptr);
  *p = static_cast<char>(fill);
}

void frag_align_pattern(int power, const char *pattern, int length, int max) {
  char *p = frag_var(frag_kind::align, static_cast<size_t>(length), length, static_cast<uint32_t>(max), nullptr, power,
                     nullptr);
  memcpy(p, pattern, static_cast<size_t>(length));
}

void frag_align_code(int power, int max) {
  char *p = frag_var(frag_kind::align_code, 4, 1, static_cast<uint32_t>(max), nullptr, power, nullptr);
  *p = 0;
}

// Walks forward from each frag in turn, because the order of the two is unknown. Only fill frags
// can be crossed, each adding fix + offset * var: 10 fixed bytes and 3 repeats of a 2-byte pattern
// make 16. The frag reached may be of any kind. On failure *offset is left untouched.
bool frag_offset_fixed_p(const asm_frag *frag1, const asm_frag *frag2, int64_t *offset) {
  int64_t base = static_cast<int64_t>(frag1->address - frag2->address);
  if (frag1 == frag2) {
    *offset = base;
    return true;
  }
  int64_t off = base;
  for (const asm_frag *f = frag1; f->kind == frag_kind::fill;) {
    off += f->fix + f->offset * f->var;
    f = f->next;
    if (!f) break;
    if (f == frag2) {
      *offset = off;
      return true;
    }
  }
  off = base;
  for (const asm_frag *f = frag2; f->kind == frag_kind::fill;) {
    off -= f->fix + f->offset * f->var;
    f = f->next;
    if (!f) break;
    if (f == frag1) {
      *offset = off;
      return true;
    }
  }
  return false;
}

static bool is_nobits(kodo_section *sec) {
  segment_info *info = sec ? seg_info(sec) : nullptr;
  return info && info->bss && sec != absolute_section();
}

static bool any_non_zero(const char *bytes, int64_t from, int64_t to) {
  for (int64_t i = from; i < to; ++i)
    if (bytes[i]) return true;
  return false;
}

nobits_mark nobits_mark_now() {
  if (!is_nobits(now_seg)) return {nullptr, nullptr, nullptr, 0};
  return {now_seg, frchain_now, frag_now, frag_now_fix_octets()};
}

void nobits_check_since(const nobits_mark &mark) {
  if (!mark.sec || now_seg != mark.sec || frchain_now != mark.chain) return;
  for (const asm_frag *f = mark.frag; f; f = f->next) {
    // The mark's own frag is checked from the marked size and later frags from their start; the
    // open frag needs the live count.
    int64_t end = f == frag_now ? frag_now_fix_octets() : f->fix;
    if (any_non_zero(f->literal, f == mark.frag ? mark.fix : 0, end)) {
      anvil_bad(_("attempt to store non-zero value in section `%s'"), mark.sec->name);
      return;
    }
    if (f == frag_now) break;
  }
}

void nobits_check_frag(kodo_section *sec, const asm_frag *f, int64_t fixed_before) {
  if (!is_nobits(sec)) return;
  // Here offset is the repeat count and var the pattern length, so a pattern repeated zero times
  // stores nothing.
  bool fill = f->offset > 0 && f->var > 0 && any_non_zero(f->literal + f->fix, 0, f->var);
  if (fill || any_non_zero(f->literal, fixed_before < f->fix ? fixed_before : f->fix, f->fix))
    anvil_bad_where(f->file, f->line, _("attempt to store non-zero value in section `%s'"), sec->name);
}

// One statement (a .space with a symbolic fill, say) may make many fixups:
// its line is reported once.
static const char *nobits_last_file;
static unsigned nobits_last_line;

static bool nobits_first_at(const char *file, unsigned line) {
  // File names are compared by pointer, and only with the last report.
  if (file == nobits_last_file && line == nobits_last_line) return false;
  nobits_last_file = file;
  nobits_last_line = line;
  return true;
}

void nobits_relocation_error(kodo_section *sec, const char *file, unsigned line) {
  if (nobits_first_at(file, line))
    anvil_bad_where(file, line, _("attempt to store a relocation in section `%s'"), sec->name);
}

// A fixup that is not done would become a relocation; a done one has its bytes examined if they
// lie within the frag's fixed part. nobits_first_at is asked last, since asking records the line
// as reported.
void nobits_check_fixup(kodo_section *sec, const asm_fixup *fix) {
  if (!is_nobits(sec)) return;
  if (!fix->done)
    nobits_relocation_error(sec, fix->file, fix->line);
  else if (fix->where >= 0 && fix->where + fix->size <= fix->frag->fix &&
           any_non_zero(fix->frag->literal, fix->where, fix->where + fix->size) &&
           nobits_first_at(fix->file, fix->line))
    anvil_bad_where(fix->file, fix->line, _("attempt to store non-zero value in section `%s'"), sec->name);
}
