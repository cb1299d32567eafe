/* Pieces every target vector is built from: the failing stubs, byte-order
   accessors, LEB128 readers, checked heap allocation and the generic
   section-contents readers and writers.  */

#include "kodo/libkodo.h"
#include "kodo/cursor.h"

#include <bit>
#include <cstdlib>
#include <cstring>

// Supplies default behaviour that target vectors can plug in, plus the low-level helpers beneath
// it. The stubs either fail with an error set or report that there is nothing to do. The
// byte-order accessors all go through four helpers, get_big, get_little, put_big and put_little,
// which use a single load or store for 2, 4 and 8 bytes and a byte loop for other widths. The
// allocators build on kodo_malloc and kodo_realloc and record no_memory when they fail, so callers
// need only test for null.
char *_kodo_nocore_core_file_failing_command(kodo_file *) {
  kodo_set_error(kodo_error_invalid_operation);
  return nullptr;
}

int _kodo_nocore_core_file_failing_signal(kodo_file *) {
  kodo_set_error(kodo_error_invalid_operation);
  return 0;
}

bool _kodo_nocore_core_file_matches_executable_p(kodo_file *, kodo_file *) {
  kodo_set_error(kodo_error_invalid_operation);
  return false;
}

// Fails with wrong_format rather than the invalid_operation of the stubs above, so the caller sees
// a file that was not recognised, not a forbidden call.
const kodo_target *_kodo_dummy_target(kodo_file *) {
  kodo_set_error(kodo_error_wrong_format);
  return nullptr;
}

// Room for one pointer is still needed with no relocations, because
// _kodo_norelocs_canonicalize_reloc stores a terminating null in the caller's array.
long _kodo_norelocs_get_reloc_upper_bound(kodo_file *, kodo_section *) { return sizeof(kodo_reloc *); }

long _kodo_norelocs_canonicalize_reloc(kodo_file *, kodo_section *, kodo_reloc **relocs, kodo_symbol **) {
  *relocs = nullptr;
  return 0;
}

// Reports that no line was found and leaves the error state alone.
bool _kodo_generic_find_line(kodo_file *, kodo_symbol **, kodo_symbol *, const char **, unsigned int *) {
  return false;
}

bool _kodo_generic_init_private_section_data(kodo_file *, kodo_section *, kodo_file *, kodo_section *,
                                             kodo_link_info *) {
  return true;
}

// The prefix depends on whether the target puts an underscore before its symbols: "L5" is local
// with the underscore and ".L5" without it. Only the first character is compared, so an empty name
// is never local.
bool kodo_generic_is_local_label_name(kodo_file *file, const char *name) {
  char locals_prefix = file->target->leading_char == '_' ? 'L' : '.';
  return name[0] == locals_prefix;
}

bool _kodo_generic_get_section_contents_in_window(kodo_file *, kodo_section *, kodo_window *, kodo_file_ptr,
                                                  kodo_size_type) {
  KODO_ABORT("_kodo_generic_get_section_contents_in_window");
}

bool _kodo_generic_get_section_contents(kodo_file *file, kodo_section *section, void *location, kodo_file_ptr offset,
                                        kodo_size_type count) {
  // An empty request succeeds before the range check, whatever the offset.
  if (count == 0) return true;
  // A nonzero rawsize takes precedence over size as the extent that may be read.
  kodo_size_type limit = section->rawsize ? section->rawsize : section->size;
  kodo_size_type off = (kodo_size_type)offset;
  // The sum is tested for wrapping before it is compared with the limit. With offset 16 and a
  // count of 2^64 - 8 it wraps to 8, which would otherwise pass as in range. A read ending exactly
  // at the limit is allowed.
  if (offset < 0 || off + count < count || off + count > limit) {
    kodo_set_error(kodo_error_invalid_operation);
    return false;
  }
  if (kodo_seek(file, section->filepos + offset, SEEK_SET) != 0) return false;
  // A short read counts as failure, though part of the buffer may already have been filled.
  return kodo_bread(location, count, file) == count;
}

// The offset is relative to the section's position in the file. A failed seek or a short write
// returns false, and a count of 0 succeeds without moving the file position.
bool _kodo_generic_set_section_contents(kodo_file *file, kodo_section *section, const void *location,
                                        kodo_file_ptr offset, kodo_size_type count) {
  if (count == 0) return true;
  if (kodo_seek(file, section->filepos + offset, SEEK_SET) != 0 || kodo_bwrite(location, count, file) != count)
    return false;
  return true;
}

/* Byte-order accessors.  */

/* The host's value of n bytes at p, n being 2, 4 or 8; the compiler makes
   one load of it.  */
static inline uint64_t load_host(const void *p, unsigned int n) {
  // memcpy is used because p may have any alignment, which a load through a cast pointer would not
  // allow. Widths other than 2 and 4 fall to the 8-byte case, so callers must check whole_word
  // first.
  switch (n) {
    case 2: {
      uint16_t v;
      memcpy(&v, p, 2);
      return v;
    }
    case 4: {
      uint32_t v;
      memcpy(&v, p, 4);
      return v;
    }
    default: {
      uint64_t v;
      memcpy(&v, p, 8);
      return v;
    }
  }
}

// Keeps the low n bytes of v: storing 0x12345678 with n of 2 writes 0x5678 in host order. As with
// load_host, n must have passed whole_word.
static inline void store_host(uint64_t v, void *p, unsigned int n) {
  switch (n) {
    case 2: {
      uint16_t w = (uint16_t)v;
      memcpy(p, &w, 2);
    } break;
    case 4: {
      uint32_t w = (uint32_t)v;
      memcpy(p, &w, 4);
    } break;
    default: memcpy(p, &v, 8); break;
  }
}

/* The n bytes' value swapped end for end.  */
static inline uint64_t swap_bytes(uint64_t v, unsigned int n) {
  // The cast drops the bits above the width before swapping, so 0xAB1234 with n of 2 becomes
  // 0x3412.
  switch (n) {
    case 2: return __builtin_bswap16((uint16_t)v);
    case 4: return __builtin_bswap32((uint32_t)v);
    default: return __builtin_bswap64(v);
  }
}

// Guards the word-sized helpers above; any other width, such as 1 or 3, must take the byte loops.
static inline bool whole_word(unsigned int n) { return n == 2 || n == 4 || n == 8; }

static inline kodo_vma get_big(const void *p, unsigned int n) {
  if (whole_word(n)) {
    uint64_t v = load_host(p, n);
    return std::endian::native == std::endian::big ? v : swap_bytes(v, n);
  }
  const uint8_t *a = (const uint8_t *)p;
  kodo_vma v = 0;
  // The first byte ends up most significant: 12 34 56 (hex) reads as 0x123456.
  for (unsigned int i = 0; i < n; i++) v = (v << 8) | a[i];
  return v;
}

static inline kodo_vma get_little(const void *p, unsigned int n) {
  if (whole_word(n)) {
    uint64_t v = load_host(p, n);
    return std::endian::native == std::endian::little ? v : swap_bytes(v, n);
  }
  const uint8_t *a = (const uint8_t *)p;
  kodo_vma v = 0;
  // Runs from the last byte down to the first, so 12 34 56 (hex) reads as 0x563412. Testing before
  // decrementing lets the unsigned index stop at 0 and skips the loop when n is 0.
  for (unsigned int i = n; i-- > 0;) v = (v << 8) | a[i];
  return v;
}

static inline void put_big(kodo_vma v, void *p, unsigned int n) {
  if (whole_word(n)) {
    store_host(std::endian::native == std::endian::big ? v : swap_bytes(v, n), p, n);
    return;
  }
  uint8_t *a = (uint8_t *)p;
  // Fills from the end, since the low byte of v belongs last. Bits that do not fit in n bytes are
  // dropped.
  for (unsigned int i = n; i-- > 0;) {
    a[i] = (uint8_t)v;
    v >>= 8;
  }
}

static inline void put_little(kodo_vma v, void *p, unsigned int n) {
  if (whole_word(n)) {
    store_host(std::endian::native == std::endian::little ? v : swap_bytes(v, n), p, n);
    return;
  }
  uint8_t *a = (uint8_t *)p;
  for (unsigned int i = 0; i < n; i++) {
    a[i] = (uint8_t)v;
    v >>= 8;
  }
}

kodo_vma kodo_getb64(const void *p) { return get_big(p, 8); }
kodo_vma kodo_getl64(const void *p) { return get_little(p, 8); }
kodo_signed_vma kodo_getb_signed_64(const void *p) { return (kodo_signed_vma)get_big(p, 8); }
kodo_signed_vma kodo_getl_signed_64(const void *p) { return (kodo_signed_vma)get_little(p, 8); }
kodo_vma kodo_getb32(const void *p) { return get_big(p, 4); }
kodo_vma kodo_getl32(const void *p) { return get_little(p, 4); }
// Narrowing to int32_t before widening is what carries the sign: bytes ff ff ff fe give -2, where
// the unsigned reader gives 4294967294. The 16-bit signed readers work the same way.
kodo_signed_vma kodo_getb_signed_32(const void *p) { return (int32_t)(uint32_t)get_big(p, 4); }
kodo_signed_vma kodo_getl_signed_32(const void *p) { return (int32_t)(uint32_t)get_little(p, 4); }
kodo_vma kodo_getb16(const void *p) { return get_big(p, 2); }
kodo_vma kodo_getl16(const void *p) { return get_little(p, 2); }
kodo_signed_vma kodo_getb_signed_16(const void *p) { return (int16_t)(uint16_t)get_big(p, 2); }
kodo_signed_vma kodo_getl_signed_16(const void *p) { return (int16_t)(uint16_t)get_little(p, 2); }
void kodo_putb64(kodo_vma v, void *p) { put_big(v, p, 8); }
void kodo_putl64(kodo_vma v, void *p) { put_little(v, p, 8); }
void kodo_putb32(kodo_vma v, void *p) { put_big(v, p, 4); }
void kodo_putl32(kodo_vma v, void *p) { put_little(v, p, 4); }
void kodo_putb16(kodo_vma v, void *p) { put_big(v, p, 2); }
void kodo_putl16(kodo_vma v, void *p) { put_little(v, p, 2); }

// Accepts whole bytes from 0 to 64 bits and aborts on anything else, such as 12. A width of 24
// goes through the byte loop, and 0 reads nothing and returns 0.
uint64_t kodo_get_bits(const void *address, int bits, bool big) {
  if (bits % 8 != 0 || bits < 0 || bits > 64) KODO_ABORT("kodo_get_bits");
  return big ? get_big(address, bits / 8) : get_little(address, bits / 8);
}

void kodo_put_bits(uint64_t value, void *address, int bits, bool big) {
  if (bits % 8 != 0 || bits < 0 || bits > 64) KODO_ABORT("kodo_put_bits");
  if (big)
    put_big(value, address, bits / 8);
  else
    put_little(value, address, bits / 8);
}

// Rounds down: 8 and 9 both give 3. Zero and one both give 0, so the result alone does not tell
// them apart.
unsigned int kodo_log2(kodo_vma x) {
  unsigned int result = 0;
  while (x > 1) {
    x >>= 1;
    result++;
  }
  return result;
}

// This reader and the signed one share a decoder and differ only in the flag that asks for sign
// extension.
kodo_vma read_unsigned_leb128(kodo_file *, const uint8_t *buffer, const uint8_t *end, unsigned int *length) {
  return kodo_decode_leb128(buffer, end, false, length, nullptr);
}

kodo_signed_vma read_signed_leb128(kodo_file *, const uint8_t *buffer, const uint8_t *end, unsigned int *length) {
  return (kodo_signed_vma)kodo_decode_leb128(buffer, end, true, length, nullptr);
}

// An unknown byte order on either side is compatible with anything, so only a definite difference
// is reported and refused.
bool _kodo_generic_verify_endian_match(kodo_file *in, kodo_file *out) {
  kodo_endian a = in->target->data_order;
  kodo_endian b = out->target->data_order;
  if (a == b || a == kodo_endian_unknown || b == kodo_endian_unknown) return true;
  if (a == kodo_endian_big)
    kodo_error_handler(_("%B: compiled for a big endian system and target "
                         "is little endian"),
                       in);
  else
    kodo_error_handler(_("%B: compiled for a little endian system and "
                         "target is big endian"),
                       in);
  kodo_set_error(kodo_error_wrong_format);
  return false;
}

/* Heap allocation.  */

/* Whether COUNT * SIZE does not fit 64 bits, the cheap test first; the
   allocators then fail with no_memory.  */
bool _kodo_alloc_overflows(kodo_size_type count, kodo_size_type size) {
  // When both factors are below 2^32 the product is below 2^64, so the division is skipped.
  // Testing size against 0 guards that division. With a size of 16 the largest accepted count is
  // 2^60 - 1.
  const kodo_size_type half = (kodo_size_type)1 << 32;
  if ((count >= half || size >= half) && size != 0 && count > ~(kodo_size_type)0 / size) {
    kodo_set_error(kodo_error_no_memory);
    return true;
  }
  return false;
}

void *kodo_malloc(kodo_size_type size) {
  void *p = malloc((size_t)size);
  // malloc may return null for a size of 0, which is not treated as an error here.
  if (p == nullptr && size != 0) kodo_set_error(kodo_error_no_memory);
  return p;
}

void *kodo_malloc2(kodo_size_type count, kodo_size_type size) {
  if (_kodo_alloc_overflows(count, size)) return nullptr;
  return kodo_malloc(count * size);
}

void *kodo_zmalloc(kodo_size_type size) {
  void *p = kodo_malloc(size);
  if (p != nullptr && size != 0) memset(p, 0, (size_t)size);
  return p;
}

void *kodo_zmalloc2(kodo_size_type count, kodo_size_type size) {
  if (_kodo_alloc_overflows(count, size)) return nullptr;
  return kodo_zmalloc(count * size);
}

// A null block makes this a plain allocation. When growing fails, the old block is still valid and
// still belongs to the caller.
void *kodo_realloc(void *block, kodo_size_type size) {
  void *p = block ? realloc(block, (size_t)size) : malloc((size_t)size);
  if (p == nullptr && size != 0) kodo_set_error(kodo_error_no_memory);
  return p;
}

void *kodo_realloc2(void *block, kodo_size_type count, kodo_size_type size) {
  // An overflowing product returns before the block is touched, so the caller keeps it.
  if (_kodo_alloc_overflows(count, size)) return nullptr;
  return kodo_realloc(block, count * size);
}

void *kodo_realloc_or_free(void *block, kodo_size_type size) {
  void *p = kodo_realloc(block, size);
  // Freeing the old block on failure lets a caller overwrite its only pointer with the result
  // without leaking. Size 0 is left out because realloc may already have released the block, and a
  // second free would corrupt the heap.
  if (p == nullptr && size != 0) free(block);
  return p;
}
