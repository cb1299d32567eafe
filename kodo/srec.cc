/* Motorola S-records, plain ("srec") and with a leading block of symbol
   definitions ("symbolsrec").  Reading gives one section per run of
   contiguous data records; writing stores the blocks of every loadable
   section and writes them in address order at close.  */

#include "kodo/simple.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kodo/cursor.h"
#include "quill/safe-ctype.h"

// Turns S-record text into sections and symbols, and section contents back into records. On
// reading, a probe looks at the first bytes, then srec_scan goes through the records once and
// keeps only the address, size and file position of each section; the bytes are decoded again when
// srec_get_section_contents first needs them. On writing, srec_set_section_contents stores blocks
// and widens the record type as addresses grow, and the final write uses one type for all data
// records. The srec_data of the file carries this state between the steps, so srec_mkobject must
// run before them.
unsigned int Chunk = 16;
bool S3Forced = false;

// One symbol read from a symbol line. The list keeps the order of the file, which
// srec_canonicalize_symtab passes on.
struct srec_symbol {
  srec_symbol *next;
  const char *name;
  kodo_vma val;
};

struct srec_data {
  simple_blocks blocks;
  // The data record type to write, 1 to 3, which also fixes the address width at type + 1 bytes.
  // It only grows, so that it fits the highest address seen so far.
  int type;
  srec_symbol *symbols;
  srec_symbol *symtail;
  // The symbol table built from the list on first request, then reused, so that later calls hand
  // out the same symbols.
  kodo_symbol *csymbols;
};

static srec_data *srec_tdata(kodo_file *file) { return (srec_data *)file->format_data; }

// simple_ishex and the decoding read the hex_value table, which hex_init must have prepared. The
// probes test digits before srec_mkobject runs, so they call this themselves.
static void srec_init(void) {
  static bool inited = false;
  if (!inited) {
    inited = true;
    hex_init();
  }
}

static bool srec_mkobject(kodo_file *file) {
  srec_init();
  auto *tdata = (srec_data *)kodo_zalloc(file, sizeof(srec_data));
  if (tdata == nullptr) return false;
  // Starts at the narrowest type; the zeroed rest stands for empty lists and no cached table.
  tdata->type = 1;
  file->format_data = tdata;
  return true;
}

static void srec_bad_byte(kodo_file *file, unsigned int lineno, int c) {
  simple_bad_byte(file, lineno, c, _("%B:%d: Unexpected character `%s' in S-record file\n"));
}

// Keeps NAME without copying it, so it must already be in the file's pool. The count raised here
// later sizes the symbol table.
static bool srec_new_symbol(kodo_file *file, const char *name, kodo_vma val) {
  auto *n = (srec_symbol *)kodo_alloc(file, sizeof(srec_symbol));
  if (n == nullptr) return false;
  n->name = name;
  n->val = val;
  n->next = nullptr;
  srec_data *tdata = srec_tdata(file);
  if (tdata->symtail == nullptr)
    tdata->symbols = n;
  else
    tdata->symtail->next = n;
  tdata->symtail = n;
  file->symbol_count++;
  return true;
}

/* Address bytes of a record type, 0 for the types without an address.  */
static unsigned int srec_address_bytes(int type) {
  // A data type and its end type share a width: 1 with 9, 2 with 8, 3 with 7. The 2 for '0' serves
  // the writer, whose header record carries a zero address.
  switch (type) {
    case '0':
    case '1':
    case '9': return 2;
    case '2':
    case '8': return 3;
    case '3':
    case '7': return 4;
    default: return 0;
  }
}

/* One record after its "S": the type character, the bytes that follow the
   count (address, data, checksum) and the count itself.  */
struct srec_record {
  int type;
  // Counts the address, data and checksum bytes, but neither itself nor the type, so the record
  // has 2 * count digits after it.
  unsigned int count;
  std::vector<uint8_t> digits;
  std::vector<uint8_t> bytes;
};

enum srec_read_result {
  srec_read_ok,
  srec_read_failed, /* error set, maybe reported */
};

/* Reads the record whose "S" has just been read.  The bytes of data and
   end records are decoded and checked; other records are read over.  */
static srec_read_result srec_read_record(simple_input *in, unsigned int lineno, srec_record *rec) {
  kodo_file *file = in->file;
  // The type character and the two digits of the count, which say how much to read next.
  uint8_t hdr[3];
  if (simple_read(in, hdr, 3) != 3) {
    srec_bad_byte(file, lineno, -1);
    return srec_read_failed;
  }
  if (!simple_ishex(hdr[1]) || !simple_ishex(hdr[2])) {
    srec_bad_byte(file, lineno, simple_ishex(hdr[1]) ? hdr[2] : hdr[1]);
    return srec_read_failed;
  }
  rec->type = hdr[0];
  rec->count = (hex_value[hdr[1]] << 4) | hex_value[hdr[2]];
  rec->digits.resize(2 * rec->count);
  if (simple_read(in, rec->digits.data(), rec->digits.size()) != rec->digits.size()) {
    srec_bad_byte(file, lineno, -1);
    return srec_read_failed;
  }
  unsigned int addr_bytes = srec_address_bytes(rec->type);
  // Header and other records end here with BYTES left from an earlier record, since the caller
  // reuses REC; only data and end records may be looked at through BYTES.
  if (addr_bytes == 0 || rec->type == '0') return srec_read_ok;
  /* A count that runs past the line meets the line end, which is not a
     hex digit.  */
  rec->bytes.resize(rec->count);
  size_t bad;
  if (!simple_decode_hex(rec->digits.data(), rec->count, rec->bytes.data(), &bad)) {
    srec_bad_byte(file, lineno, rec->digits[bad]);
    return srec_read_failed;
  }
  // The address and the checksum must both be there, so an S1 record needs a count of at least 3.
  // The functions that take count - 1 rely on this test.
  if (rec->count < addr_bytes + 1) {
    kodo_error_handler(_("%B:%d: Bad record length in S-record file\n"), file, lineno);
    kodo_set_error(kodo_error_bad_value);
    return srec_read_failed;
  }
  return srec_read_ok;
}

/* The address of a data or end record, and the cursor on its data.  */
static kodo_vma srec_record_address(const srec_record *rec, kodo_cursor *data) {
  // The cursor stops short of the checksum, and taking the address leaves it on the data. An S1
  // record with count 0x13 has 19 - 1 - 2 = 16 data bytes left.
  unsigned int addr_bytes = srec_address_bytes(rec->type);
  *data = kodo_cursor::make(rec->bytes.data(), rec->count - 1);
  return data->get(addr_bytes, true);
}

static bool srec_checksum_ok(kodo_file *file, unsigned int lineno, const srec_record *rec) {
  // The checksum is the complement of the low byte of the sum of count, address and data. For
  // "S9030000FC" the sum is 3 and its complement 0xFC.
  unsigned int sum = rec->count;
  for (unsigned int i = 0; i + 1 < rec->count; i++) sum += rec->bytes[i];
  if ((~sum & 0xff) == rec->bytes[rec->count - 1]) return true;
  kodo_error_handler(_("%B:%d: Bad checksum in S-record file\n"), file, lineno);
  kodo_set_error(kodo_error_bad_value);
  return false;
}

/* Reads a symbol line after its first space.  */
static bool srec_scan_symbol_line(simple_input *in, unsigned int *lineno) {
  kodo_file *file = in->file;
  int c;
  std::string name;
  // One line may hold several symbols, each a name, blanks, an optional '$' and hex digits. The
  // loop goes on while a blank follows the value, and trailing blanks before the line end are
  // accepted.
  do {
    while ((c = simple_getc(in)) == ' ' || c == '\t')
      ;
    if (c == '\n' || c == '\r') break;
    if (c < 0) {
      srec_bad_byte(file, *lineno, c);
      return false;
    }
    name.assign(1, (char)c);
    while ((c = simple_getc(in)) >= 0 && !ISSPACE(c)) name.push_back((char)c);
    if (c < 0) {
      srec_bad_byte(file, *lineno, c);
      return false;
    }
    // NAME is reused for the next symbol, so the characters move to the pool before the symbol is
    // recorded.
    auto *symname = (char *)kodo_alloc(file, name.size() + 1);
    if (symname == nullptr) return false;
    memcpy(symname, name.c_str(), name.size() + 1);
    while (c == ' ' || c == '\t') c = simple_getc(in);
    if (c == '$') c = simple_getc(in);
    kodo_vma val = 0;
    while (simple_ishex(c)) {
      val = (val << 4) + hex_value[c];
      c = simple_getc(in);
    }
    if (!srec_new_symbol(file, symname, val)) return false;
  } while (c == ' ' || c == '\t');
  // After a carriage return the line is not counted yet: srec_scan reads the newline that follows
  // and counts it there.
  if (c == '\n')
    ++*lineno;
  else if (c != '\r') {
    srec_bad_byte(file, *lineno, c);
    return false;
  }
  return true;
}

static bool srec_scan(kodo_file *file) {
  simple_input in;
  if (!simple_input_start(&in, file, 0)) return false;
  unsigned int lineno = 1;
  kodo_section *sec = nullptr;
  srec_record rec;

  for (;;) {
    // Taken before the 'S' is read, so a section's file position points at the 'S' of its first
    // record, where srec_read_section starts.
    kodo_file_ptr pos = simple_tell(&in);
    int c = simple_getc(&in);
    if (c < 0) break;
    // Anything but a record or a line end closes the current run, so data after it starts a new
    // section even when its address would continue the old one.
    if (c != 'S' && c != '\r' && c != '\n') sec = nullptr;
    switch (c) {
      default: srec_bad_byte(file, lineno, c); return false;

      case '\n': ++lineno; break;

      case '\r': break;

      // A line starting with '$' opens or closes a symbol block; its text is skipped and only the
      // line is counted.
      case '$':
        while ((c = simple_getc(&in)) != '\n' && c >= 0)
          ;
        if (c < 0) {
          srec_bad_byte(file, lineno, c);
          return false;
        }
        ++lineno;
        break;

      case ' ':
        if (!srec_scan_symbol_line(&in, &lineno)) return false;
        break;

      case 'S': {
        if (srec_read_record(&in, lineno, &rec) != srec_read_ok) return false;
        switch (rec.type) {
          case '0':
          case '5': sec = nullptr; break;

          case '1':
          case '2':
          case '3': {
            kodo_cursor data;
            kodo_vma address = srec_record_address(&rec, &data);
            kodo_size_type count = data.left();
            // The sum is 64 bits wide and does not wrap itself. Data may end exactly at the top:
            // 16 bytes at 0xfffffff0 reach 1 << 32 and pass, 17 do not.
            if (address + count > (kodo_vma)1 << 32) {
              kodo_error_handler(_("%B:%d: Data wraps past the end "
                                   "of the address space in "
                                   "S-record file\n"),
                                 file, lineno);
              kodo_set_error(kodo_error_bad_value);
              return false;
            }
            // The section grows before the checksum is tested. A bad checksum fails the whole
            // scan, and srec_recognise then restores the file.
            if (!simple_data_run(file, &sec, address, count, pos, true)) return false;
            if (!srec_checksum_ok(file, lineno, &rec)) return false;
            break;
          }

          case '7':
          case '8':
          case '9': {
            kodo_cursor data;
            file->start_address = srec_record_address(&rec, &data);
            if (!srec_checksum_ok(file, lineno, &rec)) return false;
            /* What follows the end record is not read.  */
            return true;
          }

          default: break;
        }
      } break;
    }
  }
  /* The end of the file ends the scan; a read error fails it.  */
  return kodo_get_error() != kodo_error_system_call;
}

/* Recognises the file with the given probe, restoring everything when the
   scan fails.  */
static const kodo_target *srec_recognise(kodo_file *file) {
  // The state is saved before srec_mkobject replaces the format data, so a file that starts like
  // S-records but fails the scan can still be tried as another format.
  kodo_preserve preserve;
  if (!kodo_preserve_save(file, &preserve)) return nullptr;
  preserve.marker = kodo_alloc(file, 1);
  if (preserve.marker == nullptr || !srec_mkobject(file) || !srec_scan(file)) {
    kodo_preserve_restore(file, &preserve);
    return nullptr;
  }
  kodo_preserve_finish(file, &preserve);
  if (file->symbol_count > 0) file->flags |= HAS_SYMS;
  return file->target;
}

static const kodo_target *srec_object_p(kodo_file *file) {
  srec_init();
  uint8_t b[4];
  if (kodo_seek(file, 0, SEEK_SET) != 0 || kodo_bread(b, 4, file) != 4) return nullptr;
  // A cheap test before the full scan: 'S', then a type and two count digits that are all hex.
  // Symbol files start with '$' and so fail here.
  if (b[0] != 'S' || !simple_ishex(b[1]) || !simple_ishex(b[2]) || !simple_ishex(b[3])) {
    kodo_set_error(kodo_error_wrong_format);
    return nullptr;
  }
  return srec_recognise(file);
}

static const kodo_target *symbolsrec_object_p(kodo_file *file) {
  srec_init();
  uint8_t b[2];
  if (kodo_seek(file, 0, SEEK_SET) != 0 || kodo_bread(b, 2, file) != 2) return nullptr;
  if (b[0] != '$' || b[1] != '$') {
    kodo_set_error(kodo_error_wrong_format);
    return nullptr;
  }
  return srec_recognise(file);
}

/* Decodes a whole section from the records at its file position.  */
static bool srec_read_section(kodo_file *file, kodo_section *section, uint8_t *contents) {
  simple_input in;
  if (!simple_input_start(&in, file, section->filepos)) return false;
  kodo_size_type sofar = 0;
  srec_record rec;
  unsigned int lineno = 1;
  for (;;) {
    // Line ends between records are passed over, as in the scan, since they do not end a run.
    int c = simple_getc(&in);
    if (c == '\r' || c == '\n') continue;
    /* The scan ended the section at anything but a record.  */
    if (c != 'S') break;
    if (srec_read_record(&in, lineno, &rec) != srec_read_ok) return false;
    if (rec.type != '1' && rec.type != '2' && rec.type != '3') break;
    kodo_cursor data;
    kodo_vma address = srec_record_address(&rec, &data);
    if (address != section->vma + sofar) break;
    kodo_size_type count = data.left();
    // Never copies past the end of CONTENTS, which holds section->size bytes.
    if (count > section->size - sofar) count = section->size - sofar;
    data.copy(contents + sofar, count);
    sofar += count;
    if (sofar == section->size) break;
  }
  KODO_ASSERT(sofar == section->size);
  return true;
}

static bool srec_get_section_contents(kodo_file *file, kodo_section *section, void *location, kodo_file_ptr offset,
                                      kodo_size_type count) {
  if (count == 0) return true;
  kodo_size_type off = (kodo_size_type)offset;
  // The middle test catches an offset and count whose sum wraps around to a small number, which
  // the size test alone would let through.
  if (offset < 0 || off + count < count || off + count > section->size) {
    kodo_set_error(kodo_error_invalid_operation);
    return false;
  }
  // The first request decodes the whole section and keeps it in the file's pool; later ones only
  // copy from it. The pointer is set after the read succeeds, so a failure leaves nothing half
  // decoded behind.
  if (section->format_data == nullptr) {
    auto *contents = (uint8_t *)kodo_alloc(file, section->size);
    if (contents == nullptr) return false;
    if (!srec_read_section(file, section, contents)) return false;
    section->format_data = contents;
  }
  memcpy(location, (uint8_t *)section->format_data + off, count);
  return true;
}

static bool srec_set_arch_mach(kodo_file *file, kodo_architecture arch, unsigned long mach) {
  // An unknown architecture is accepted with the default description, because the format itself
  // names no machine.
  if (arch != kodo_arch_unknown) return kodo_default_set_arch_mach(file, arch, mach);
  kodo_set_arch_info(file, &kodo_default_arch_struct);
  return true;
}

static bool srec_set_section_contents(kodo_file *file, kodo_section *section, const void *location,
                                      kodo_file_ptr offset, kodo_size_type count) {
  srec_data *tdata = srec_tdata(file);
  // Contents of a section that is not both allocated and loaded are dropped with success, as they
  // have no place in a load image.
  if (count == 0 || (section->flags & SEC_ALLOC) == 0 || (section->flags & SEC_LOAD) == 0) return true;
  /* Four address bytes at most.  */
  if (!_kodo_section_fits_or_report(file, section, kodo_fit_load_addresses, section->lma + offset, count, 32))
    return false;
  // The last byte decides the width, not the first: a block at 0xfff0 of 0x20 bytes ends at
  // 0x1000f and needs type 2. A later block at a low address leaves the type as it is.
  kodo_vma last = section->lma + offset + count - 1;
  if (S3Forced)
    tdata->type = 3;
  else if (last <= 0xffff)
    ;
  else if (last <= 0xffffff && tdata->type <= 2)
    tdata->type = 2;
  else
    tdata->type = 3;
  return simple_store_block(file, &tdata->blocks, section->lma + offset, location, count);
}

/* Writes one record of the given type.  */
static bool srec_write_record(kodo_file *file, int type, kodo_vma address, const uint8_t *data, unsigned int count) {
  // The largest record takes 2 characters for "S" and type, 2 for the count, 2 * 255 for the
  // counted bytes and 2 for the line end, 516 in all. The caller keeps the counted bytes within
  // 255.
  char buffer[2 * 255 + 8];
  char *dst = buffer;
  *dst++ = 'S';
  *dst++ = (char)('0' + type);
  // The place of the count is left open here and filled in once the number of bytes is known.
  char *length = dst;
  dst += 2;
  unsigned int addr_bytes = srec_address_bytes('0' + type);
  unsigned int sum = 0;
  // Writes the address from its highest byte down: 0x1234 in two bytes gives 12, then 34.
  for (unsigned int i = addr_bytes; i-- > 0;) {
    unsigned int b = (unsigned int)(address >> (8 * i)) & 0xff;
    dst = simple_put_hex2(dst, b);
    sum += b;
  }
  for (unsigned int i = 0; i < count; i++) {
    dst = simple_put_hex2(dst, data[i]);
    sum += data[i];
  }
  unsigned int n = addr_bytes + count + 1;
  simple_put_hex2(length, n);
  sum += n;
  dst = simple_put_hex2(dst, ~sum & 0xff);
  *dst++ = '\r';
  *dst++ = '\n';
  size_t len = (size_t)(dst - buffer);
  return kodo_bwrite(buffer, len, file) == len;
}

static bool srec_write_line(kodo_file *file, const std::string &line) {
  return kodo_bwrite(line.data(), line.size(), file) == line.size();
}

static bool srec_write_symbols(kodo_file *file) {
  if (file->symbol_count == 0) return true;
  // The block opens with "$$" and the file's name and closes with a bare "$$" line. The opening
  // "$$" is what symbolsrec_object_p looks for.
  std::string line = "$$ ";
  line += kodo_report_name(file);
  line += "\r\n";
  if (!srec_write_line(file, line)) return false;
  for (unsigned int i = 0; i < file->symbol_count; i++) {
    kodo_symbol *s = file->output_symbols[i];
    // Local labels and debugging symbols are left out, so fewer lines than symbol_count may be
    // written.
    if (kodo_is_local_label(file, s) || (s->flags & SYM_DEBUGGING) != 0) continue;
    kodo_section *sec = s->section;
    // A section without an output section stands for itself. The value written is a load address,
    // matching the addresses of the data records.
    kodo_section *out = sec->output_section != nullptr ? sec->output_section : sec;
    kodo_vma value = s->value + out->lma + sec->output_offset;
    char num[24];
    snprintf(num, sizeof num, "%" PRIx64, (uint64_t)value);
    line = "  ";
    line += s->name;
    line += " $";
    line += num;
    line += "\r\n";
    if (!srec_write_line(file, line)) return false;
  }
  return srec_write_line(file, "$$ \r\n");
}

static bool internal_srec_write_object_contents(kodo_file *file, bool symbols) {
  srec_data *tdata = srec_tdata(file);
  /* The end record holds the start address in the bytes of the data
     records' addresses: they are made wide enough for both.  */
  if (!_kodo_start_fits_or_report(file, 32)) return false;
  // The end record has the address width of the data records, so a start address of 0x12345 raises
  // the type to 2 even when all data lies below 0x10000. This must come before the first data
  // record is written.
  int start_type = file->start_address <= 0xffff ? 1 : file->start_address <= 0xffffff ? 2 : 3;
  if (tdata->type < start_type) tdata->type = start_type;
  if (symbols && !srec_write_symbols(file)) return false;

  const char *name = kodo_report_name(file);
  size_t len = strlen(name);
  // The header record carries at most the first 40 characters of the name.
  if (len > 40) len = 40;
  if (!srec_write_record(file, 0, 0, (const uint8_t *)name, (unsigned int)len)) return false;

  for (simple_block *p = tdata->blocks.head; p != nullptr; p = p->next) {
    // The count byte covers type + 1 address bytes, the data and the checksum, which leaves 253 -
    // type for data: 252 for S1, 250 for S3. A chunk of 0 would keep the loop below from
    // advancing.
    if (Chunk == 0)
      Chunk = 1;
    else if (Chunk > 253u - tdata->type)
      Chunk = 253u - tdata->type;
    // Cuts a block into records: 40 bytes at 0x1000 with a chunk of 16 give records at 0x1000,
    // 0x1010 and 0x1020, the last with 8 bytes.
    for (kodo_size_type done = 0; done < p->size;) {
      kodo_size_type n = p->size - done;
      if (n > Chunk) n = Chunk;
      if (!srec_write_record(file, tdata->type, p->where + done, p->data + done, (unsigned int)n)) return false;
      done += n;
    }
  }
  // The end types run against the data types: S1 ends with S9, S2 with S8 and S3 with S7.
  return srec_write_record(file, 10 - tdata->type, file->start_address, nullptr, 0);
}

static bool srec_write_object_contents(kodo_file *file) { return internal_srec_write_object_contents(file, false); }

static bool symbolsrec_write_object_contents(kodo_file *file) {
  return internal_srec_write_object_contents(file, true);
}

static int srec_sizeof_headers(kodo_file *, kodo_link_info *) { return 0; }

static long srec_get_symtab_upper_bound(kodo_file *file) {
  // One slot more than the symbols, for the null that srec_canonicalize_symtab puts at the end.
  return (long)((file->symbol_count + 1) * sizeof(kodo_symbol *));
}

static long srec_canonicalize_symtab(kodo_file *file, kodo_symbol **alocation) {
  srec_data *tdata = srec_tdata(file);
  unsigned int symcount = file->symbol_count;
  if (symcount == 0) {
    alocation[0] = nullptr;
    return 0;
  }
  if (tdata->csymbols == nullptr) {
    auto *c = (kodo_symbol *)kodo_zalloc2(file, symcount, sizeof(kodo_symbol));
    if (c == nullptr) return -1;
    unsigned int i = 0;
    for (srec_symbol *s = tdata->symbols; s != nullptr && i < symcount; s = s->next, i++) {
      c[i].owner = file;
      c[i].name = s->name;
      c[i].value = s->val;
      c[i].flags = SYM_GLOBAL;
      // The values read are plain addresses with no link to a section, so the symbols go into the
      // absolute section.
      c[i].section = kodo_abs_section_ptr;
    }
    tdata->csymbols = c;
  }
  for (unsigned int i = 0; i < symcount; i++) alocation[i] = &tdata->csymbols[i];
  alocation[symcount] = nullptr;
  return symcount;
}

static void srec_get_symbol_info(kodo_file *, kodo_symbol *symbol, kodo_symbol_summary *ret) {
  kodo_symbol_info(symbol, ret);
}

static void srec_print_symbol(kodo_file *file, FILE *stream, kodo_symbol *symbol, kodo_print_symbol_type how) {
  if (how == kodo_print_symbol_name)
    fprintf(stream, "%s", symbol->name);
  else {
    kodo_print_symbol_vandf(file, stream, symbol);
    fprintf(stream, " %-5s %s", symbol->section->name, symbol->name);
  }
}

// Both vectors share all slots but the name, the probe and the writer. They start from the simple
// pattern, so a slot not set here keeps the pattern's default.
static constexpr kodo_target srec_target(const char *name, const kodo_target *(*object_p)(kodo_file *),
                                         bool (*write)(kodo_file *)) {
  kodo_target t = kodo_simple_target_pattern();
  t.name = name;
  t.family = kodo_family_srec;
  t.file_flag_mask = (HAS_RELOC | EXEC_P | HAS_LINENO | HAS_DEBUG | HAS_SYMS | HAS_LOCALS | WP_TEXT | D_PAGED);
  t.section_flag_mask = (SEC_CODE | SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_DATA | SEC_ROM | SEC_HAS_CONTENTS);
  t.check_format[kodo_object] = object_p;
  t.set_format[kodo_object] = srec_mkobject;
  t.write_contents[kodo_object] = write;
  t.get_section_contents = srec_get_section_contents;
  t.get_symtab_upper_bound = srec_get_symtab_upper_bound;
  t.canonicalize_symtab = srec_canonicalize_symtab;
  t.print_symbol = srec_print_symbol;
  t.get_symbol_info = srec_get_symbol_info;
  t.set_arch_mach = srec_set_arch_mach;
  t.set_section_contents = srec_set_section_contents;
  t.sizeof_headers = srec_sizeof_headers;
  return t;
}

const kodo_target srec_vec = srec_target("srec", srec_object_p, srec_write_object_contents);
const kodo_target symbolsrec_vec = srec_target("symbolsrec", symbolsrec_object_p, symbolsrec_write_object_contents);
