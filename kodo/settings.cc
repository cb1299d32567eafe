/* Small per-file settings and address printing and parsing.  */

#include "kodo/libkodo.h"
#include "kodo/elf-kodo.h"
#include "quill/demangle.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

// Reads and writes small settings of a file or of a named target, and converts addresses to and
// from text. The ELF settings live in the file's ELF data or in the back-end table, and their
// functions test the family or format first, so that another kind of file gets a neutral result,
// an error value or no change. The page-size setters reach further than the rest: they change
// tables that belong to targets and not to one file. The printing functions take their width from
// kodo_address_bits, and kodo_demangle uses the file only for the target's leading character.
bool kodo_set_start_address(kodo_file *file, kodo_vma vma) {
  file->start_address = vma;
  return true;
}

bool kodo_set_file_flags(kodo_file *file, unsigned int flags) {
  // Flags can be set only on an object file open for writing alone. Both this refusal and the one
  // for the direction leave the old flags in place.
  if (file->format != kodo_object) {
    kodo_set_error(kodo_error_wrong_format);
    return false;
  }
  if (file->direction == kodo_read_direction || file->direction == kodo_both_direction) {
    kodo_set_error(kodo_error_invalid_operation);
    return false;
  }
  file->flags = flags;
  if ((flags & file->target->file_flag_mask) != flags) {
    kodo_set_error(kodo_error_invalid_operation);
    return false;
  }
  return true;
}

// Keeps the pointer RELOCS itself and copies nothing, so the array must live as long as the
// section uses it.
void kodo_set_reloc(kodo_file *, kodo_section *section, kodo_reloc **relocs, unsigned int count) {
  section->orelocation = relocs;
  section->reloc_count = count;
}

// The family test also keeps the -1 that kodo_get_arch_size gives for other files from being cast
// to a huge unsigned width.
unsigned int kodo_address_bits(kodo_file *file) {
  if (file->target->family == kodo_family_elf) return (unsigned int)kodo_get_arch_size(file);
  return file->arch_info->bits_per_address;
}

/* Whether addresses of the file print with 8 digits.  */
static bool is32bit(kodo_file *file) { return kodo_address_bits(file) <= 32; }

// BUF needs 17 bytes for the 16-digit form and its null. For a 32-bit file the upper half is
// masked off first, because %08 sets a minimum width and not a limit: 0xffffffff80000000 prints as
// 80000000.
void kodo_sprintf_vma(kodo_file *file, char *buf, kodo_vma value) {
  if (is32bit(file))
    sprintf(buf, "%08" PRIx64, value & 0xffffffff);
  else
    sprintf(buf, "%016" PRIx64, value);
}

void kodo_fprintf_vma(kodo_file *file, FILE *stream, kodo_vma value) {
  char buf[20];
  kodo_sprintf_vma(file, buf, value);
  fputs(buf, stream);
}

// BASE goes to strtoull as it is, so 0 selects the base by prefix: "0x1f" gives 31. Without digits
// the value is 0 and *END is STRING itself; a number too large gives the largest unsigned long
// long.
kodo_vma kodo_scan_vma(const char *string, const char **end, int base) {
  char *stop;
  kodo_vma value = strtoull(string, &stop, base);
  if (end) *end = stop;
  return value;
}

/* ELF-only settings: the per-file data and back-end table of the ELF layer
   hold them.  */

static bool is_elf_object(kodo_file *file) { return file->format == kodo_object && is_elf_file(file); }

unsigned int kodo_get_gp_size(kodo_file *file) {
  if (is_elf_object(file)) return elf_tdata(file)->gp_size;
  return 0;
}

void kodo_set_gp_size(kodo_file *file, unsigned int size) {
  if (is_elf_object(file)) elf_tdata(file)->gp_size = size;
}

// Accepts a null file, unlike the setter. A result of 0 can mean no file, a file that is not an
// ELF object, or a gp that is 0.
kodo_vma _kodo_get_gp_value(kodo_file *file) {
  if (file && is_elf_object(file)) return elf_tdata(file)->gp;
  return 0;
}

void _kodo_set_gp_value(kodo_file *file, kodo_vma value) {
  if (file == nullptr) KODO_ABORT("_kodo_set_gp_value");
  if (is_elf_object(file)) elf_tdata(file)->gp = value;
}

int kodo_get_arch_size(kodo_file *file) {
  if (file->target->family == kodo_family_elf) return get_elf_backend_data(file)->size_info->arch_size;
  return -1;
}

// Has three results, 1 or 0 from the back-end flag and -1 with an error set for other families, so
// it must not be used as a plain truth value.
int kodo_get_sign_extend_vma(kodo_file *file) {
  if (file->target->family == kodo_family_elf)
    return elf_bed_flag(get_elf_backend_data(file), ELF_BED_SIGN_EXTEND_VMA) ? 1 : 0;
  kodo_set_error(kodo_error_wrong_format);
  return -1;
}

bool kodo_alt_mach_code(kodo_file *file, int alternative) {
  if (!is_elf_file(file)) return false;
  const elf_backend_data *bed = get_elf_backend_data(file);
  int code;
  switch (alternative) {
    case 0: code = bed->elf_machine_code; break;
    case 1: code = bed->elf_machine_alt1; break;
    case 2: code = bed->elf_machine_alt2; break;
    default: return false;
  }
  // A zero code stands for an alternative the back end does not have; the header then keeps its
  // machine code.
  if (code == 0) return false;
  elf_tdata(file)->elf_header.e_machine = (unsigned short)code;
  return true;
}

/* The ELF back-end table of a named target, for the page-size settings.  */
static elf_backend_data *elf_table_of(const kodo_target *target) {
  if (target == nullptr || target->family != kodo_family_elf) return nullptr;
  return static_cast<elf_backend_data *>(target->backend_data);
}

kodo_vma kodo_emul_get_maxpagesize(const char *emul) {
  elf_backend_data *bed = elf_table_of(kodo_find_target(emul, nullptr));
  return bed ? bed->maxpagesize : 0;
}

kodo_vma kodo_emul_get_commonpagesize(const char *emul) {
  elf_backend_data *bed = elf_table_of(kodo_find_target(emul, nullptr));
  return bed ? bed->commonpagesize : 0;
}

/* Sets a page size in the table of TARGET and of every vector reached
   through alternative_target.  */
static void set_pagesize(const char *emul, kodo_vma size, kodo_vma elf_backend_data::*field) {
  // FIELD is a pointer to member, which lets both setters share this walk. The links must end in
  // null or lead back to TARGET: two vectors that name each other are each set once. Vectors
  // without an ELF table are passed over.
  const kodo_target *target = kodo_find_target(emul, nullptr);
  if (target == nullptr) return;
  const kodo_target *t = target;
  do {
    elf_backend_data *bed = elf_table_of(t);
    if (bed) bed->*field = size;
    t = t->alternative_target;
  } while (t && t != target);
}

void kodo_emul_set_maxpagesize(const char *emul, kodo_vma size) {
  set_pagesize(emul, size, &elf_backend_data::maxpagesize);
}

void kodo_emul_set_commonpagesize(const char *emul, kodo_vma size) {
  set_pagesize(emul, size, &elf_backend_data::commonpagesize);
}

bool kodo_record_phdr(kodo_file *file, unsigned long type, bool flags_valid, unsigned long flags, bool at_valid,
                      kodo_vma at, bool includes_filehdr, bool includes_phdrs, unsigned int count,
                      kodo_section **sections) {
  // Other families report success with nothing recorded, so a caller need not test the family
  // first.
  if (file->target->family != kodo_family_elf) return true;
  return _kodo_elf_record_phdr(file, type, flags_valid, flags, at_valid, at, includes_filehdr, includes_phdrs, count,
                               sections);
}

char *kodo_demangle(kodo_file *file, const char *name, int options) {
  bool skipped = false;
  // The test of *name matters for an empty string: a target without a leading character has 0
  // here, which would match the null and step past it.
  if (file && *name && file->target->leading_char == *name) {
    name++;
    skipped = true;
  }
  /* Leading dots and dollars stay out of the demangling, and so does a
     version or "@plt" suffix.  */
  const char *rest = name;
  while (*rest == '.' || *rest == '$') rest++;
  size_t pre_len = (size_t)(rest - name);
  const char *suffix = strchr(rest, '@');
  char *alloc = nullptr;
  if (suffix) {
    alloc = (char *)kodo_malloc((kodo_size_type)(suffix - rest) + 1);
    if (alloc == nullptr) return nullptr;
    memcpy(alloc, rest, (size_t)(suffix - rest));
    alloc[suffix - rest] = '\0';
    rest = alloc;
  }
  char *res = cplus_demangle(rest, options);
  free(alloc);
  // A name that does not demangle gives null, unless the leading character was dropped: then the
  // caller gets a copy of the rest, with its dots and suffix. With '_' as that character, "_main"
  // gives "main".
  if (res == nullptr) {
    if (skipped) {
      size_t len = strlen(name) + 1;
      char *copy = (char *)kodo_malloc(len);
      if (copy) memcpy(copy, name, len);
      return copy;
    }
    return nullptr;
  }
  if (pre_len == 0 && suffix == nullptr) return res;
  size_t suf_len = suffix ? strlen(suffix) : 0;
  size_t len = strlen(res);
  // Puts the parts set aside back around the result. If "._Z1fv@plt" demangles in the middle to
  // "f()", 1 + 3 + 4 + 1 = 9 bytes hold ".f()@plt" and its null. The caller owns the returned
  // memory.
  char *final = (char *)kodo_malloc(pre_len + len + suf_len + 1);
  if (final) {
    memcpy(final, name, pre_len);
    memcpy(final + pre_len, res, len);
    memcpy(final + pre_len + len, suffix ? suffix : "", suf_len + 1);
  }
  free(res);
  return final;
}
