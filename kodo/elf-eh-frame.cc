// Exception-frame editing in a link: each input `.eh_frame' is parsed into
// its CIEs and FDEs, FDEs of removed code are dropped, equal CIEs of all
// inputs are merged, padding is cut, and in shared objects absolute
// pointers become pc-relative; the edits are carried out when the section
// is written. The same records build the sorted table of `.eh_frame_hdr'.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kodo/elf-link.h"
#include "quill/hashtab.h"

namespace {

// An encoding byte splits into fields: the low three bits give the width, 0x08 the sign, and the
// mask 0x70 what the value is relative to. For example 0x1b is 0x10 (pc-relative) plus 0x08
// (signed) plus 3 (four bytes). The omit byte 0xff gives 0x70 under that mask, so it matches none
// of the application constants here.
constexpr unsigned char DW_EH_PE_absptr = 0x00, DW_EH_PE_omit = 0xff;
constexpr unsigned char DW_EH_PE_pcrel = 0x10, DW_EH_PE_textrel = 0x20, DW_EH_PE_datarel = 0x30;
constexpr unsigned char DW_EH_PE_aligned = 0x50, DW_EH_PE_signed = 0x08;

struct cie;

// One CIE, FDE or terminator of an input section, and the carrier of decisions between passes:
// parsing fills it and sets the make_ and add_ flags, discarding settles `removed' and
// `new_offset', and writing and offset mapping read the result. A `size' of 4 marks a terminator.
// is_cie tells which arm of the union is live, so test it before touching `u'.
struct eh_cie_fde {
  union {
    struct {
      // Set to the CIE of the same section while parsing. Discarding replaces it with the CIE that
      // is really output, which may belong to another input.
      eh_cie_fde *fde_cie;
      // Links the FDEs that describe one code section; the head is that section's fde_list.
      eh_cie_fde *next_for_section;
    } fde;
    struct {
      // The live member changes over time: cie_ref from parsing until the first kept FDE asks for
      // this CIE, then merged_into if `merged' is set, otherwise `section'. Reading a member at
      // the wrong stage yields a pointer of another type.
      union {
        cie *cie_ref;
        eh_cie_fde *merged_into;
        kodo_section *section;
      } u;
      // Distance of the personality pointer from the byte after the CIE id, that is from byte 8 of
      // the entry; offset mapping adds the same 8 back.
      unsigned personality_offset : 8;
      unsigned gc_mark : 1;
      unsigned make_lsda_relative : 1;
      // Set when an absolute personality pointer is to be rewritten as pc-relative.
      // personality_relative is also set for a pointer that was pc-relative in the input and just
      // needs correcting for the move.
      unsigned make_personality_relative : 1;
      unsigned personality_relative : 1;
      unsigned add_fde_encoding : 1;
      unsigned merged : 1;
    } cie;
  } u;
  // Where the relocation cursor stood when the entry began, so later passes can jump to the
  // entry's relocations without scanning from the start.
  unsigned reloc_index;
  // Length in the input including the 4-byte length field, less the trailing nops cut by parsing.
  // It excludes added augmentation bytes and alignment, which size_of_output_cie_fde supplies.
  unsigned size;
  unsigned offset;
  // Offset inside the edited section; meaningful after discarding, and then just for entries that
  // are not removed.
  unsigned new_offset;
  unsigned char fde_encoding;
  unsigned char lsda_encoding;
  // Distance of the LSDA pointer from byte 8 of the FDE, measured in the input layout.
  unsigned char lsda_offset;
  unsigned is_cie : 1;
  // Parsing sets this on CIEs and FDEs alike, so an entry is dropped unless discarding finds a
  // reason to keep it.
  unsigned removed : 1;
  unsigned add_augmentation_size : 1;
  // The address fields governed by the FDE encoding go from absolute to pc-relative. An FDE copies
  // this flag from its CIE, since the encoding byte lives there.
  unsigned make_relative : 1;
  // Null, or an array whose element 0 is the number of DW_CFA_set_loc operands and whose later
  // elements are their distances from byte 8 of the entry. Two operands at 30 and 41 give {2, 30,
  // 41}.
  unsigned *set_loc;
};

// The decoded contents of a CIE, used as the key when CIEs are merged. Records are zero-filled on
// allocation, so fields that a CIE does not have compare equal.
struct cie {
  unsigned length;
  unsigned hash;
  unsigned char version;
  // Keeps a local symbol's address from matching a global symbol's hash entry pointer that happens
  // to have the same bits, as both share the `personality' union.
  unsigned char local_personality;
  char augmentation[20];
  uint64_t code_align;
  int64_t data_align;
  uint64_t return_column;
  uint64_t augmentation_size;
  // Holds a relocation index after parsing; find_merged_cie turns it into a symbol entry or an
  // address. The `bytes' view is what gets hashed and compared, so unused bytes must be zero.
  union {
    elf_link_hash_entry *h;
    kodo_vma val;
    unsigned reloc_index;
    unsigned char bytes[8];
  } personality;
  kodo_section *output_section;
  // Points back to the record in the input's pool. The copy kept in the merge table leads through
  // it to the CIE that is output.
  eh_cie_fde *entry;
  unsigned char personality_encoding;
  unsigned char lsda_encoding;
  unsigned char fde_encoding;
  unsigned char initial_length;
  // Says that the LSDA encoding permits conversion. The conversion is switched on when an FDE
  // really has a relocation at its LSDA pointer.
  unsigned char lsda_relative_ok;
  unsigned char initial_instructions[50];
};

struct eh_frame_sec_info {
  unsigned count;
  cie *cies;
  // Declared with one element but allocated with room for as many as the section has entries, in
  // ascending order of input offset; the binary search of the offset mapping depends on that
  // order.
  eh_cie_fde entry[1];
};

// Null means that the section was not parsed or was refused; callers then leave it as it is.
eh_frame_sec_info *sec_info_of(kodo_section *sec) {
  return sec->info_type == sec_info_type_eh_frame ? static_cast<eh_frame_sec_info *>(elf_sec_data(sec)->sec_info)
                                                  : nullptr;
}

// --------------------------------------------------------- small readers

bool read_byte(const unsigned char **iter, const unsigned char *end, unsigned char *result) {
  if (*iter >= end) return false;
  *result = *((*iter)++);
  return true;
}

// The length is compared with the room left before the pointer moves, so a huge length read from
// the input cannot wrap the pointer. On failure the iterator rests at `end', which makes later
// reads fail too.
bool skip_bytes(const unsigned char **iter, const unsigned char *end, uint64_t length) {
  if (length > static_cast<uint64_t>(end - *iter)) {
    *iter = end;
    return false;
  }
  *iter += length;
  return true;
}

bool skip_leb128(const unsigned char **iter, const unsigned char *end) {
  unsigned char byte;
  do
    if (!read_byte(iter, end, &byte)) return false;
  while (byte & 0x80);
  return true;
}

// Finds the last byte first, then folds the 7-bit groups from the most significant one down. For
// the bytes e5 8e 26 it starts with 0x26, then (0x26 << 7) | 0x0e = 0x130e, then (0x130e << 7) |
// 0x65 = 624485. Bits beyond 64 are shifted out.
bool read_uleb128(const unsigned char **iter, const unsigned char *end, uint64_t *value) {
  const unsigned char *start = *iter;
  if (!skip_leb128(iter, end)) return false;
  const unsigned char *p = *iter;
  *value = *--p;
  while (p > start) {
    *value = (*value << 7) | (*--p & 0x7f);
  }
  return true;
}

// Works like read_uleb128, but bit 0x40 of the last byte is the sign and is spread upwards first.
// The single byte 0x78 has that bit set and becomes -8; 0x08 stays 8.
bool read_sleb128(const unsigned char **iter, const unsigned char *end, int64_t *value) {
  const unsigned char *start = *iter;
  if (!skip_leb128(iter, end)) return false;
  const unsigned char *p = *iter;
  uint64_t v = (*--p & 0x40) ? ~uint64_t{0} : 0;
  v = (v << 7) | *p;
  v = (*p & 0x40) ? (v | ~uint64_t{0x7f}) : *p;
  while (p > start) v = (v << 7) | (*--p & 0x7f);
  *value = static_cast<int64_t>(v);
  return true;
}

// Returns the byte width of an encoded pointer, or 0 when it has no fixed width that can be
// edited, such as leb128 or the omit byte. Parsing treats 0 as a reason to refuse the section. The
// sign bit is ignored: 0x1b and 0x03 both give 4.
int get_DW_EH_PE_width(int encoding, int ptr_size) {
  if ((encoding & 0x60) == 0x60) return 0;
  switch (encoding & 7) {
    case 0: return ptr_size;
    case 2: return 2;
    case 3: return 4;
    case 4: return 8;
  }
  return 0;
}

// A signed narrow value is extended to the full address width, so that a negative pc-relative
// distance can be added to an address directly.
kodo_vma read_value(kodo_file *abfd, const unsigned char *buf, int width, bool is_signed) {
  switch (width) {
    case 2: return is_signed ? static_cast<kodo_vma>(kodo_get_signed_16(abfd, buf)) : kodo_get_16(abfd, buf);
    case 4: return is_signed ? static_cast<kodo_vma>(kodo_get_signed_32(abfd, buf)) : kodo_get_32(abfd, buf);
    case 8: return is_signed ? static_cast<kodo_vma>(kodo_get_signed_64(abfd, buf)) : kodo_get_64(abfd, buf);
  }
  KODO_ASSERT(width == 2 || width == 4 || width == 8);
  return 0;
}

void write_value(kodo_file *abfd, unsigned char *buf, kodo_vma value, int width) {
  switch (width) {
    case 2: kodo_put_16(abfd, value, buf); break;
    case 4: kodo_put_32(abfd, value, buf); break;
    case 8: kodo_put_64(abfd, value, buf); break;
    default: KODO_ASSERT(width == 2 || width == 4 || width == 8); break;
  }
}

// Steps over one call-frame instruction (its opcode already read).
bool skip_cfa_op(const unsigned char **iter, const unsigned char *end, unsigned encoded_ptr_width) {
  unsigned char op;
  uint64_t length;
  if (!read_byte(iter, end, &op)) return false;
  // Opcodes with either top bit set keep an operand in their low six bits, so those are masked
  // away: 0x86 is handled as 0x80. Other opcodes are compared whole.
  switch (op & 0xc0 ? op & 0xc0 : op) {
    case 0x00:  // nop
    case 0x0a:  // remember_state
    case 0x0b:  // restore_state
    case 0x2d:  // GNU_window_save
    case 0x40:  // advance_loc
    case 0xc0:  // restore
      return true;
    case 0x80:  // offset
    case 0x06:  // restore_extended
    case 0x07:  // undefined
    case 0x08:  // same_value
    case 0x0d:  // def_cfa_register
    case 0x0e:  // def_cfa_offset
    case 0x13:  // def_cfa_offset_sf
    case 0x2e:  // GNU_args_size
      return skip_leb128(iter, end);
    case 0x0f:  // def_cfa_expression
      return read_uleb128(iter, end, &length) && skip_bytes(iter, end, length);
    case 0x10:  // expression
    case 0x16:  // val_expression
      return skip_leb128(iter, end) && read_uleb128(iter, end, &length) && skip_bytes(iter, end, length);
    case 0x05:  // offset_extended
    case 0x09:  // register
    case 0x0c:  // def_cfa
    case 0x11:  // offset_extended_sf
    case 0x12:  // def_cfa_sf
    case 0x14:  // val_offset
    case 0x15:  // val_offset_sf
    case 0x2f:  // GNU_negative_offset_extended
      return skip_leb128(iter, end) && skip_leb128(iter, end);
    case 0x01:  // set_loc
      // This operand is an address in the FDE's pointer encoding, so its width comes from the CIE
      // and not from the opcode.
      return skip_bytes(iter, end, encoded_ptr_width);
    case 0x02:  // advance_loc1
      return skip_bytes(iter, end, 1);
    case 0x03:  // advance_loc2
      return skip_bytes(iter, end, 2);
    case 0x04:  // advance_loc4
      return skip_bytes(iter, end, 4);
    case 0x1d:  // MIPS_advance_loc8
      return skip_bytes(iter, end, 8);
    // The length of an unknown opcode is unknown too, so nothing after it can be located; the
    // caller gives up on the whole section.
    default: return false;
  }
}

// Walks the instructions from BUF to END: the end of the last one that is
// not a nop, or null when one cannot be read; counts set_loc operands and,
// with SET_LOC, records their positions.
const unsigned char *skip_non_nops(const unsigned char *buf, const unsigned char *end, unsigned encoded_ptr_width,
                                   unsigned *set_loc_count, std::vector<const unsigned char *> *set_loc) {
  // Nops move `buf' but not `last', so nops between instructions stay and just the tail is cut.
  // For 41 00 0e 10 00 00 the result points after 0x10 and two bytes can go.
  const unsigned char *last = buf;
  while (buf < end) {
    // Nops are handled here rather than in skip_cfa_op so that they do not count as the end of
    // useful instructions.
    if (*buf == 0) {
      buf++;
      continue;
    }
    if (*buf == 0x01) {
      ++*set_loc_count;
      if (set_loc) set_loc->push_back(buf + 1);
    }
    if (!skip_cfa_op(&buf, end, encoded_ptr_width)) return nullptr;
    last = buf;
  }
  return last;
}

// Absolute pointers get an explicit signed format of the same width, because a distance may be
// negative: with 8-byte pointers 0x00 becomes 0x1c, with 4-byte ones 0x1b. The width never changes
// here, so the entry need not be resized for it.
unsigned char make_pc_relative(unsigned char encoding, unsigned ptr_size) {
  if ((encoding & 0x7f) == DW_EH_PE_absptr) switch (ptr_size) {
      case 2: encoding |= 0x0a; break;
      case 4: encoding |= 0x0b; break;
      case 8: encoding |= 0x0c; break;
    }
  return encoding | DW_EH_PE_pcrel;
}

// Counts the letters to insert: `z' and `R'. An FDE has no augmentation string and gives 0.
unsigned extra_augmentation_string_bytes(const eh_cie_fde *entry) {
  unsigned size = 0;
  if (entry->is_cie) {
    if (entry->add_augmentation_size) size++;
    if (entry->u.cie.add_fde_encoding) size++;
  }
  return size;
}

// Counts the matching data bytes: the augmentation size, which an FDE may need as well, and the
// FDE encoding byte of a CIE. A CIE with an empty string that gets both grows by 2 here and by 2
// in its string.
unsigned extra_augmentation_data_bytes(const eh_cie_fde *entry) {
  unsigned size = 0;
  if (entry->add_augmentation_size) size++;
  if (entry->is_cie && entry->u.cie.add_fde_encoding) size++;
  return size;
}

// The layout and the writer must agree on this number, so both call this. With alignment 8, an FDE
// of 25 bytes that gains an augmentation size takes 26 bytes rounded up to 32. The alignment must
// be a power of two.
unsigned size_of_output_cie_fde(const eh_cie_fde *entry, unsigned alignment) {
  if (entry->removed) return 0;
  // The terminator is a bare zero length; padding it would add bytes behind the end mark.
  if (entry->size == 4) return 4;
  unsigned s = entry->size + extra_augmentation_string_bytes(entry) + extra_augmentation_data_bytes(entry);
  return (s + alignment - 1) & ~(alignment - 1);
}

hashval_t cie_hash(const void *e) { return static_cast<const cie *>(e)->hash; }

// The output section is part of the key, because an FDE reaches its CIE by a distance within one
// output section. CIEs with the augmentation "eh" never match, not even themselves, since they
// carry a pointer that is not recorded here.
int cie_eq(const void *e1, const void *e2) {
  auto *c1 = static_cast<const cie *>(e1);
  auto *c2 = static_cast<const cie *>(e2);
  return c1->hash == c2->hash && c1->length == c2->length && c1->version == c2->version &&
         c1->local_personality == c2->local_personality && strcmp(c1->augmentation, c2->augmentation) == 0 &&
         strcmp(c1->augmentation, "eh") != 0 && c1->code_align == c2->code_align && c1->data_align == c2->data_align &&
         c1->return_column == c2->return_column && c1->augmentation_size == c2->augmentation_size &&
         memcmp(c1->personality.bytes, c2->personality.bytes, 8) == 0 && c1->output_section == c2->output_section &&
         c1->personality_encoding == c2->personality_encoding && c1->lsda_encoding == c2->lsda_encoding &&
         c1->fde_encoding == c2->fde_encoding && c1->initial_length == c2->initial_length &&
         memcmp(c1->initial_instructions, c2->initial_instructions, c1->initial_length) == 0;
}

// Must run after the personality has been resolved and the output section set, as both go into the
// hash. local_personality is left out, which costs at most a collision, since cie_eq compares it.
hashval_t cie_compute_hash(cie *c) {
  hashval_t h = 0;
  h = iterative_hash(&c->length, sizeof c->length, h);
  h = iterative_hash(&c->version, sizeof c->version, h);
  h = iterative_hash(c->augmentation, strlen(c->augmentation) + 1, h);
  h = iterative_hash(&c->code_align, sizeof c->code_align, h);
  h = iterative_hash(&c->data_align, sizeof c->data_align, h);
  h = iterative_hash(&c->return_column, sizeof c->return_column, h);
  h = iterative_hash(&c->augmentation_size, sizeof c->augmentation_size, h);
  h = iterative_hash(c->personality.bytes, 8, h);
  h = iterative_hash(&c->output_section, sizeof c->output_section, h);
  h = iterative_hash(&c->personality_encoding, 1, h);
  h = iterative_hash(&c->lsda_encoding, 1, h);
  h = iterative_hash(&c->fde_encoding, 1, h);
  h = iterative_hash(&c->initial_length, 1, h);
  h = iterative_hash(c->initial_instructions, c->initial_length, h);
  c->hash = h;
  return h;
}

// The relocation cursor of the cookie while a section is parsed.
struct reloc_cursor {
  elf_reloc_cookie *cookie;
  const unsigned char *ehbuf;
  bool before(const unsigned char *p) const {
    kodo_vma off = static_cast<kodo_vma>(p - ehbuf);
    return cookie->rel < cookie->relend && cookie->rel->r_offset < off;
  }
  // Accepts a cursor that has reached P, or one resting on a cleared relocation whose r_info is 0.
  // Any other relocation before P lies in a field that the parser does not expect to be relocated.
  bool no_reloc_before(const unsigned char *p) const { return !before(p) || cookie->rel->r_info == 0; }
  bool at(const unsigned char *p) const {
    return cookie->rel < cookie->relend && cookie->rel->r_offset == static_cast<kodo_vma>(p - ehbuf);
  }
  void skip_before(const unsigned char *p) {
    while (before(p)) cookie->rel++;
  }
  unsigned index() const { return static_cast<unsigned>(cookie->rel - cookie->rels); }
};

// A section that was not understood may hold FDEs that cannot be listed, and a search table with
// gaps would mislead lookups, so the table is given up for the whole link.
void refuse_section(kodo_link_info *info, kodo_file *abfd, kodo_section *sec) {
  info->callbacks->einfo(_("%P: error in %B(%A); no .eh_frame_hdr table will be created.\n"), abfd, sec);
  elf_hash_table(info)->eh_info.table = false;
}

}  // namespace

void _kodo_elf_begin_eh_frame_parsing(kodo_link_info *info) {
  // A relocatable link keeps its CIEs unmerged: cie_ref then stays null and find_merged_cie keeps
  // each CIE that is used.
  elf_hash_table(info)->eh_info.merge_cies = !info->relocatable;
}

// After this, further calls of the parser return at once, so sections must be parsed before it is
// called.
void _kodo_elf_end_eh_frame_parsing(kodo_link_info *info) { elf_hash_table(info)->eh_info.parsed = true; }

unsigned _kodo_elf_eh_frame_address_size(kodo_file *abfd, kodo_section *) {
  return elf_tdata(abfd)->elf_header.e_ident[EI_CLASS] == ELFCLASS64 ? 8 : 4;
}

bool _kodo_elf_can_make_relative(kodo_file *, kodo_link_info *, kodo_section *) { return true; }

// Parses in two passes: the first counts entries so that the records can be allocated in one
// block, the second fills them. The block never moves, which matters because CIE pointers and the
// per-section FDE lists point into it. On failure no section info is attached, and the later
// passes then treat the section as plain bytes.
void _kodo_elf_parse_eh_frame(kodo_file *abfd, kodo_link_info *info, kodo_section *sec, elf_reloc_cookie *cookie) {
  elf_link_hash_table *htab = elf_hash_table(info);
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  eh_frame_hdr_info *hdr_info = &htab->eh_info;

  if (hdr_info->parsed || sec->size == 0 || (sec->output_section && kodo_is_abs_section(sec->output_section))) return;

  unsigned char *ehbuf = nullptr;
  if (!kodo_malloc_and_get_section(abfd, sec, &ehbuf)) {
    free(ehbuf);
    refuse_section(info, abfd, sec);
    return;
  }

  eh_frame_sec_info *sec_info = nullptr;
  cie *cie_records = nullptr;
  struct cie_place {
    unsigned offset, entry, record;
  };
  std::vector<cie_place> cie_offsets;
  bool refused = true;
  kodo_size_type size = sec->size;
  unsigned num_entries = 0;

  if (size >= 4 && kodo_get_32(abfd, ehbuf) == 0 && cookie->rel == cookie->relend) {
    // An empty `.eh_frame'.
    free(ehbuf);
    return;
  }

  {
    // Offsets and sizes are kept in `unsigned', so a section too large for that is refused.
    if (size != static_cast<unsigned>(size)) goto free_no_table;
    unsigned ptr_size =
        bed->eh_frame_address_size ? bed->eh_frame_address_size(abfd, sec) : _kodo_elf_eh_frame_address_size(abfd, sec);
    if (ptr_size == 0) goto free_no_table;

    // Count entries and CIEs.
    unsigned num_cies = 0;
    for (const unsigned char *buf = ehbuf; buf != ehbuf + size;) {
      if (static_cast<kodo_size_type>(ehbuf + size - buf) < 4) goto free_no_table;
      uint64_t hdr_length = kodo_get_32(abfd, buf);
      // This length announces the 64-bit format, whose header is laid out differently; such
      // sections are refused.
      if (hdr_length == 0xffffffff) goto free_no_table;
      buf += 4;
      num_entries++;
      if (hdr_length == 0) break;
      // The length must cover the 4-byte id and stay within the section. The second pass relies on
      // its entries lining up with this count.
      if (hdr_length < 4 || hdr_length > static_cast<uint64_t>(ehbuf + size - buf)) goto free_no_table;
      if (kodo_get_32(abfd, buf) == 0) num_cies++;
      buf += hdr_length;
    }

    // The records live in the input's pool, as long as the file.
    sec_info = static_cast<eh_frame_sec_info *>(
        kodo_zalloc(abfd, offsetof(eh_frame_sec_info, entry) + num_entries * sizeof(eh_cie_fde) + 1));
    if (!sec_info) goto free_no_table;
    cie_records = static_cast<cie *>(kodo_zalloc2(abfd, num_cies ? num_cies : 1, sizeof(cie)));
    if (!cie_records) goto free_no_table;

    reloc_cursor rc{cookie, ehbuf};
    unsigned cie_count = 0;
    const unsigned char *buf = ehbuf;
    const unsigned char *const ehend = ehbuf + size;
    while (static_cast<kodo_size_type>(buf - ehbuf) != size) {
      if (sec_info->count >= num_entries) goto free_no_table;
      eh_cie_fde *this_inf = sec_info->entry + sec_info->count;
      const unsigned char *last_fde = buf;

      if (ehend - buf < 4) goto free_no_table;
      uint64_t hdr_length = kodo_get_32(abfd, buf);
      buf += 4;
      if (hdr_length > static_cast<uint64_t>(ehend - buf)) goto free_no_table;
      const unsigned char *end = buf + hdr_length;
      this_inf->offset = static_cast<unsigned>(last_fde - ehbuf);
      this_inf->size = static_cast<unsigned>(4 + hdr_length);
      this_inf->reloc_index = rc.index();

      if (hdr_length == 0) {
        // A terminator must end the section.
        if (end != ehend || !rc.no_reloc_before(end)) goto free_no_table;
        sec_info->count++;
        break;
      }
      if (hdr_length < 4) goto free_no_table;
      uint32_t hdr_id = static_cast<uint32_t>(kodo_get_32(abfd, buf));
      buf += 4;

      const unsigned char *start;
      unsigned encoded_ptr_width;
      unsigned set_loc_count = 0;
      cie *cie_rec = nullptr;
      if (hdr_id == 0) {
        this_inf->is_cie = 1;
        cie_rec = &cie_records[cie_count++];
        // The back pointer must be in place before merging, which returns this entry as the shared
        // CIE.
        cie_rec->entry = this_inf;
        cie_rec->length = static_cast<unsigned>(hdr_length);
        cie_rec->output_section = sec->output_section;
        start = buf;
        if (!read_byte(&buf, end, &cie_rec->version) || (cie_rec->version != 1 && cie_rec->version != 3))
          goto free_no_table;
        size_t auglen = strnlen(reinterpret_cast<const char *>(buf), static_cast<size_t>(end - buf));
        // Leaves room for the terminating zero in the fixed array, and refuses a string that runs
        // to the end of the entry without one.
        if (auglen >= sizeof cie_rec->augmentation || auglen == static_cast<size_t>(end - buf)) goto free_no_table;
        memcpy(cie_rec->augmentation, buf, auglen + 1);
        buf += auglen + 1;
        if (!rc.no_reloc_before(buf)) goto free_no_table;
        if (cie_rec->augmentation[0] == 'e' && cie_rec->augmentation[1] == 'h') {
          // The "eh" augmentation puts a pointer before the alignment factors. It may be
          // relocated, so the cursor is moved past it.
          if (!skip_bytes(&buf, end, ptr_size)) goto free_no_table;
          rc.skip_before(buf);
        }
        if (!read_uleb128(&buf, end, &cie_rec->code_align) || !read_sleb128(&buf, end, &cie_rec->data_align))
          goto free_no_table;
        // Version 1 stores the return column as one plain byte, version 3 as a uleb128.
        if (cie_rec->version == 1) {
          unsigned char b;
          if (!read_byte(&buf, end, &b)) goto free_no_table;
          cie_rec->return_column = b;
        } else if (!read_uleb128(&buf, end, &cie_rec->return_column)) {
          goto free_no_table;
        }
        if (!rc.no_reloc_before(buf)) goto free_no_table;
        cie_rec->lsda_encoding = DW_EH_PE_omit;
        cie_rec->fde_encoding = DW_EH_PE_omit;
        cie_rec->personality_encoding = DW_EH_PE_omit;
        const char *aug = cie_rec->augmentation;
        if (aug[0] != 'e' || aug[1] != 'h') {
          if (*aug == 'z') {
            aug++;
            if (!read_uleb128(&buf, end, &cie_rec->augmentation_size) || !rc.no_reloc_before(buf)) goto free_no_table;
          }
          // The letters describe the data bytes in the same order, so string and data are walked
          // together. An unknown letter has data of unknown size, which makes what follows
          // impossible to find.
          while (*aug != '\0') {
            switch (*aug++) {
              case 'L':
                if (!read_byte(&buf, end, &cie_rec->lsda_encoding) || !rc.no_reloc_before(buf) ||
                    !get_DW_EH_PE_width(cie_rec->lsda_encoding, static_cast<int>(ptr_size)))
                  goto free_no_table;
                break;
              case 'R':
                if (!read_byte(&buf, end, &cie_rec->fde_encoding) || !rc.no_reloc_before(buf) ||
                    !get_DW_EH_PE_width(cie_rec->fde_encoding, static_cast<int>(ptr_size)))
                  goto free_no_table;
                break;
              case 'S': break;
              case 'P': {
                if (!read_byte(&buf, end, &cie_rec->personality_encoding)) goto free_no_table;
                int per_width = get_DW_EH_PE_width(cie_rec->personality_encoding, static_cast<int>(ptr_size));
                if (!per_width) goto free_no_table;
                if ((cie_rec->personality_encoding & 0x70) == DW_EH_PE_aligned) {
                  // The padding is counted from the section start: at offset 13 with width 8,
                  // (-13) & 7 = 3 bytes are skipped to reach 16.
                  unsigned pad = static_cast<unsigned>((ehbuf - buf) & (per_width - 1));
                  if (!skip_bytes(&buf, end, pad)) goto free_no_table;
                }
                this_inf->u.cie.personality_offset = static_cast<unsigned>(buf - start);
                // The personality must have a relocation, because merging identifies the routine
                // through it and not through the stored bytes.
                if (!rc.no_reloc_before(buf) || !rc.at(buf)) goto free_no_table;
                cie_rec->personality.reloc_index = rc.index();
                while (rc.at(buf)) cookie->rel++;
                if (!skip_bytes(&buf, end, static_cast<uint64_t>(per_width))) goto free_no_table;
                break;
              }
              default: goto free_no_table;
            }
          }
        }

        // Absolute pointers in a shared object would need run-time relocations; pc-relative ones
        // do not. This applies to shared links where the backend allows it, with null for the hook
        // meaning yes.
        if (info->shared &&
            (bed->can_make_relative_eh_frame ? bed->can_make_relative_eh_frame(abfd, info, sec) : true)) {
          if ((cie_rec->fde_encoding & 0x70) == DW_EH_PE_absptr)
            this_inf->make_relative = 1;
          else if (cie_rec->fde_encoding == DW_EH_PE_omit &&
                   (cie_rec->personality_encoding & 0x70) != DW_EH_PE_aligned) {
            // An encoding letter needs the `z' form, so an empty string grows to "zR". The FDEs of
            // this CIE must then each gain an augmentation size byte.
            if (*cie_rec->augmentation == 0) this_inf->add_augmentation_size = 1;
            this_inf->u.cie.add_fde_encoding = 1;
            this_inf->make_relative = 1;
          }
          if ((cie_rec->lsda_encoding & 0x70) == DW_EH_PE_absptr) cie_rec->lsda_relative_ok = 1;
        }
        // Without an `R' the FDE pointers are absolute. This replacement has to come after the
        // test above, which uses the omit value to tell a missing `R' from an explicit absolute
        // encoding.
        if (cie_rec->fde_encoding == DW_EH_PE_omit) cie_rec->fde_encoding = DW_EH_PE_absptr;

        const unsigned char *initial_insn = buf;
        unsigned length = static_cast<unsigned>(end - buf);
        if (length <= sizeof cie_rec->initial_instructions) {
          cie_rec->initial_length = static_cast<unsigned char>(length);
          memcpy(cie_rec->initial_instructions, buf, length);
        }
        (void)initial_insn;
        rc.skip_before(end);
        if (hdr_info->merge_cies) this_inf->u.cie.u.cie_ref = cie_rec;
        this_inf->u.cie.personality_relative = (cie_rec->personality_encoding & 0x70) == DW_EH_PE_pcrel;
        // Entries are visited by ascending offset, so this list is sorted and can be searched by
        // bisection.
        cie_offsets.push_back({this_inf->offset, sec_info->count, cie_count - 1});
      } else {
        // An FDE: its CIE precedes it in this section.
        uint64_t cie_offset = static_cast<uint64_t>(this_inf->offset) + 4;
        if (hdr_id > cie_offset) goto free_no_table;
        cie_offset -= hdr_id;
        auto it = std::lower_bound(cie_offsets.begin(), cie_offsets.end(), cie_offset,
                                   [](const cie_place &p, uint64_t off) { return p.offset < off; });
        if (it == cie_offsets.end() || it->offset != cie_offset) goto free_no_table;
        eh_cie_fde *cie_inf = &sec_info->entry[it->entry];
        this_inf->u.fde.fde_cie = cie_inf;
        this_inf->make_relative = cie_inf->make_relative;
        this_inf->add_augmentation_size = cie_inf->add_augmentation_size;
        cie_rec = &cie_records[it->record];

        // The initial location must have a relocation, since that is what ties the FDE to a code
        // section and what discarding asks about.
        if (!rc.no_reloc_before(buf) || !rc.at(buf)) goto free_no_table;
        kodo_section *rsec =
            _kodo_elf_gc_mark_rsec(info, sec, bed->gc_mark_hook ? bed->gc_mark_hook : _kodo_elf_gc_mark_hook, cookie);
        if (rsec) {
          // The FDE is linked into a list of this file's sections, and the cleanup after a refusal
          // walks this file's sections alone.
          if (rsec->owner != abfd) goto free_no_table;
          elf_section_data *rd = elf_sec_data(rsec);
          elf_section_extra *x = elf_sec_extra(rsec->owner, rd);
          if (!x) goto free_no_table;
          this_inf->u.fde.next_for_section = static_cast<eh_cie_fde *>(x->fde_list);
          x->fde_list = this_inf;
        }

        start = buf;
        unsigned length = static_cast<unsigned>(get_DW_EH_PE_width(cie_rec->fde_encoding, static_cast<int>(ptr_size)));
        // The initial location and the address range have the same width, hence twice the length.
        if (!length || !skip_bytes(&buf, end, 2 * length)) goto free_no_table;
        uint64_t aug_len = 0;
        if (cie_rec->augmentation[0] == 'z' && !read_uleb128(&buf, end, &aug_len)) goto free_no_table;
        if (cie_rec->lsda_encoding != DW_EH_PE_omit) {
          rc.skip_before(buf);
          // The flag lands on the CIE because the LSDA encoding is stated there: one FDE with a
          // relocated pointer switches the conversion on for the CIE.
          if (cie_rec->lsda_relative_ok && rc.at(buf)) cie_inf->u.cie.make_lsda_relative = 1;
          this_inf->lsda_offset = static_cast<unsigned char>(buf - start);
          // Without `z' there is no size that tells where the instructions begin, so the rest of
          // the entry is taken as augmentation data and no padding is cut from it.
          if (cie_rec->augmentation[0] != 'z') aug_len = static_cast<uint64_t>(end - buf);
        }
        if (!skip_bytes(&buf, end, aug_len)) goto free_no_table;
        rc.skip_before(end);
      }

      // The instructions, with trailing padding cut.
      encoded_ptr_width = static_cast<unsigned>(get_DW_EH_PE_width(cie_rec->fde_encoding, static_cast<int>(ptr_size)));
      const unsigned char *insns = buf;
      const unsigned char *new_end = skip_non_nops(insns, end, encoded_ptr_width, &set_loc_count, nullptr);
      if (!new_end) goto free_no_table;
      // The positions of set_loc operands are adjusted for FDEs only, so a CIE that has one is
      // refused.
      if (this_inf->is_cie && set_loc_count) goto free_no_table;
      unsigned trimmed = static_cast<unsigned>(end - new_end);
      this_inf->size -= trimmed;
      if (this_inf->is_cie) {
        if (cie_rec->initial_length >= trimmed)
          cie_rec->initial_length = static_cast<unsigned char>(cie_rec->initial_length - trimmed);
        // The shorter length goes into the merge key, so CIEs that differ just in trailing padding
        // can still match.
        cie_rec->length -= trimmed;
      }
      // Operands need rewriting if they are pc-relative or about to become so; absolute ones stay
      // right when the entry moves. The second walk collects the positions, now that the number to
      // allocate is known.
      if (set_loc_count && ((cie_rec->fde_encoding & 0x70) == DW_EH_PE_pcrel || this_inf->make_relative)) {
        std::vector<const unsigned char *> locs;
        unsigned cnt = 0;
        skip_non_nops(insns, end, encoded_ptr_width, &cnt, &locs);
        this_inf->set_loc = static_cast<unsigned *>(kodo_alloc2(abfd, set_loc_count + 1, sizeof(unsigned)));
        if (!this_inf->set_loc) goto free_no_table;
        this_inf->set_loc[0] = set_loc_count;
        for (unsigned k = 0; k < set_loc_count && k < locs.size(); k++)
          this_inf->set_loc[k + 1] = static_cast<unsigned>(locs[k] - start);
      }
      this_inf->removed = 1;
      this_inf->fde_encoding = cie_rec->fde_encoding;
      this_inf->lsda_encoding = cie_rec->lsda_encoding;
      sec_info->count++;
      buf = end;
    }
    KODO_ASSERT(sec_info->count == num_entries);
    KODO_ASSERT(cie_count == num_cies);

    elf_sec_data(sec)->sec_info = sec_info;
    sec->info_type = sec_info_type_eh_frame;
    if (hdr_info->merge_cies) {
      sec_info->cies = cie_records;
      cie_records = nullptr;
    }
    refused = false;
  }

free_no_table:
  if (refused) {
    refuse_section(info, abfd, sec);
    if (sec_info) {
      // FDEs were listed with their code sections: take them back out.
      for (kodo_section *s = abfd->sections; s; s = s->next) {
        elf_section_data *d = elf_sec_data(s);
        if (!d || !d->extra) continue;
        auto **pp = reinterpret_cast<eh_cie_fde **>(&d->extra->fde_list);
        while (*pp) {
          if (*pp >= sec_info->entry && *pp < sec_info->entry + num_entries)
            *pp = (*pp)->u.fde.next_for_section;
          else
            pp = &(*pp)->u.fde.next_for_section;
        }
      }
    }
  }
  free(ehbuf);
}

namespace {

bool mark_entry(kodo_link_info *info, kodo_section *sec, eh_cie_fde *ent, elf_gc_mark_hook_fn gc_mark_hook,
                elf_reloc_cookie *cookie) {
  // An index equal to the relocation count is allowed and simply gives an empty loop: the entry
  // has no relocations.
  if (ent->reloc_index > static_cast<size_t>(cookie->relend - cookie->rels)) return true;
  // Marks what the entry refers to, such as the personality routine or the LSDA, by following its
  // relocations up to the end of the entry.
  for (cookie->rel = cookie->rels + ent->reloc_index;
       cookie->rel < cookie->relend && cookie->rel->r_offset < static_cast<kodo_vma>(ent->offset) + ent->size;
       cookie->rel++)
    if (!_kodo_elf_gc_mark_reloc(info, sec, gc_mark_hook, cookie)) return false;
  return true;
}

bool get_DW_EH_PE_signed(int encoding) { return (encoding & DW_EH_PE_signed) != 0; }

// The CIE a kept FDE uses in the output: merged with an equal CIE of an
// earlier input when there is one.
eh_cie_fde *find_merged_cie(kodo_file *abfd, kodo_link_info *info, kodo_section *sec, eh_frame_hdr_info *hdr_info,
                            elf_reloc_cookie *cookie, eh_cie_fde *cie_inf) {
  // A CIE that an earlier FDE already kept is final; its union now holds `section', so it must not
  // be read as cie_ref below.
  if (!cie_inf->removed) return cie_inf;
  if (cie_inf->u.cie.merged) return cie_inf->u.cie.u.merged_into;

  cie *c = cie_inf->u.cie.u.cie_ref;
  // Kept from here on by default: each early return below just misses a merge and leaves a usable
  // CIE. `section' overwrites cie_ref in the union, so `c' has to be read first.
  cie_inf->removed = 0;
  cie_inf->u.cie.u.section = sec;
  if (!c) return cie_inf;

  if (c->personality_encoding != DW_EH_PE_omit) {
    size_t nrels = static_cast<size_t>(cookie->relend - cookie->rels);
    if (c->personality.reloc_index >= nrels) return cie_inf;
    // The index must be read before the memset, since it shares storage with the bytes that are
    // cleared. Clearing matters because a pointer or an address may not fill the bytes that are
    // compared.
    elf_internal_rela *rel = cookie->rels + c->personality.reloc_index;
    memset(c->personality.bytes, 0, sizeof c->personality.bytes);
    uint64_t r_symndx = rel->r_info >> cookie->r_sym_shift;
    bool per_binds_local;
    // A symbol in the local part of the table can still have global binding, so the binding is
    // checked too. Global symbols are compared by their resolved hash entry, local ones by their
    // final address.
    if (r_symndx >= cookie->locsymcount || elf_st_bind(cookie->locsyms[r_symndx].st_info) != STB_LOCAL) {
      if (r_symndx < cookie->extsymoff || r_symndx - cookie->extsymoff >= elf_symbol_count(abfd) - cookie->extsymoff ||
          !cookie->sym_hashes)
        return cie_inf;
      elf_link_hash_entry *h = cookie->sym_hashes[r_symndx - cookie->extsymoff];
      if (!h) return cie_inf;
      h = elf_follow_link(h);
      c->personality.h = h;
      per_binds_local = _kodo_elf_symbol_refs_local_p(h, info, false);
    } else {
      elf_internal_sym *sym = &cookie->locsyms[r_symndx];
      kodo_section *sym_sec = kodo_section_from_elf_index(abfd, sym->st_shndx);
      // If the defining section was a duplicate, the kept copy supplies the address, so inputs
      // that share it can still agree.
      if (sym_sec && sym_sec->kept_section) sym_sec = sym_sec->kept_section;
      if (!sym_sec || !sym_sec->output_section) return cie_inf;
      c->local_personality = 1;
      c->personality.val = sym->st_value + sym_sec->output_offset + sym_sec->output_section->vma;
      per_binds_local = true;
    }
    const elf_backend_data *bed = get_elf_backend_data(abfd);
    // A personality that could be bound elsewhere at run time must stay an absolute pointer with
    // its relocation; one bound locally can be turned into a distance.
    if (per_binds_local && info->shared && (c->personality_encoding & 0x70) == DW_EH_PE_absptr &&
        (bed->can_make_relative_eh_frame ? bed->can_make_relative_eh_frame(abfd, info, sec) : true)) {
      cie_inf->u.cie.make_personality_relative = 1;
      cie_inf->u.cie.personality_relative = 1;
    }
  }

  c->output_section = sec->output_section;
  cie_compute_hash(c);
  if (!hdr_info->cies) {
    hdr_info->cies = htab_try_create(1, cie_hash, cie_eq, free);
    if (!hdr_info->cies) return cie_inf;
  }
  void **loc = htab_find_slot_with_hash(hdr_info->cies, c, c->hash, INSERT);
  if (!loc) return cie_inf;
  auto *new_cie = static_cast<cie *>(*loc);
  if (!new_cie) {
    new_cie = static_cast<cie *>(malloc(sizeof(cie)));
    if (!new_cie) return cie_inf;
    // The table owns a copy, which its delete function frees; the `entry' inside still points to
    // the input's record, which outlives the table.
    memcpy(new_cie, c, sizeof(cie));
    *loc = new_cie;
  } else {
    cie_inf->removed = 1;
    cie_inf->u.cie.merged = 1;
    cie_inf->u.cie.u.merged_into = new_cie->entry;
    // Earlier FDEs of the shared CIE may already have been laid out. That is harmless, because
    // converting the LSDA pointer changes no sizes.
    if (cie_inf->u.cie.make_lsda_relative) new_cie->entry->u.cie.make_lsda_relative = 1;
  }
  return new_cie->entry;
}

unsigned address_size(kodo_file *abfd, kodo_section *sec) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  return bed->eh_frame_address_size ? bed->eh_frame_address_size(abfd, sec)
                                    : _kodo_elf_eh_frame_address_size(abfd, sec);
}

}  // namespace

// Called for a code section that is kept: what its FDEs need must be kept as well. A CIE serves
// many FDEs, so gc_mark makes sure its relocations are followed once.
bool _kodo_elf_gc_mark_fdes(kodo_link_info *info, kodo_section *sec, kodo_section *eh_frame,
                            elf_gc_mark_hook_fn gc_mark_hook, elf_reloc_cookie *cookie) {
  for (auto *fde = static_cast<eh_cie_fde *>(elf_fde_list(elf_sec_data(sec))); fde; fde = fde->u.fde.next_for_section) {
    if (!mark_entry(info, eh_frame, fde, gc_mark_hook, cookie)) return false;
    // The CIE is read with the same relocations as the FDE, which holds as long as it is in the
    // same section. Discarding may point fde_cie to another input, so marking has to come first.
    eh_cie_fde *c = fde->u.fde.fde_cie;
    if (c && !c->u.cie.gc_mark) {
      c->u.cie.gc_mark = 1;
      if (!mark_entry(info, eh_frame, c, gc_mark_hook, cookie)) return false;
    }
  }
  return true;
}

// Decides what stays and assigns the new offsets. CIEs are not visited themselves: they stay
// removed unless a kept FDE asks for them through find_merged_cie. Returns whether the size of the
// section changed.
bool _kodo_elf_discard_section_eh_frame(kodo_file *abfd, kodo_link_info *info, kodo_section *sec,
                                        bool (*reloc_symbol_deleted_p)(kodo_vma, void *), elf_reloc_cookie *cookie) {
  eh_frame_sec_info *sec_info = sec_info_of(sec);
  if (!sec_info) return false;
  unsigned ptr_size = address_size(abfd, sec);
  eh_frame_hdr_info *hdr_info = &elf_hash_table(info)->eh_info;
  size_t nrels = static_cast<size_t>(cookie->relend - cookie->rels);

  for (unsigned i = 0; i < sec_info->count; i++) {
    eh_cie_fde *ent = &sec_info->entry[i];
    if (ent->size == 4) {
      // Only the last input section of an output section keeps its end.
      ent->removed = sec->map_head.s != nullptr;
    } else if (!ent->is_cie) {
      if (ent->reloc_index >= nrels) continue;
      cookie->rel = cookie->rels + ent->reloc_index;
      // The initial location follows the 4-byte length and the 4-byte CIE pointer, hence offset 8.
      KODO_ASSERT(cookie->rel->r_offset == static_cast<kodo_vma>(ent->offset) + 8);
      if (!reloc_symbol_deleted_p(static_cast<kodo_vma>(ent->offset) + 8, cookie)) {
        // Addresses that remain absolute are changed by run-time relocations in a shared object,
        // so a table sorted at link time could not be relied on.
        if (info->shared && (((ent->fde_encoding & 0x70) == DW_EH_PE_absptr && !ent->make_relative) ||
                             (ent->fde_encoding & 0x70) == DW_EH_PE_aligned)) {
          hdr_info->table = false;
          info->callbacks->einfo(_("%P: fde encoding in %B(%A) prevents .eh_frame_hdr table being created.\n"), abfd,
                                 sec);
        }
        ent->removed = 0;
        // This count sizes both the header section and the table array, so each input must pass
        // here before the first section is written.
        hdr_info->fde_count++;
        ent->u.fde.fde_cie = find_merged_cie(abfd, info, sec, hdr_info, cookie, ent->u.fde.fde_cie);
      }
    }
  }

  sec_info->cies = nullptr;

  // Offsets are assigned in a second loop, since a CIE precedes its FDEs and its fate is not known
  // until they have been examined.
  unsigned offset = 0;
  for (unsigned i = 0; i < sec_info->count; i++) {
    eh_cie_fde *ent = &sec_info->entry[i];
    if (!ent->removed) {
      ent->new_offset = offset;
      offset += size_of_output_cie_fde(ent, ptr_size);
    }
  }
  // The original size is kept for the offset mapping, which still receives offsets of the input
  // layout.
  sec->rawsize = sec->size;
  sec->size = offset;
  return offset != sec->rawsize;
}

// Expects CONTENTS with relocations applied as if the entries were still at their input offsets.
// Pointers are corrected for the move and converted here. The buffer must hold the larger of the
// old and new sizes, as entries may grow.
bool _kodo_elf_write_section_eh_frame(kodo_file *abfd, kodo_link_info *info, kodo_section *sec,
                                      unsigned char *contents) {
  eh_frame_sec_info *sec_info = sec_info_of(sec);
  if (!sec_info)
    return kodo_set_section_contents(abfd, sec->output_section, contents,
                                     static_cast<kodo_file_ptr>(sec->output_offset), sec->size);

  unsigned ptr_size = address_size(abfd, sec);
  KODO_ASSERT(ptr_size != 0);
  eh_frame_hdr_info *hdr_info = &elf_hash_table(info)->eh_info;
  // Allocated at the first parsed section written and filled by the later ones too. If the
  // allocation fails, the header is written without a table.
  if (hdr_info->table && !hdr_info->array && hdr_info->fde_count)
    hdr_info->array = static_cast<eh_frame_array_ent *>(kodo_malloc(hdr_info->fde_count * sizeof(eh_frame_array_ent)));

  // Kept entries move to their new places; neither pass overwrites an
  // entry still to be moved.
  for (unsigned i = sec_info->count; i-- > 0;) {
    eh_cie_fde *ent = &sec_info->entry[i];
    if (!ent->removed && ent->new_offset > ent->offset)
      memmove(contents + ent->new_offset, contents + ent->offset, ent->size);
  }
  for (unsigned i = 0; i < sec_info->count; i++) {
    eh_cie_fde *ent = &sec_info->entry[i];
    if (!ent->removed && ent->new_offset < ent->offset)
      memmove(contents + ent->new_offset, contents + ent->offset, ent->size);
  }

  kodo_vma osec_base = sec->output_section->vma + sec->output_offset;
  for (unsigned i = 0; i < sec_info->count; i++) {
    eh_cie_fde *ent = &sec_info->entry[i];
    if (ent->removed) continue;
    if (ent->size == 4) {
      KODO_ASSERT(i == sec_info->count - 1);
      continue;
    }
    unsigned char *buf = contents + ent->new_offset;
    unsigned char *end = buf + ent->size;
    unsigned new_size = size_of_output_cie_fde(ent, ptr_size);
    // The length field does not count itself. The bytes added for alignment are zero, which reads
    // as nops in the instructions.
    kodo_put_32(abfd, new_size - 4, buf);
    if (new_size != ent->size) memset(end, 0, new_size - ent->size);

    if (ent->is_cie) {
      if (!(ent->make_relative || ent->u.cie.make_lsda_relative || ent->u.cie.personality_relative)) continue;
      unsigned action = (ent->make_relative ? 1 : 0) | (ent->u.cie.make_lsda_relative ? 2 : 0) |
                        (ent->u.cie.personality_relative ? 4 : 0);
      unsigned extra_string = extra_augmentation_string_bytes(ent);
      unsigned extra_data = extra_augmentation_data_bytes(ent);

      // Skips the length, the id and the version byte to reach the augmentation string; the three
      // leb128 fields after it are the alignment factors and the return column.
      buf += 9;
      char *aug = reinterpret_cast<char *>(buf);
      size_t auglen = strnlen(aug, static_cast<size_t>(end - buf));
      const unsigned char *cbuf = buf + auglen + 1;
      if (!skip_leb128(&cbuf, end) || !skip_leb128(&cbuf, end) || !skip_leb128(&cbuf, end)) {
        KODO_ASSERT(false);
        continue;
      }
      buf = const_cast<unsigned char *>(cbuf);
      // The existing size is raised in place, which works on a single-byte leb128. Stepping past
      // `z' makes new letters go in behind it, so "zPL" becomes "zRPL".
      if (*aug == 'z') {
        *buf = static_cast<unsigned char>(*buf + extra_data);
        buf++;
        aug++;
      }
      // Two moves open the gaps: the data goes up by both amounts, then the string tail and the
      // fields after it by the string amount alone. The data must go first, or the second move
      // would overwrite it.
      memmove(buf + extra_string + extra_data, buf, static_cast<size_t>(end - buf));
      memmove(aug + extra_string, aug, static_cast<size_t>(reinterpret_cast<char *>(buf) - aug));
      buf += extra_string;
      end += extra_string + extra_data;

      if (ent->add_augmentation_size) {
        *aug++ = 'z';
        *buf++ = static_cast<unsigned char>(extra_data - 1);
      }
      if (ent->u.cie.add_fde_encoding) {
        KODO_ASSERT(action & 1);
        *aug++ = 'R';
        *buf++ = make_pc_relative(DW_EH_PE_absptr, ptr_size);
        action &= ~1u;
      }

      // Each bit of `action' is an edit still due, and the walk ends once none is left. Letters
      // with nothing to edit must still be stepped over, to keep string and data aligned.
      while (action) {
        char letter = *aug++;
        if (letter == 0) break;
        switch (letter) {
          case 'L':
            if (action & 2) {
              KODO_ASSERT(*buf == ent->lsda_encoding);
              *buf = make_pc_relative(*buf, ptr_size);
              action &= ~2u;
            }
            buf++;
            break;
          case 'P': {
            if (ent->u.cie.make_personality_relative) *buf = make_pc_relative(*buf, ptr_size);
            unsigned char per_encoding = *buf++;
            int per_width = get_DW_EH_PE_width(per_encoding, static_cast<int>(ptr_size));
            KODO_ASSERT(per_width != 0);
            KODO_ASSERT(((per_encoding & 0x70) == DW_EH_PE_pcrel) == ent->u.cie.personality_relative);
            if (per_width == 0) {
              action = 0;
              break;
            }
            if ((per_encoding & 0x70) == DW_EH_PE_aligned)
              buf = contents + ((buf - contents + per_width - 1) & ~static_cast<ptrdiff_t>(per_width - 1));
            if (action & 4) {
              kodo_vma val = read_value(abfd, buf, per_width, get_DW_EH_PE_signed(per_encoding));
              if (ent->u.cie.make_personality_relative)
                val -= osec_base + static_cast<kodo_vma>(buf - contents);
              else {
                // A value that was already pc-relative is corrected by how far its field moved:
                // the entry's own move plus the bytes inserted before the field.
                val += static_cast<kodo_vma>(ent->offset) - ent->new_offset;
                val -= extra_string + extra_data;
              }
              write_value(abfd, buf, val, per_width);
              action &= ~4u;
            }
            buf += per_width;
            break;
          }
          case 'R':
            if (action & 1) {
              KODO_ASSERT(*buf == ent->fde_encoding);
              *buf = make_pc_relative(*buf, ptr_size);
              action &= ~1u;
            }
            buf++;
            break;
          case 'S': break;
          default:
            KODO_ASSERT(false);
            action = 0;
            break;
        }
      }
    } else {
      eh_cie_fde *c = ent->u.fde.fde_cie;
      int width = get_DW_EH_PE_width(ent->fde_encoding, static_cast<int>(ptr_size));
      // Both positions are taken within the output section, because the CIE may come from another
      // input. The distance runs from the id field, hence the 4.
      kodo_vma value = (ent->new_offset + sec->output_offset + 4) - (c->new_offset + c->u.cie.u.section->output_offset);
      kodo_put_32(abfd, value, buf + 4);
      buf += 8;
      unsigned char *start = buf;
      value = read_value(abfd, buf, width, get_DW_EH_PE_signed(ent->fde_encoding));
      // `value' becomes the field's new contents, while `address' becomes the absolute start of
      // the code for the table; the switch adjusts each in its own way. A zero value is left
      // alone.
      kodo_vma address = value;
      if (value) {
        switch (ent->fde_encoding & 0x70) {
          case DW_EH_PE_textrel: KODO_ASSERT(!hdr_info->array); break;
          case DW_EH_PE_datarel: {
            kodo_section *got = kodo_get_section_by_name(abfd, ".got");
            KODO_ASSERT(got);
            if (got) address += got->vma;
            break;
          }
          case DW_EH_PE_pcrel:
            // The target stays put while the field moves. A field at 0x40 holding 0x100 means
            // 0x140; moved to 0x20 it must hold 0x120.
            value += static_cast<kodo_vma>(ent->offset) - ent->new_offset;
            // Uses the old offset, because the value read was made for the field's place in the
            // input layout.
            address += osec_base + ent->offset + 8;
            break;
        }
        if (ent->make_relative) value -= osec_base + ent->new_offset + 8;
        write_value(abfd, buf, value, width);
      }

      // The bound keeps the array from overrunning if more FDEs are written than were counted.
      if (hdr_info->array && hdr_info->array_count < hdr_info->fde_count) {
        hdr_info->array[hdr_info->array_count].initial_loc = address;
        hdr_info->array[hdr_info->array_count++].fde = osec_base + ent->new_offset;
      }

      if ((ent->lsda_encoding & 0x70) == DW_EH_PE_pcrel || c->u.cie.make_lsda_relative) {
        unsigned char *lbuf = start + ent->lsda_offset;
        int lwidth = get_DW_EH_PE_width(ent->lsda_encoding, static_cast<int>(ptr_size));
        value = read_value(abfd, lbuf, lwidth, get_DW_EH_PE_signed(ent->lsda_encoding));
        if (value) {
          if ((ent->lsda_encoding & 0x70) == DW_EH_PE_pcrel)
            value += static_cast<kodo_vma>(ent->offset) - ent->new_offset;
          else if (c->u.cie.make_lsda_relative)
            value -= osec_base + ent->new_offset + 8 + ent->lsda_offset;
          write_value(abfd, lbuf, value, lwidth);
        }
      } else if (ent->add_augmentation_size) {
        // A zero augmentation size after the address and the range.
        unsigned char *p = start + width * 2;
        memmove(p + 1, p, static_cast<size_t>(end - p));
        *p = 0;
      }

      if (ent->set_loc) {
        unsigned extra = extra_augmentation_string_bytes(ent) + extra_augmentation_data_bytes(ent);
        kodo_vma new_offset = ent->new_offset + 8 + extra;
        for (unsigned cnt = 1; cnt <= ent->set_loc[0]; cnt++) {
          // The inserted augmentation bytes come before the instructions.
          unsigned char *p = start + ent->set_loc[cnt] + extra_augmentation_data_bytes(ent);
          value = read_value(abfd, p, width, get_DW_EH_PE_signed(ent->fde_encoding));
          if (!value) continue;
          if ((ent->fde_encoding & 0x70) == DW_EH_PE_pcrel)
            value += static_cast<kodo_vma>(ent->offset) + 8 - new_offset;
          if (ent->make_relative) value -= osec_base + new_offset + ent->set_loc[cnt];
          write_value(abfd, p, value, width);
        }
      }
    }
  }

  return kodo_set_section_contents(abfd, sec->output_section, contents, static_cast<kodo_file_ptr>(sec->output_offset),
                                   sec->size);
}

// Maps an offset of the input section to the edited one. Two results are not offsets: ~0 says that
// the place is gone, and ~1 that it remains but has become pc-relative and needs no run-time
// relocation.
kodo_vma _kodo_elf_eh_frame_section_offset(kodo_file *, kodo_link_info *, kodo_section *sec, kodo_vma offset) {
  eh_frame_sec_info *sec_info = sec_info_of(sec);
  if (!sec_info) return offset;
  // Offsets at or behind the old end keep their distance from the end: with sizes 100 before and
  // 80 after, 104 becomes 84.
  if (offset >= sec->rawsize) return offset - sec->rawsize + sec->size;

  // The entry holding the offset, up to the next entry's start.
  unsigned lo = 0, hi = sec_info->count, mid = 0;
  bool found = false;
  while (lo < hi) {
    mid = (lo + hi) / 2;
    eh_cie_fde *e = &sec_info->entry[mid];
    kodo_vma next = mid + 1 < sec_info->count ? sec_info->entry[mid + 1].offset : sec->rawsize;
    if (offset < e->offset)
      hi = mid;
    else if (offset >= next)
      lo = mid + 1;
    else {
      found = true;
      break;
    }
  }
  KODO_ASSERT(found);
  if (!found) return ~kodo_vma{0};
  eh_cie_fde *ent = &sec_info->entry[mid];
  if (ent->removed) return ~kodo_vma{0};
  kodo_vma base = static_cast<kodo_vma>(ent->offset) + 8;
  if (ent->is_cie && ent->u.cie.make_personality_relative && offset == base + ent->u.cie.personality_offset)
    return ~kodo_vma{1};
  if (!ent->is_cie) {
    if (ent->make_relative && offset == base) return ~kodo_vma{1};
    if (ent->u.fde.fde_cie && ent->u.fde.fde_cie->u.cie.make_lsda_relative && offset == base + ent->lsda_offset)
      return ~kodo_vma{1};
  }
  if (ent->set_loc && ent->make_relative && offset > base) {
    kodo_vma delta = offset - base;
    // Recorded operand positions are relative to byte 8 of the entry, as is `delta', so they
    // compare directly.
    for (unsigned cnt = 1; cnt <= ent->set_loc[0]; cnt++)
      if (delta == ent->set_loc[cnt]) return ~kodo_vma{1};
  }
  // Assumes that inserted bytes lie before the place asked about. The one field of an FDE that
  // comes before its added size byte, the initial location, has been answered above when it is
  // converted.
  return offset - ent->offset + ent->new_offset + extra_augmentation_string_bytes(ent) +
         extra_augmentation_data_bytes(ent);
}

// ------------------------------------------------------- .eh_frame_hdr

bool _kodo_elf_maybe_strip_eh_frame_hdr(kodo_link_info *info) {
  if (!is_elf_hash_table(info->hash)) return true;
  eh_frame_hdr_info *hdr_info = &elf_hash_table(info)->eh_info;
  if (!hdr_info->hdr_section) return true;
  if (hdr_info->hdr_section->output_section && kodo_is_abs_section(hdr_info->hdr_section->output_section)) {
    hdr_info->hdr_section = nullptr;
    return true;
  }
  kodo_file *abfd = nullptr;
  if (info->eh_frame_hdr)
    for (abfd = info->input_files; abfd; abfd = abfd->next_input) {
      kodo_section *o = kodo_get_section_by_name(abfd, ".eh_frame");
      if (o && o->size > 8 && !(o->output_section && kodo_is_abs_section(o->output_section))) break;
    }
  if (!abfd) {
    hdr_info->hdr_section->flags |= SEC_EXCLUDE;
    hdr_info->hdr_section = nullptr;
    return true;
  }
  hdr_info->table = true;
  return true;
}

// Fixes the size of the header, so it must follow the discarding of the .eh_frame inputs, which
// counts the FDEs and may cancel the table. With 3 FDEs the size is 8 + 4 + 24 = 36. The merge
// table has served its purpose by then and is freed.
bool _kodo_elf_discard_section_eh_frame_hdr(kodo_file *abfd, kodo_link_info *info) {
  eh_frame_hdr_info *hdr_info = &elf_hash_table(info)->eh_info;
  if (hdr_info->cies) {
    htab_delete(hdr_info->cies);
    hdr_info->cies = nullptr;
  }
  kodo_section *sec = hdr_info->hdr_section;
  if (!sec) return false;
  sec->size = 8;
  if (hdr_info->table) sec->size += 4 + hdr_info->fde_count * 8;
  elf_tdata(abfd)->eh_frame_hdr = sec;
  return true;
}

// Stores the distance from the place of the encoded field to OFFSET in OSEC and returns its
// encoding: 0x1b, a signed pc-relative value of four bytes.
unsigned _kodo_elf_encode_eh_address(kodo_file *, kodo_link_info *, kodo_section *osec, kodo_vma offset,
                                     kodo_section *loc_sec, kodo_vma loc_offset, kodo_vma *encoded) {
  *encoded = osec->vma + offset - (loc_sec->output_section->vma + loc_sec->output_offset + loc_offset);
  return DW_EH_PE_pcrel | 0x0b;
}

namespace {

// Table pairs by initial location.
bool vma_compare(const eh_frame_array_ent &a, const eh_frame_array_ent &b) { return a.initial_loc < b.initial_loc; }

}  // namespace

bool _kodo_elf_write_section_eh_frame_hdr(kodo_file *abfd, kodo_link_info *info) {
  eh_frame_hdr_info *hdr_info = &elf_hash_table(info)->eh_info;
  kodo_section *sec = hdr_info->hdr_section;
  if (!sec) return true;

  // A table that lacks some FDEs would make lookups fail, so it is written if the recorded pairs
  // match the count exactly, and otherwise replaced by the omit encodings.
  bool table = hdr_info->table && hdr_info->array && hdr_info->array_count == hdr_info->fde_count;
  kodo_size_type size = 8;
  if (table) size += 4 + hdr_info->fde_count * 8;
  // The section size was fixed earlier and sec->size bytes are written below. If the table has
  // been given up since, the rest of the buffer is zero.
  kodo_size_type bufsize = size > sec->size ? size : sec->size;
  auto *contents = static_cast<unsigned char *>(kodo_zmalloc(bufsize ? bufsize : 1));
  if (!contents) return false;
  kodo_section *eh_frame_sec = kodo_get_section_by_name(abfd, ".eh_frame");
  if (!eh_frame_sec) {
    free(contents);
    return false;
  }

  const elf_backend_data *bed = get_elf_backend_data(abfd);
  kodo_vma encoded = 0;
  contents[0] = 1;
  contents[1] = static_cast<unsigned char>(
      bed->encode_eh_address ? bed->encode_eh_address(abfd, info, eh_frame_sec, 0, sec, 4, &encoded)
                             : _kodo_elf_encode_eh_address(abfd, info, eh_frame_sec, 0, sec, 4, &encoded));
  if (table) {
    // The count is an unsigned four-byte value; table entries are signed four-byte values relative
    // to the start of the header.
    contents[2] = 0x03;
    contents[3] = 0x3b;
  } else {
    contents[2] = DW_EH_PE_omit;
    contents[3] = DW_EH_PE_omit;
  }
  kodo_put_32(abfd, encoded, contents + 4);
  if (table) {
    kodo_put_32(abfd, hdr_info->fde_count, contents + 8);
    // Readers search the table by bisection on the initial location, so it must be sorted; inputs
    // deliver their FDEs in link order.
    std::sort(hdr_info->array, hdr_info->array + hdr_info->fde_count, vma_compare);
    kodo_vma base = sec->output_section->vma;
    for (unsigned i = 0; i < hdr_info->fde_count; i++) {
      // Each pair takes 8 bytes from offset 12: code address first, then FDE address. Entry 2
      // therefore lies at 28 and 32.
      kodo_put_32(abfd, hdr_info->array[i].initial_loc - base, contents + 12 + 8 * i);
      kodo_put_32(abfd, hdr_info->array[i].fde - base, contents + 16 + 8 * i);
    }
  }
  bool ok = kodo_set_section_contents(abfd, sec->output_section, contents,
                                      static_cast<kodo_file_ptr>(sec->output_offset), sec->size);
  free(contents);
  free(hdr_info->array);
  hdr_info->array = nullptr;
  return ok;
}

// Frees the link-wide state of exception-frame editing.
void elf_free_eh_frame_info(eh_frame_hdr_info *hdr_info) {
  if (hdr_info->cies) {
    htab_delete(hdr_info->cies);
    hdr_info->cies = nullptr;
  }
  free(hdr_info->array);
  hdr_info->array = nullptr;
}
