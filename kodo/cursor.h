/* A bounded reader over untrusted bytes (object files, archives, debugging
   sections, hex records ...).  Every reader of outside input goes through
   it, so the bounds live here and nowhere else.

   A cursor is a position and an end.  A read that would pass the end reads
   nothing, yields zero (or null) and sets the error flag, which stays set:
   a reader may do a run of reads and test ok () once at the end.  */
#ifndef KODO_CURSOR_H
#define KODO_CURSOR_H

#include <cstddef>
#include <cstdint>
#include <cstring>

/* Decode one LEB128 number from P, never reading at or past END.  *LENGTH
   (when not null) gets the bytes consumed; *COMPLETE (when not null) is
   false when END came before a byte with its top bit clear.  Bits beyond
   the 64th are dropped.  */
inline uint64_t kodo_decode_leb128(const uint8_t *p, const uint8_t *end, bool sign, unsigned int *length,
                                   bool *complete) {
  uint64_t result = 0;
  unsigned int shift = 0;
  unsigned int n = 0;
  uint8_t byte = 0;
  bool done = false;
  while (p + n < end) {
    byte = p[n++];
    if (shift < 64) result |= (uint64_t)(byte & 0x7f) << shift;
    shift += 7;
    if ((byte & 0x80) == 0) {
      done = true;
      break;
    }
  }
  if (sign && n != 0 && shift < 64 && (byte & 0x40) != 0) result |= ~(uint64_t)0 << shift;
  if (length) *length = n;
  if (complete) *complete = done;
  return result;
}

struct kodo_cursor {
  const uint8_t *ptr;
  const uint8_t *end;
  bool error;

  /* A cursor over SIZE bytes at BASE.  */
  static kodo_cursor make(const void *base, size_t size) {
    const uint8_t *p = (const uint8_t *)base;
    return kodo_cursor{p, p + size, false};
  }

  /* The LENGTH bytes at OFFSET of the SIZE bytes at BASE; a failed cursor
     (empty, error set) when they are not all inside.  */
  static kodo_cursor range(const void *base, uint64_t size, uint64_t offset, uint64_t length) {
    const uint8_t *p = (const uint8_t *)base;
    if (offset > size || length > size - offset) return kodo_cursor{p, p, true};
    return kodo_cursor{p + offset, p + offset + length, false};
  }

  size_t left() const { return (size_t)(end - ptr); }
  bool ok() const { return !error; }
  bool at_end() const { return ptr >= end; }

  /* True when N more bytes are there; otherwise sets the error.  */
  bool need(uint64_t n) {
    if (error || n > left()) {
      error = true;
      return false;
    }
    return true;
  }

  void skip(uint64_t n) {
    if (need(n)) ptr += n;
  }

  /* The next N bytes, advancing past them; null when they are not there.  */
  const uint8_t *bytes(uint64_t n) {
    if (!need(n)) return nullptr;
    const uint8_t *p = ptr;
    ptr += n;
    return p;
  }

  /* Copy N bytes out; zeros when they are not there.  */
  void copy(void *dest, uint64_t n) {
    const uint8_t *p = bytes(n);
    if (p)
      memcpy(dest, p, n);
    else
      memset(dest, 0, n);
  }

  uint8_t get8() {
    const uint8_t *p = bytes(1);
    return p ? p[0] : 0;
  }

  /* An unsigned number of WIDTH bytes (1 to 8) in the given byte order.  */
  uint64_t get(unsigned int width, bool big) {
    const uint8_t *p = bytes(width);
    if (!p) return 0;
    uint64_t v = 0;
    if (big)
      for (unsigned int i = 0; i < width; i++) v = (v << 8) | p[i];
    else
      for (unsigned int i = width; i-- > 0;) v = (v << 8) | p[i];
    return v;
  }

  uint16_t getb16() { return (uint16_t)get(2, true); }
  uint32_t getb32() { return (uint32_t)get(4, true); }
  uint64_t getb64() { return get(8, true); }
  uint16_t getl16() { return (uint16_t)get(2, false); }
  uint32_t getl32() { return (uint32_t)get(4, false); }
  uint64_t getl64() { return get(8, false); }
  uint16_t get16(bool big) { return (uint16_t)get(2, big); }
  uint32_t get32(bool big) { return (uint32_t)get(4, big); }
  uint64_t get64(bool big) { return get(8, big); }

  /* LEB128 numbers; one that runs into the end sets the error.  */
  uint64_t uleb128() { return leb128(false); }
  int64_t sleb128() { return (int64_t)leb128(true); }

  /* A NUL-terminated string, advancing past its NUL; null (and the error
     set) when no NUL comes before the end.  */
  const char *cstring() {
    if (error) return nullptr;
    const void *nul = memchr(ptr, 0, left());
    if (!nul) {
      error = true;
      return nullptr;
    }
    const char *s = (const char *)ptr;
    ptr = (const uint8_t *)nul + 1;
    return s;
  }

  /* The next N bytes as a cursor of their own, advancing past them.  */
  kodo_cursor sub(uint64_t n) {
    const uint8_t *p = bytes(n);
    if (!p) return kodo_cursor{ptr, ptr, true};
    return kodo_cursor{p, p + n, false};
  }

private:
  uint64_t leb128(bool sign) {
    if (error) return 0;
    unsigned int n;
    bool complete;
    uint64_t v = kodo_decode_leb128(ptr, end, sign, &n, &complete);
    ptr += n;
    if (!complete) {
      error = true;
      return 0;
    }
    return v;
  }
};

/* The NUL-terminated string at OFFSET of a string table of SIZE bytes, or
   null when the offset is outside the table or the string runs off its
   end.  */
inline const char *kodo_string_at(const char *table, uint64_t size, uint64_t offset) {
  if (table == nullptr || offset >= size) return nullptr;
  if (memchr(table + offset, 0, size - offset) == nullptr) return nullptr;
  return table + offset;
}

#endif /* KODO_CURSOR_H */
