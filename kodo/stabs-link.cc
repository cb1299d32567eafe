// Stabs section merging in a link: the `.stabstr' sections of all inputs
// become one string table, repeated header-file groups become N_EXCL
// stabs, only the first unit header stays, and stabs of discarded
// functions are dropped.
#include <cstdlib>
#include <cstring>

#include "kodo/elf-link.h"

namespace {

// Merges the stabs of a link in steps that share one stab_section_info per input section and one
// stab_info for the whole link. _kodo_link_section_stabs enters the strings and decides what to
// drop, and _kodo_discard_section_stabs may then drop more. _kodo_write_section_stabs packs the
// surviving stabs and gives them their new string indexes. _kodo_write_stab_strings must come
// last, because it frees the string table whose size the unit header needs. In between,
// _kodo_stab_section_offset maps input offsets to output offsets.
constexpr unsigned STABSIZE = 12;
constexpr unsigned STRDXOFF = 0;
constexpr unsigned TYPEOFF = 4;
constexpr unsigned DESCOFF = 6;
constexpr unsigned VALOFF = 8;

constexpr unsigned char N_FUN = 0x24;
constexpr unsigned char N_STSYM = 0x26;
constexpr unsigned char N_LCSYM = 0x28;
constexpr unsigned char N_BINCL = 0x82;
constexpr unsigned char N_EINCL = 0xa2;
constexpr unsigned char N_EXCL = 0xc2;

// Has the same bits as the failure value of _kodo_stringtab_add, so a failed add must be caught
// before its result is stored in stridxs.
constexpr kodo_size_type DROPPED = ~kodo_size_type{0};

// One version of a header's contents. Headers of the same name but different text, for instance
// under other macros, form a list on one hash entry.
struct stab_link_includes_totals {
  stab_link_includes_totals *next;
  uint64_t sum_chars;
  uint64_t num_chars;
  // The compared text, num_chars long and without a closing NUL. It comes from malloc, unlike the
  // struct itself, and so must be freed separately.
  char *symb;
};

struct stab_link_includes_entry {
  // Follows root, which must stay first: the code casts between kodo_hash_entry and this type.
  kodo_hash_entry root;
  stab_link_includes_totals *totals;
};

// A change to make to one N_BINCL stab when the section is written: its final type and its
// checksum as value.
struct stab_excl_list {
  stab_excl_list *next;
  // Byte offset in the input section, before any stab is dropped.
  kodo_size_type offset;
  kodo_vma val;
  int type;
};

struct stab_section_info {
  stab_excl_list *excls;
  // Bytes dropped ahead of each stab, or null as long as nothing was dropped.
  kodo_size_type *cumulative_skips;
  // One element per input stab, allocated past the declared bound. Each is an index into the
  // merged string table, DROPPED, or 0 while the stab is not settled.
  kodo_size_type stridxs[1];
};

kodo_hash_entry *stab_link_includes_newfunc(kodo_hash_entry *entry, kodo_hash_table *table, const char *string) {
  if (!entry) {
    entry = static_cast<kodo_hash_entry *>(kodo_hash_allocate(table, sizeof(stab_link_includes_entry)));
    if (!entry) return nullptr;
  }
  entry = kodo_hash_newfunc(entry, table, string);
  // A new name must start with an empty list, as the search for an equal version walks it at once.
  if (entry) reinterpret_cast<stab_link_includes_entry *>(entry)->totals = nullptr;
  return entry;
}

// Unlike isdigit, it accepts negative char values and does not depend on the locale.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Starts from zero each time, so it can run again after further drops. If stabs 1 and 2 of four
// are dropped, the skips are 0, 0, 12 and 24, and stab 3 moves from offset 36 to 12.
void build_skips(stab_section_info *secinfo, kodo_size_type count) {
  kodo_size_type offset = 0;
  for (kodo_size_type i = 0; i < count; i++) {
    secinfo->cumulative_skips[i] = offset;
    if (secinfo->stridxs[i] == DROPPED) offset += STABSIZE;
  }
}

}  // namespace

// Returning true with *psecinfo untouched means that the section is left as it is; the writer then
// copies it unchanged if the pointer is null. On false, the tables in sinfo stay for
// elf_free_stab_info to release.
bool _kodo_link_section_stabs(kodo_file *abfd, ::stab_info *sinfo, kodo_section *stabsec, kodo_section *stabstrsec,
                              void **psecinfo, kodo_size_type *pstring_offset) {
  if (stabsec->size == 0 || stabstrsec->size == 0) return true;
  if (stabsec->size % STABSIZE != 0) return true;
  if (stabstrsec->flags & SEC_RELOC) return true;
  if ((stabsec->output_section && kodo_is_abs_section(stabsec->output_section)) ||
      (stabstrsec->output_section && kodo_is_abs_section(stabstrsec->output_section)))
    return true;

  bool first = false;
  if (!sinfo->stabstr) {
    first = true;
    sinfo->strings = _kodo_stringtab_init();
    if (!sinfo->strings) return false;
    if (_kodo_stringtab_add(sinfo->strings, "", true, true) == static_cast<kodo_size_type>(-1)) return false;
    if (!kodo_hash_table_init(&sinfo->includes, stab_link_includes_newfunc, sizeof(stab_link_includes_entry)))
      return false;
    // Set only after the table exists, since elf_free_stab_info walks the buckets when it sees
    // this.
    sinfo->includes_live = true;
    sinfo->stabstr = kodo_make_section_anyway_with_flags(
        abfd, ".stabstr", SEC_HAS_CONTENTS | SEC_READONLY | SEC_DEBUGGING | SEC_LINKER_CREATED);
    if (!sinfo->stabstr) return false;
  }

  kodo_size_type count = stabsec->size / STABSIZE;
  // The zeroed memory matters: it marks every stab as unsettled and leaves both pointers null.
  auto *secinfo = static_cast<stab_section_info *>(
      kodo_zalloc(abfd, offsetof(stab_section_info, stridxs) + count * sizeof(kodo_size_type)));
  if (!secinfo) return false;
  *psecinfo = secinfo;
  // Size shrinks below, while the later steps still need the input length.
  stabsec->rawsize = stabsec->size;

  // The string buffer gets a NUL after its end, so no name runs off it.
  auto *stabbuf = static_cast<unsigned char *>(kodo_malloc(stabsec->size));
  auto *stabstrbuf = static_cast<unsigned char *>(kodo_malloc(stabstrsec->size + 1));
  char *symb = nullptr;
  bool ok = false;
  if (!stabbuf || !stabstrbuf) goto out;
  if (!kodo_get_section_contents(abfd, stabsec, stabbuf, 0, stabsec->size) ||
      !kodo_get_section_contents(abfd, stabstrsec, stabstrbuf, 0, stabstrsec->size))
    goto out;
  stabstrbuf[stabstrsec->size] = 0;

  {
    // The variables live in a block of their own because a goto may not jump past their
    // initialisation into their scope.
    kodo_size_type stroff = 0;
    // With pstring_offset, a section continues in the string section where the one before it
    // stopped.
    kodo_size_type next_stroff = pstring_offset ? *pstring_offset : 0;
    kodo_size_type skip = 0;
    unsigned char *symend = stabbuf + stabsec->size;
    kodo_size_type *pstridx = secinfo->stridxs;
    for (unsigned char *sym = stabbuf; sym < symend; sym += STABSIZE, ++pstridx) {
      // Already marked as dropped, by an earlier N_BINCL whose group was a repeat.
      if (*pstridx != 0) continue;
      int type = sym[TYPEOFF];
      if (type == 0) {
        // The value of a unit header is the size of its strings, so the sum of the earlier ones is
        // where this unit's strings start.
        stroff = next_stroff;
        next_stroff += kodo_get_32(abfd, sym + VALOFF);
        if (pstring_offset) *pstring_offset = next_stroff;
        if (!first) {
          *pstridx = DROPPED;
          ++skip;
          continue;
        }
        first = false;
      }

      kodo_size_type symstroff = stroff + kodo_get_32(abfd, sym + STRDXOFF);
      // The first test catches a sum that wrapped around.
      if (symstroff < stroff || symstroff >= stabstrsec->size) {
        kodo_error_handler(_("%B(%A+0x%lx): Stabs entry has invalid string index."), abfd, stabsec,
                           static_cast<long>(sym - stabbuf));
        kodo_set_error(kodo_error_bad_value);
        goto out;
      }
      const char *string = reinterpret_cast<const char *>(stabstrbuf) + symstroff;
      kodo_size_type idx = _kodo_stringtab_add(sinfo->strings, string, true, true);
      if (idx == static_cast<kodo_size_type>(-1)) goto out;
      *pstridx = idx;

      if (type != N_BINCL) continue;

      // The checksum of the header's stabs at this nesting level.
      uint64_t sum_chars = 0, num_chars = 0, buf_len = 0;
      // Stabs of nested headers are left out, because each nested N_BINCL is compared on its own
      // when the outer loop reaches it.
      int nest = 0;
      for (unsigned char *incl_sym = sym + STABSIZE; incl_sym < symend; incl_sym += STABSIZE) {
        int incl_type = incl_sym[TYPEOFF];
        if (incl_type == 0) break;
        if (incl_type == N_EXCL) continue;
        if (incl_type == N_EINCL) {
          if (nest == 0) break;
          --nest;
        } else if (incl_type == N_BINCL) {
          ++nest;
        } else if (nest == 0) {
          kodo_size_type off = stroff + kodo_get_32(abfd, incl_sym + STRDXOFF);
          if (off < stroff || off >= stabstrsec->size) {
            kodo_error_handler(_("%B(%A+0x%lx): Stabs entry has invalid string index."), abfd, stabsec,
                               static_cast<long>(incl_sym - stabbuf));
            kodo_set_error(kodo_error_bad_value);
            goto out;
          }
          for (const char *str = reinterpret_cast<const char *>(stabstrbuf) + off; *str; str++) {
            if (num_chars >= buf_len) {
              buf_len += 32 * 1024;
              symb = static_cast<char *>(kodo_realloc_or_free(symb, buf_len));
              if (!symb) goto out;
            }
            symb[num_chars++] = *str;
            // Going through signed char gives the same sum on hosts where plain char is unsigned:
            // byte 0xe9 counts as -23.
            sum_chars += static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(*str)));
            // "(3,12)" and "(5,12)" are both stored as "(,12)", so a header still matches when it
            // has another position in its unit.
            if (*str == '(') {
              // The type's file number does not count.
              while (is_digit(str[1])) ++str;
            }
          }
        }
      }

      auto *incl_entry =
          reinterpret_cast<stab_link_includes_entry *>(kodo_hash_lookup(&sinfo->includes, string, true, true));
      if (!incl_entry) goto out;
      stab_link_includes_totals *t;
      // Sum and length are quick filters; the text comparison rules out different headers that
      // happen to share both.
      for (t = incl_entry->totals; t; t = t->next)
        if (t->sum_chars == sum_chars && t->num_chars == num_chars &&
            (num_chars == 0 || memcmp(t->symb, symb, num_chars) == 0))
          break;

      auto *ne = static_cast<stab_excl_list *>(kodo_alloc(abfd, sizeof(stab_excl_list)));
      if (!ne) goto out;
      ne->offset = static_cast<kodo_size_type>(sym - stabbuf);
      // A kept N_BINCL and the N_EXCL of its repeats get the same value, by which a debugger can
      // pair them.
      ne->val = sum_chars;
      ne->type = N_BINCL;
      ne->next = secinfo->excls;
      secinfo->excls = ne;

      if (!t) {
        t = static_cast<stab_link_includes_totals *>(kodo_hash_allocate(&sinfo->includes, sizeof *t));
        if (!t) goto out;
        t->sum_chars = sum_chars;
        t->num_chars = num_chars;
        t->symb = static_cast<char *>(kodo_malloc(num_chars ? num_chars : 1));
        if (!t->symb) goto out;
        if (num_chars) memcpy(t->symb, symb, num_chars);
        free(symb);
        // Cleared because the exit path frees symb again.
        symb = nullptr;
        // Linked in only when complete, so the final cleanup finds no entry without its text.
        t->next = incl_entry->totals;
        incl_entry->totals = t;
      } else {
        free(symb);
        symb = nullptr;
        // Seen before with the same contents: drop the group.
        ne->type = N_EXCL;
        // Takes the same level as the checksum did. In N_BINCL a, x, N_BINCL b, y, N_EINCL,
        // N_EINCL with a repeated, x and the last N_EINCL go; b's three stabs wait for their own
        // check.
        nest = 0;
        kodo_size_type *incl_pstridx = pstridx + 1;
        for (unsigned char *incl_sym = sym + STABSIZE; incl_sym < symend; incl_sym += STABSIZE, ++incl_pstridx) {
          int incl_type = incl_sym[TYPEOFF];
          if (incl_type == N_EINCL) {
            if (nest == 0) {
              *incl_pstridx = DROPPED;
              ++skip;
              break;
            }
            --nest;
          } else if (incl_type == N_BINCL) {
            ++nest;
          } else if (incl_type == N_EXCL) {
            continue;
          } else if (nest == 0) {
            *incl_pstridx = DROPPED;
            ++skip;
          }
        }
      }
    }

    stabsec->size = (count - skip) * STABSIZE;
    if (stabsec->size == 0) stabsec->flags |= SEC_EXCLUDE | SEC_KEEP;
    // Its strings are now in the merged table, so the input section itself must not reach the
    // output.
    stabstrsec->flags |= SEC_EXCLUDE | SEC_KEEP;
    // Updated after each input, so it is final once the last one has been merged.
    sinfo->stabstr->size = _kodo_stringtab_size(sinfo->strings);

    if (skip != 0) {
      secinfo->cumulative_skips = static_cast<kodo_size_type *>(kodo_alloc2(abfd, count, sizeof(kodo_size_type)));
      if (!secinfo->cumulative_skips) goto out;
      build_skips(secinfo, count);
    }
  }
  ok = true;

out:
  free(symb);
  free(stabbuf);
  free(stabstrbuf);
  return ok;
}

// Drops the stabs of functions and static variables whose symbols are gone, and returns true if
// any went. It needs the data from _kodo_link_section_stabs and must run before the section is
// written. The callback gets input offsets of value fields, in ascending order.
bool _kodo_discard_section_stabs(kodo_file *abfd, kodo_section *stabsec, void *psecinfo,
                                 bool (*reloc_symbol_deleted_p)(kodo_vma, void *), void *cookie) {
  if (stabsec->size == 0 || stabsec->size % STABSIZE != 0) return false;
  if (stabsec->output_section && kodo_is_abs_section(stabsec->output_section)) return false;
  auto *secinfo = static_cast<stab_section_info *>(psecinfo);
  if (!secinfo) return false;

  kodo_size_type rawsize = stabsec->rawsize ? stabsec->rawsize : stabsec->size;
  auto *stabbuf = static_cast<unsigned char *>(kodo_malloc(rawsize));
  if (!stabbuf) return false;
  if (!kodo_get_section_contents(abfd, stabsec, stabbuf, 0, rawsize)) {
    free(stabbuf);
    return false;
  }

  kodo_size_type count = rawsize / STABSIZE;
  kodo_size_type skip = 0;
  // A named N_FUN opens a function and one with string index 0 closes it.
  enum { outside, in_kept, in_deleted } state = outside;
  kodo_size_type *pstridx = secinfo->stridxs;
  unsigned char *symend = stabbuf + rawsize;
  for (unsigned char *sym = stabbuf; sym < symend; sym += STABSIZE, ++pstridx) {
    if (*pstridx == DROPPED) continue;
    int type = sym[TYPEOFF];
    if (type == N_FUN) {
      kodo_vma strx = kodo_get_32(abfd, sym + STRDXOFF);
      // The index is read from the input bytes, not from stridxs, which holds merged indexes.
      if (strx == 0) {
        // The closing stab shares the fate of its function, and one that closes nothing is dropped
        // as well.
        if (state != in_kept) {
          *pstridx = DROPPED;
          ++skip;
        }
        state = outside;
        continue;
      }
      kodo_vma offset = static_cast<kodo_vma>(sym - stabbuf);
      // Control goes on to the test below, so the opening N_FUN of a deleted function is dropped
      // too.
      state = reloc_symbol_deleted_p(offset + VALOFF, cookie) ? in_deleted : in_kept;
    }
    if (state == in_deleted) {
      *pstridx = DROPPED;
      ++skip;
    } else if (state == outside && (type == N_STSYM || type == N_LCSYM)) {
      kodo_vma offset = static_cast<kodo_vma>(sym - stabbuf);
      if (reloc_symbol_deleted_p(offset + VALOFF, cookie)) {
        *pstridx = DROPPED;
        ++skip;
      }
    }
  }
  free(stabbuf);

  // Comes on top of what the merge step already took off.
  stabsec->size -= skip * STABSIZE;
  if (stabsec->size == 0) stabsec->flags |= SEC_EXCLUDE | SEC_KEEP;

  if (skip != 0) {
    if (!secinfo->cumulative_skips) {
      secinfo->cumulative_skips = static_cast<kodo_size_type *>(kodo_alloc2(abfd, count, sizeof(kodo_size_type)));
      if (!secinfo->cumulative_skips) return false;
    }
    // Covers the drops of both steps, as both leave their marks in stridxs.
    build_skips(secinfo, count);
  }
  return skip > 0;
}

// Edits contents in place, which must hold all rawsize input bytes and not just the shortened
// section.
bool _kodo_write_section_stabs(kodo_file *output_bfd, ::stab_info *sinfo, kodo_section *stabsec, void **psecinfo,
                               unsigned char *contents) {
  auto *secinfo = static_cast<stab_section_info *>(*psecinfo);
  if (!secinfo)
    return kodo_set_section_contents(output_bfd, stabsec->output_section, contents,
                                     static_cast<kodo_file_ptr>(stabsec->output_offset), stabsec->size);

  kodo_file *ibfd = stabsec->owner;
  // Must precede the packing below, since these offsets refer to the input layout.
  for (stab_excl_list *e = secinfo->excls; e; e = e->next) {
    KODO_ASSERT(e->offset + STABSIZE <= stabsec->rawsize);
    if (e->offset + STABSIZE > stabsec->rawsize) continue;
    unsigned char *excl_sym = contents + e->offset;
    kodo_put_32(ibfd, e->val, excl_sym + VALOFF);
    excl_sym[TYPEOFF] = static_cast<unsigned char>(e->type);
  }

  unsigned char *tosym = contents;
  unsigned char *symend = contents + stabsec->rawsize;
  kodo_size_type *pstridx = secinfo->stridxs;
  for (unsigned char *sym = contents; sym < symend; sym += STABSIZE, ++pstridx) {
    if (*pstridx == DROPPED) continue;
    // The target is at or before the source, by a multiple of 12 bytes, so no unread stab is
    // overwritten and the two ranges do not overlap.
    if (tosym != sym) memcpy(tosym, sym, STABSIZE);
    kodo_put_32(ibfd, *pstridx, tosym + STRDXOFF);
    if (sym == contents && sym[TYPEOFF] == 0) {
      // The unit header: the whole string table and the stab count. A
      // relocation may have cleared another stab's type: that one is data.
      kodo_put_32(ibfd, _kodo_stringtab_size(sinfo->strings), tosym + VALOFF);
      // The header does not count itself: an output section of 1200 bytes gives 99.
      kodo_put_16(ibfd, stabsec->output_section->size / STABSIZE - 1, tosym + DESCOFF);
    }
    tosym += STABSIZE;
  }
  // What was packed must match the size worked out by the earlier steps.
  KODO_ASSERT(static_cast<kodo_size_type>(tosym - contents) == stabsec->size);
  return kodo_set_section_contents(output_bfd, stabsec->output_section, contents,
                                   static_cast<kodo_file_ptr>(stabsec->output_offset), stabsec->size);
}

// Call it after all stab sections are written. With no merged section, or one left out of the
// output, it has nothing to write.
bool _kodo_write_stab_strings(kodo_file *output_bfd, ::stab_info *sinfo) {
  if (!sinfo->stabstr) return true;
  kodo_section *os = sinfo->stabstr->output_section;
  if (!os || kodo_is_abs_section(os)) return true;
  KODO_ASSERT(sinfo->stabstr->output_offset + _kodo_stringtab_size(sinfo->strings) <= os->size);
  if (kodo_seek(output_bfd, os->filepos + static_cast<kodo_file_ptr>(sinfo->stabstr->output_offset), SEEK_SET) != 0)
    return false;
  if (!_kodo_stringtab_emit(output_bfd, sinfo->strings)) return false;
  _kodo_stringtab_free(sinfo->strings);
  // Cleared so that elf_free_stab_info, called next for the include table, does not free it twice.
  sinfo->strings = nullptr;
  elf_free_stab_info(sinfo);
  return true;
}

// Gives all ones for an offset inside a dropped stab. With 48 input bytes and stabs 1 and 2
// dropped, offset 44 becomes 20.
kodo_vma _kodo_stab_section_offset(kodo_section *stabsec, void *psecinfo, kodo_vma offset) {
  auto *secinfo = static_cast<stab_section_info *>(psecinfo);
  if (!secinfo) return offset;
  // Offsets at or past the end keep their distance from it: in that example 48 becomes 24.
  if (offset >= stabsec->rawsize) return offset - stabsec->rawsize + stabsec->size;
  if (secinfo->cumulative_skips) {
    kodo_size_type i = offset / STABSIZE;
    if (secinfo->stridxs[i] == DROPPED) return ~kodo_vma{0};
    return offset - secinfo->cumulative_skips[i];
  }
  return offset;
}

// Frees the include table (with its heap copies) and the string table.
void elf_free_stab_info(::stab_info *sinfo) {
  // The texts go first, since the entries that point to them live in the table's memory. The flag
  // and the null pointer make a second call harmless.
  if (sinfo->includes_live) {
    for (unsigned i = 0; i < sinfo->includes.size; i++)
      for (kodo_hash_entry *e = sinfo->includes.buckets[i]; e; e = e->next)
        for (auto *t = reinterpret_cast<stab_link_includes_entry *>(e)->totals; t; t = t->next) free(t->symb);
    kodo_hash_table_free(&sinfo->includes);
    sinfo->includes_live = false;
  }
  if (sinfo->strings) {
    _kodo_stringtab_free(sinfo->strings);
    sinfo->strings = nullptr;
  }
}
