/* PowerPC boot images: a 1024-byte boot header with a partition table in
   the layout of a PC master boot record, then a raw load image.  */

#include "kodo/simple.h"

#include <cstdio>
#include <cstring>

#include "kodo/cursor.h"

// Presents a boot image as an object with one .data section, which covers all bytes after the
// header, and three symbols for that section's start, end and size. The probe checks the header
// and saves a copy in the per-file data, which the symbol reader and the header printer use
// afterwards, so both depend on that data being set up. Output takes another path: the first write
// gives every section a file position from its address, then the bytes are written there.
// ppcboot_target gathers these functions into the table through which the library calls them.
constexpr unsigned int PPCBOOT_HEADER_SIZE = 1024;
// Four entries of 16 bytes start here, so the table ends at 446 + 64 = 510, exactly where the
// signature begins.
constexpr unsigned int PPCBOOT_PARTITION_TABLE = 446;
constexpr unsigned int PPCBOOT_SIGNATURE = 510;
constexpr unsigned int PPCBOOT_ENTRY = 512;
constexpr unsigned int PPCBOOT_LENGTH = 516;
constexpr unsigned int PPCBOOT_FLAGS = 520;
constexpr unsigned int PPCBOOT_OS_ID = 521;
constexpr unsigned int PPCBOOT_NAME = 522;
/* Partition 0's first end byte, where a boot record keeps the type.  */
constexpr unsigned int PPCBOOT_PARTITION_TYPE = 450;

// Per-file state. The header is kept as raw bytes and decoded only when printed; sec is the
// section that the symbols are derived from.
struct ppcboot_data {
  uint8_t header[PPCBOOT_HEADER_SIZE];
  kodo_section *sec;
};

static bool ppcboot_mkobject(kodo_file *file) {
  // Existing data is kept, so the call can be repeated; both the probe and the set_format hook
  // come through here.
  if (file->format_data == nullptr) {
    file->format_data = kodo_zalloc(file, sizeof(ppcboot_data));
    if (file->format_data == nullptr) return false;
  }
  return true;
}

static bool ppcboot_set_arch_mach(kodo_file *file, kodo_architecture arch, unsigned long mach) {
  // An unknown architecture is taken as PowerPC, and any other is refused before the default
  // setter can record it.
  if (arch == kodo_arch_unknown)
    arch = kodo_arch_powerpc;
  else if (arch != kodo_arch_powerpc)
    return false;
  return kodo_default_set_arch_mach(file, arch, mach);
}

static const kodo_target *ppcboot_object_p(kodo_file *file) {
  // A file whose target was merely defaulted is refused before anything is read, so this format
  // has to be chosen explicitly.
  if (file->target_defaulted) {
    kodo_set_error(kodo_error_wrong_format);
    return nullptr;
  }
  struct stat st;
  if (kodo_stat(file, &st) != 0) {
    kodo_set_error(kodo_error_system_call);
    return nullptr;
  }
  // Besides rejecting short files, this keeps the section size below from wrapping: a file of
  // exactly 1024 bytes gives an empty section, and one of 1023 is refused.
  if ((kodo_size_type)st.st_size < PPCBOOT_HEADER_SIZE) {
    kodo_set_error(kodo_error_wrong_format);
    return nullptr;
  }
  // The header goes into a local buffer first, so a file that fails the checks gets no section and
  // no per-file data.
  uint8_t hdr[PPCBOOT_HEADER_SIZE];
  if (kodo_seek(file, 0, SEEK_SET) != 0 || kodo_bread(hdr, sizeof hdr, file) != sizeof hdr) {
    _kodo_probe_not_this_format();
    return nullptr;
  }
  // Everything ahead of the partition table must be zero, so a boot record that carries loader
  // code there is not accepted.
  for (unsigned int i = 0; i < PPCBOOT_PARTITION_TABLE; i++)
    if (hdr[i] != 0) {
      kodo_set_error(kodo_error_wrong_format);
      return nullptr;
    }
  if (hdr[PPCBOOT_SIGNATURE] != 0x55 || hdr[PPCBOOT_SIGNATURE + 1] != 0xaa || hdr[PPCBOOT_PARTITION_TYPE] != 0x41) {
    kodo_set_error(kodo_error_wrong_format);
    return nullptr;
  }

  // Must agree with the number of symbols that ppcboot_canonicalize_symtab returns.
  file->symbol_count = 3;
  kodo_section *sec =
      kodo_make_section_with_flags(file, ".data", SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_CODE | SEC_HAS_CONTENTS);
  if (sec == nullptr) return nullptr;
  sec->vma = 0;
  // A file of 5120 bytes, for example, gives a section of 4096 bytes starting at file offset 1024.
  sec->size = (kodo_size_type)st.st_size - PPCBOOT_HEADER_SIZE;
  sec->filepos = PPCBOOT_HEADER_SIZE;
  if (!ppcboot_mkobject(file)) return nullptr;
  auto *tdata = (ppcboot_data *)file->format_data;
  memcpy(tdata->header, hdr, sizeof hdr);
  tdata->sec = sec;
  ppcboot_set_arch_mach(file, kodo_arch_powerpc, 0);
  return file->target;
}

static bool ppcboot_get_section_contents(kodo_file *file, kodo_section *, void *location, kodo_file_ptr offset,
                                         kodo_size_type count) {
  // Offsets count from the start of the section, so offset 16 is read at file position 1040. The
  // section argument is not needed because the probe creates just one. A short read counts as
  // failure.
  if (kodo_seek(file, offset + (kodo_file_ptr)PPCBOOT_HEADER_SIZE, SEEK_SET) != 0) return false;
  return kodo_bread(location, count, file) == count;
}

// Reserves one pointer more than there are symbols: 32 bytes where pointers take 8.
static long ppcboot_get_symtab_upper_bound(kodo_file *) { return (long)((3 + 1) * sizeof(kodo_symbol *)); }

static long ppcboot_canonicalize_symtab(kodo_file *file, kodo_symbol **alocation) {
  auto *tdata = (ppcboot_data *)file->format_data;
  if (!simple_start_end_size_symbols(file, tdata->sec, "_ppcboot", alocation)) return 0;
  return 3;
}

static void ppcboot_get_symbol_info(kodo_file *, kodo_symbol *symbol, kodo_symbol_summary *ret) {
  kodo_symbol_info(symbol, ret);
}

static bool ppcboot_set_section_contents(kodo_file *file, kodo_section *section, const void *location,
                                         kodo_file_ptr offset, kodo_size_type count) {
  // File positions are worked out once, at the first write, from all sections of the file. Section
  // addresses and sizes must therefore be final by then; later changes would not move anything.
  if (!file->output_has_begun) {
    kodo_vma low = 0;
    bool found = false;
    unsigned int bits = kodo_arch_bits_per_address(file);
    for (kodo_section *s = file->sections; s != nullptr; s = s->next) {
      if (!_kodo_section_fits_or_report(file, s, kodo_fit_addresses, s->vma, s->size, bits)) return false;
      // The found flag makes the first section set the minimum; comparing with the initial 0 alone
      // would never pick a higher address.
      if (!found || s->vma < low) {
        low = s->vma;
        found = true;
      }
    }
    // The lowest section goes to file position 0 and gaps between addresses are kept: sections at
    // 0x1000 and 0x3000 get positions 0 and 0x2000.
    for (kodo_section *s = file->sections; s != nullptr; s = s->next) s->filepos = (kodo_file_ptr)(s->vma - low);
    file->output_has_begun = true;
  }
  return _kodo_generic_set_section_contents(file, section, location, offset, count);
}

static int ppcboot_sizeof_headers(kodo_file *, kodo_link_info *) { return PPCBOOT_HEADER_SIZE; }

static bool ppcboot_kodo_print_private_kodo_data(kodo_file *file, FILE *f) {
  auto *tdata = (ppcboot_data *)file->format_data;
  // Without per-file data there is no header to show, and that counts as success.
  if (tdata == nullptr) return true;
  const uint8_t *h = tdata->header;
  // Reads a 4-byte little-endian header field, although the target's data order is big-endian. The
  // value is sign-extended, so bytes ff ff ff ff print as -1 in decimal, and the hexadecimal form
  // fills the whole width of a long.
  auto s32 = [h](unsigned int at) -> long {
    kodo_cursor c = kodo_cursor::range(h, PPCBOOT_HEADER_SIZE, at, 4);
    return (long)(int32_t)c.getl32();
  };
  long entry_offset = s32(PPCBOOT_ENTRY);
  long length = s32(PPCBOOT_LENGTH);
  /* The name ends at its NUL or at the end of the header.  */
  char name[PPCBOOT_HEADER_SIZE - PPCBOOT_NAME + 1];
  // Copies the 502 bytes from 522 to the end of the header; the array has one more, so the
  // terminator does not overwrite the last of them.
  memcpy(name, h + PPCBOOT_NAME, sizeof name - 1);
  name[sizeof name - 1] = '\0';

  fprintf(f, _("\nppcboot header:\n"));
  fprintf(f, _("Entry offset        = 0x%.8lx (%ld)\n"), (unsigned long)entry_offset, entry_offset);
  fprintf(f, _("Length              = 0x%.8lx (%ld)\n"), (unsigned long)length, length);
  if (h[PPCBOOT_FLAGS] != 0) fprintf(f, _("Flag field          = 0x%.2x\n"), h[PPCBOOT_FLAGS]);
  if (h[PPCBOOT_OS_ID] != 0) fprintf(f, "OS_ID               = 0x%.2x\n", h[PPCBOOT_OS_ID]);
  fprintf(f, _("Partition name      = \"%s\"\n"), name);

  for (int i = 0; i < 4; i++) {
    // Each entry holds 4 start bytes, 4 end bytes, then the sector and the length as 4-byte
    // values. Entry 1 begins at 462, and entry 3 ends at 509, just before the signature.
    unsigned int at = PPCBOOT_PARTITION_TABLE + 16 * i;
    const uint8_t *start = h + at, *end = h + at + 4;
    long sector = s32(at + 8);
    long plength = s32(at + 12);
    // An entry is skipped only when all 16 of its bytes are zero; a single nonzero start or end
    // byte is enough to print it.
    bool any = sector != 0 || plength != 0;
    for (int j = 0; j < 4; j++) any = any || start[j] != 0 || end[j] != 0;
    if (!any) continue;
    fprintf(f,
            _("\nPartition[%d] start  = { 0x%.2x, 0x%.2x, 0x%.2x, "
              "0x%.2x }\n"),
            i, start[0], start[1], start[2], start[3]);
    fprintf(f,
            _("Partition[%d] end    = { 0x%.2x, 0x%.2x, 0x%.2x, "
              "0x%.2x }\n"),
            i, end[0], end[1], end[2], end[3]);
    fprintf(f, _("Partition[%d] sector = 0x%.8lx (%ld)\n"), i, (unsigned long)sector, sector);
    fprintf(f, _("Partition[%d] length = 0x%.8lx (%ld)\n"), i, (unsigned long)plength, plength);
  }
  fprintf(f, "\n");
  return true;
}

static constexpr kodo_target ppcboot_target() {
  // Starts from the shared pattern for simple formats, so a hook not assigned below keeps the
  // pattern's value.
  kodo_target t = kodo_simple_target_pattern();
  t.name = "ppcboot";
  t.family = kodo_family_unknown;
  t.data_order = kodo_endian_big;
  t.header_order = kodo_endian_little;
  t.file_flag_mask = EXEC_P;
  t.section_flag_mask = (SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_CODE | SEC_DATA | SEC_ROM | SEC_HAS_CONTENTS);
  _kodo_set_byte_orders(t, true, false);
  t.check_format[kodo_object] = ppcboot_object_p;
  t.set_format[kodo_object] = ppcboot_mkobject;
  t.set_format[kodo_archive] = kodo_false;
  // Section bytes go out as ppcboot_set_section_contents is called, so this hook does no writing
  // of its own.
  t.write_contents[kodo_object] = kodo_true;
  t.write_contents[kodo_archive] = kodo_false;
  t.get_section_contents = ppcboot_get_section_contents;
  t.print_private_kodo_data = ppcboot_kodo_print_private_kodo_data;
  t.get_symtab_upper_bound = ppcboot_get_symtab_upper_bound;
  t.canonicalize_symtab = ppcboot_canonicalize_symtab;
  t.print_symbol = kodo_void;
  t.get_symbol_info = ppcboot_get_symbol_info;
  t.set_arch_mach = ppcboot_set_arch_mach;
  t.set_section_contents = ppcboot_set_section_contents;
  t.sizeof_headers = ppcboot_sizeof_headers;
  return t;
}

const kodo_target ppcboot_vec = ppcboot_target();
