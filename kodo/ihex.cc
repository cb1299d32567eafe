/* Intel hex: records of up to 255 bytes at 16-bit offsets, with records
   that set a segment or linear base and the start address.  */

#include "kodo/simple.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kodo/cursor.h"

// Turns Intel hex text into sections and back. Recognition decodes the first record header, then
// scans the records once, verifying checksums and joining runs of data into sections. Section
// contents are decoded later, on first request, and kept with the section. For output, contents
// gather as blocks under format_data, and records are written only when the whole object is. Both
// directions rest on one rule: a data address is segment base plus linear base plus the record's
// 16-bit offset.
enum : unsigned int {
  IHEX_DATA = 0,
  IHEX_END = 1,
  IHEX_EXTENDED_SEGMENT = 2,
  IHEX_START_SEGMENT = 3,
  IHEX_EXTENDED_LINEAR = 4,
  IHEX_START_LINEAR = 5,
};

/* Bytes per data record when writing.  */
constexpr unsigned int IHEX_CHUNK = 16;

// Hangs from file->format_data. ihex_set_section_contents adds to the blocks and
// ihex_write_object_contents walks them, so ihex_mkobject must have run before either.
struct ihex_data {
  simple_blocks blocks;
};

static void ihex_init(void) {
  static bool inited = false;
  if (!inited) {
    inited = true;
    hex_init();
  }
}

// Zeroed memory gives an empty block list. This serves both as set_format for new objects and as a
// step of recognition.
static bool ihex_mkobject(kodo_file *file) {
  auto *tdata = (ihex_data *)kodo_zalloc(file, sizeof(ihex_data));
  if (tdata == nullptr) return false;
  file->format_data = tdata;
  return true;
}

static void ihex_bad_byte(kodo_file *file, unsigned int lineno, int c) {
  simple_bad_byte(file, lineno, c, _("%B:%d: unexpected character `%s' in Intel Hex file"));
}

/* One record after its ":".  */
struct ihex_record {
  unsigned int len;
  unsigned int addr;
  unsigned int type;
  std::vector<uint8_t> digits;
  // Holds len + 1 bytes: the checksum is decoded along with the data and sits at data[len], so
  // users must stop at len.
  std::vector<uint8_t> data;
  unsigned int chksum;
};

/* Reads and checks the record whose ":" has just been read: every
   character a hex digit, the checksum right.  */
static bool ihex_read_record(simple_input *in, unsigned int lineno, ihex_record *rec, bool check) {
  kodo_file *file = in->file;
  uint8_t hdr[8];
  uint8_t h[4];
  size_t bad;
  if (simple_read(in, hdr, 8) != 8) {
    ihex_bad_byte(file, lineno, -1);
    return false;
  }
  // The digits pair up as length, address high byte, address low byte and type: 10010000 gives len
  // 16, addr 0x0100 and type 0.
  if (!simple_decode_hex(hdr, 4, h, &bad)) {
    ihex_bad_byte(file, lineno, hdr[bad]);
    return false;
  }
  rec->len = h[0];
  rec->addr = ((unsigned int)h[1] << 8) | h[2];
  rec->type = h[3];
  rec->digits.resize(2 * rec->len + 2);
  if (simple_read(in, rec->digits.data(), rec->digits.size()) != rec->digits.size()) {
    ihex_bad_byte(file, lineno, -1);
    return false;
  }
  rec->data.resize(rec->len + 1);
  if (!simple_decode_hex(rec->digits.data(), rec->len + 1, rec->data.data(), &bad)) {
    ihex_bad_byte(file, lineno, rec->digits[bad]);
    return false;
  }
  rec->chksum = rec->data[rec->len];
  // ihex_read_section passes false, because ihex_scan has already verified the same records.
  if (!check) return true;
  unsigned int sum = h[0] + h[1] + h[2] + h[3];
  for (unsigned int i = 0; i < rec->len; i++) sum += rec->data[i];
  // The checksum is the two's complement of the sum's low byte. The end record 00000001 sums to 1
  // and needs 0xff; the outer mask turns 0x100 into 0 when that low byte is 0.
  unsigned int expected = (0x100 - (sum & 0xff)) & 0xff;
  if (expected != rec->chksum) {
    kodo_error_handler(_("%B:%u: bad checksum in Intel Hex file "
                         "(expected %u, found %u)"),
                       file, lineno, expected, rec->chksum);
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  return true;
}

static void ihex_bad_length(kodo_file *file, unsigned int lineno, const char *message) {
  kodo_error_handler(message, file, lineno);
  kodo_set_error(kodo_error_bad_value);
}

static bool ihex_scan(kodo_file *file) {
  simple_input in;
  if (!simple_input_start(&in, file, 0)) return false;
  file->start_address = 0;
  unsigned int lineno = 1;
  kodo_vma segbase = 0, extbase = 0;
  kodo_section *sec = nullptr;
  ihex_record rec;

  for (;;) {
    // Taken before the ":" is read, because ihex_read_section starts at a section's file position
    // and expects to find the ":" there.
    kodo_file_ptr pos = simple_tell(&in);
    int c = simple_getc(&in);
    if (c < 0) break;
    if (c == '\r') continue;
    if (c == '\n') {
      ++lineno;
      continue;
    }
    if (c != ':') {
      ihex_bad_byte(file, lineno, c);
      return false;
    }
    if (!ihex_read_record(&in, lineno, &rec, true)) return false;
    kodo_cursor data = kodo_cursor::make(rec.data.data(), rec.len);
    switch (rec.type) {
      case IHEX_DATA: {
        kodo_vma at = segbase + extbase + rec.addr;
        // A record may end exactly at 4 GiB: 16 bytes at 0xfffffff0 reach 0x100000000 and pass,
        // while 17 bytes fail.
        if (at + rec.len > (kodo_vma)1 << 32) {
          kodo_error_handler(_("%B:%u: data wraps past the end of the "
                               "address space in Intel Hex file"),
                             file, lineno);
          kodo_set_error(kodo_error_bad_value);
          return false;
        }
        if (!simple_data_run(file, &sec, at, rec.len, pos, false)) return false;
        break;
      }

      case IHEX_END:
        if (file->start_address == 0) file->start_address = rec.addr;
        return true;

      case IHEX_EXTENDED_SEGMENT:
        if (rec.len != 2) {
          ihex_bad_length(file, lineno,
                          _("%B:%u: bad extended address record length "
                            "in Intel Hex file"));
          return false;
        }
        // The value counts units of 16 bytes, so 0x1000 makes a base of 0x10000. extbase stays as
        // it was and the two add up, which is why the writer sends a zero record for a base it
        // abandons.
        segbase = data.getb16() << 4;
        // With no current section, data after this record is not joined to the run before it.
        // ihex_read_section fails on any record but data, so a section must not span one of these.
        sec = nullptr;
        break;

      case IHEX_START_SEGMENT:
        if (rec.len != 4) {
          ihex_bad_length(file, lineno,
                          _("%B:%u: bad extended start address length "
                            "in Intel Hex file"));
          return false;
        }
        {
          kodo_vma cs = data.getb16();
          kodo_vma ip = data.getb16();
          file->start_address += (cs << 4) + ip;
        }
        sec = nullptr;
        break;

      case IHEX_EXTENDED_LINEAR:
        if (rec.len != 2) {
          ihex_bad_length(file, lineno,
                          _("%B:%u: bad extended linear address record "
                            "length in Intel Hex file"));
          return false;
        }
        extbase = (kodo_vma)data.getb16() << 16;
        sec = nullptr;
        break;

      case IHEX_START_LINEAR:
        // Four bytes replace the start address outright; two bytes are taken as an upper half and
        // added to what is there.
        if (rec.len == 4)
          file->start_address = data.getb32();
        else if (rec.len == 2)
          file->start_address += (kodo_vma)data.getb16() << 16;
        else {
          ihex_bad_length(file, lineno,
                          _("%B:%u: bad extended linear start address "
                            "length in Intel Hex file"));
          return false;
        }
        sec = nullptr;
        break;

      default:
        kodo_error_handler(_("%B:%u: unrecognized ihex type %u in Intel Hex "
                             "file"),
                           file, lineno, rec.type);
        kodo_set_error(kodo_error_bad_value);
        return false;
    }
  }
  /* The end of the file ends the scan; a read error fails it.  */
  return kodo_get_error() != kodo_error_system_call;
}

// The ":" and eight header digits are tested before the file object is changed. Only then is its
// state saved, and a failed scan restores it, so a rejected file does not keep what the scan set
// up.
static const kodo_target *ihex_object_p(kodo_file *file) {
  ihex_init();
  uint8_t b[9];
  if (kodo_seek(file, 0, SEEK_SET) != 0) return nullptr;
  if (kodo_bread(b, 9, file) != 9) {
    // Fewer than nine characters cannot hold a record, so truncation becomes wrong_format; other
    // read errors pass through unchanged.
    if (kodo_get_error() != kodo_error_file_truncated) return nullptr;
    kodo_set_error(kodo_error_wrong_format);
    return nullptr;
  }
  uint8_t h[4];
  size_t bad;
  if (b[0] != ':' || !simple_decode_hex(b + 1, 4, h, &bad) || h[3] > 5) {
    kodo_set_error(kodo_error_wrong_format);
    return nullptr;
  }

  kodo_preserve preserve;
  if (!kodo_preserve_save(file, &preserve)) return nullptr;
  preserve.marker = kodo_alloc(file, 1);
  if (preserve.marker == nullptr || !ihex_mkobject(file) || !ihex_scan(file)) {
    kodo_preserve_restore(file, &preserve);
    return nullptr;
  }
  kodo_preserve_finish(file, &preserve);
  return file->target;
}

/* Decodes a whole section from the records at its file position.  */
static bool ihex_read_section(kodo_file *file, kodo_section *section, uint8_t *contents) {
  simple_input in;
  if (!simple_input_start(&in, file, section->filepos)) return false;
  kodo_size_type sofar = 0;
  ihex_record rec;
  // The section's size ends the loop, not a mark in the text: record data is laid back to back
  // until the section is full.
  while (sofar < section->size) {
    int c = simple_getc(&in);
    if (c == '\r' || c == '\n') continue;
    if (c < 0) {
      kodo_error_handler(_("%B: bad section length in ihex_read_section"), file);
      kodo_set_error(kodo_error_bad_value);
      return false;
    }
    KODO_ASSERT(c == ':');
    if (!ihex_read_record(&in, 1, &rec, false)) return false;
    if (rec.type != IHEX_DATA) {
      kodo_error_handler(_("%B: internal error in ihex_read_section"), file);
      kodo_set_error(kodo_error_bad_value);
      return false;
    }
    kodo_size_type n = rec.len;
    if (n > section->size - sofar) n = section->size - sofar;
    memcpy(contents + sofar, rec.data.data(), n);
    sofar += n;
  }
  return true;
}

// The first request decodes the whole section into a buffer, and later ones copy from it. OFFSET
// and COUNT must lie within the section, as the copy takes them as given.
static bool ihex_get_section_contents(kodo_file *file, kodo_section *section, void *location, kodo_file_ptr offset,
                                      kodo_size_type count) {
  if (section->format_data == nullptr) {
    auto *contents = (uint8_t *)kodo_alloc(file, section->size);
    if (contents == nullptr) return false;
    if (!ihex_read_section(file, section, contents)) return false;
    // Attached only after decoding succeeds, so a failed read leaves no half-filled buffer for the
    // next request to use.
    section->format_data = contents;
  }
  memcpy(location, (uint8_t *)section->format_data + offset, count);
  return true;
}

static bool ihex_set_section_contents(kodo_file *file, kodo_section *section, const void *location,
                                      kodo_file_ptr offset, kodo_size_type count) {
  // A section that is not both allocated and loaded has no place in the output, so its contents
  // are dropped and success is returned.
  if (count == 0 || (section->flags & SEC_ALLOC) == 0 || (section->flags & SEC_LOAD) == 0) return true;
  auto *tdata = (ihex_data *)file->format_data;
  return simple_store_block(file, &tdata->blocks, section->lma + offset, location, count);
}

// COUNT may be at most 255, the limit of the length byte and of the buffer: 9 characters of ":"
// and header, 510 of data, 2 of checksum and 2 of line end. DATA may be null when COUNT is 0.
static bool ihex_write_record(kodo_file *file, unsigned int count, unsigned int addr, unsigned int type,
                              const uint8_t *data) {
  char buf[9 + 255 * 2 + 4];
  char *p = buf;
  *p++ = ':';
  p = simple_put_hex2(p, count);
  p = simple_put_hex2(p, (addr >> 8) & 0xff);
  p = simple_put_hex2(p, addr & 0xff);
  p = simple_put_hex2(p, type);
  // addr needs no masking because only the sum's low byte is used: 0x1234 + 0x12 = 0x1246, and
  // 0x46 is 0x34 + 0x12.
  unsigned int sum = count + addr + (addr >> 8) + type;
  for (unsigned int i = 0; i < count; i++) {
    p = simple_put_hex2(p, data[i]);
    sum += data[i];
  }
  p = simple_put_hex2(p, (0x100 - (sum & 0xff)) & 0xff);
  *p++ = '\r';
  *p++ = '\n';
  size_t len = (size_t)(p - buf);
  return kodo_bwrite(buf, len, file) == len;
}

// Emits the blocks in list order, then a nonzero start address, then the end record. At most one
// base is nonzero at a time: addresses up to 0xfffff use the segment base, higher ones the linear
// base.
static bool ihex_write_object_contents(kodo_file *file) {
  auto *tdata = (ihex_data *)file->format_data;
  if (!_kodo_start_fits_or_report(file, 32)) return false;
  kodo_vma segbase = 0, extbase = 0;
  uint8_t addr[4];

  for (simple_block *p = tdata->blocks.head; p != nullptr; p = p->next) {
    kodo_vma where = p->where;
    const uint8_t *data = p->data;
    kodo_size_type count = p->size;
    while (count > 0) {
      kodo_size_type now = count < IHEX_CHUNK ? count : IHEX_CHUNK;
      // A block below the current base (blocks at addresses that go back,
      // as overlapping sections of an object give) takes a new base too.
      if (where < segbase + extbase || where > segbase + extbase + 0xffff) {
        if (where <= 0xfffff) {
          if (extbase != 0) {
            addr[0] = 0;
            addr[1] = 0;
            if (!ihex_write_record(file, 2, 0, IHEX_EXTENDED_LINEAR, addr)) return false;
            extbase = 0;
          }
          // For 0x12345 the base is 0x10000, sent as bytes 10 00, which the reader shifts left by
          // 4; the data record then carries 0x2345.
          segbase = where & 0xf0000;
          addr[0] = (uint8_t)((segbase >> 12) & 0xff);
          addr[1] = 0;
          if (!ihex_write_record(file, 2, 0, IHEX_EXTENDED_SEGMENT, addr)) return false;
        } else {
          if (segbase != 0) {
            addr[0] = 0;
            addr[1] = 0;
            if (!ihex_write_record(file, 2, 0, IHEX_EXTENDED_SEGMENT, addr)) return false;
            segbase = 0;
          }
          // Also catches a block that runs past 4 GiB, because where advances with each record and
          // leaves the last window at 0x100000000.
          if (where > 0xffffffff) {
            char buf[20];
            snprintf(buf, sizeof buf, "%016" PRIx64, (uint64_t)where);
            kodo_error_handler(_("%B: address 0x%s out of range for "
                                 "Intel Hex file"),
                               file, buf);
            kodo_set_error(kodo_error_bad_value);
            return false;
          }
          extbase = where & 0xffff0000;
          addr[0] = (uint8_t)((extbase >> 24) & 0xff);
          addr[1] = (uint8_t)((extbase >> 16) & 0xff);
          if (!ihex_write_record(file, 2, 0, IHEX_EXTENDED_LINEAR, addr)) return false;
        }
      }
      kodo_vma rec_addr = where - (segbase + extbase);
      // A record must not cross the end of its 64K window. At rec_addr 0xfff8 with 16 bytes to go,
      // 8 are written now and the next turn sends a new base for the rest.
      if (rec_addr + now > 0x10000) now = 0x10000 - rec_addr;
      if (!ihex_write_record(file, (unsigned int)now, (unsigned int)rec_addr, IHEX_DATA, data)) return false;
      where += now;
      data += now;
      count -= now;
    }
  }

  kodo_vma start = file->start_address;
  if (start != 0) {
    if (start <= 0xfffff) {
      uint8_t startbuf[4];
      // 0x12345 becomes 10 00 23 45, segment 0x1000 and offset 0x2345, which ihex_scan adds
      // together again.
      startbuf[0] = (uint8_t)(((start & 0xf0000) >> 12) & 0xff);
      startbuf[1] = 0;
      startbuf[2] = (uint8_t)((start >> 8) & 0xff);
      startbuf[3] = (uint8_t)(start & 0xff);
      if (!ihex_write_record(file, 4, 0, IHEX_START_SEGMENT, startbuf)) return false;
    } else {
      uint8_t startbuf[4];
      kodo_putb32(start, startbuf);
      if (!ihex_write_record(file, 4, 0, IHEX_START_LINEAR, startbuf)) return false;
    }
  }
  return ihex_write_record(file, 0, 0, IHEX_END, nullptr);
}

static bool ihex_set_arch_mach(kodo_file *file, kodo_architecture arch, unsigned long mach) {
  // Hex records carry no architecture, so an unknown one is accepted with the default description
  // and skips the general routine.
  if (arch == kodo_arch_unknown) {
    kodo_set_arch_info(file, &kodo_default_arch_struct);
    return true;
  }
  return kodo_default_set_arch_mach(file, arch, mach);
}

static int ihex_sizeof_headers(kodo_file *, kodo_link_info *) { return 0; }

// Entries not assigned here keep the pattern's values. The symbol entries get stock functions, as
// neither scanning nor writing handles symbols.
static constexpr kodo_target ihex_target() {
  kodo_target t = kodo_simple_target_pattern();
  t.name = "ihex";
  t.family = kodo_family_ihex;
  t.file_flag_mask = 0;
  t.section_flag_mask = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS;
  t.check_format[kodo_object] = ihex_object_p;
  t.set_format[kodo_object] = ihex_mkobject;
  t.write_contents[kodo_object] = ihex_write_object_contents;
  t.get_section_contents = ihex_get_section_contents;
  t.get_symtab_upper_bound = kodo_0l;
  t.canonicalize_symtab = kodo_0l;
  t.print_symbol = kodo_void;
  t.get_symbol_info = kodo_void;
  t.is_local_label_name = kodo_false;
  t.read_minisymbols = _kodo_n1;
  t.minisymbol_to_symbol = kodo_nullvoidptr<kodo_symbol, kodo_file *, bool, const void *, kodo_symbol *>;
  t.set_arch_mach = ihex_set_arch_mach;
  t.set_section_contents = ihex_set_section_contents;
  t.sizeof_headers = ihex_sizeof_headers;
  return t;
}

const kodo_target ihex_vec = ihex_target();
