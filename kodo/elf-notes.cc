// ELF notes: the walk over the notes of a section or segment, the build
// identifier of objects, the pseudo sections and process facts of core
// files, and the writers that append notes to a buffer.
#include <cstdlib>
#include <cstring>
#include <string>

#include "kodo/elf-kodo.h"

namespace {

// Process-wide: the thread of the last QNX status note.
long tid = 1;

// Copies the text, NUL included, into memory tied to abfd. Callers build section names in local
// buffers that are gone once they return, so a section must not point at those.
char *pool_name(kodo_file *abfd, const char *text) {
  size_t len = strlen(text) + 1;
  auto *name = static_cast<char *>(kodo_alloc(abfd, len));
  if (name) memcpy(name, text, len);
  return name;
}

// Reads no contents: the section only records where its bytes lie in the file. The align argument
// is a power of two, so 2 means 4-byte alignment. Null means that an allocation or the section
// creation failed.
kodo_section *make_section(kodo_file *abfd, const char *buf, size_t size, int64_t filepos, unsigned align) {
  char *name = pool_name(abfd, buf);
  if (!name) return nullptr;
  kodo_section *sect = kodo_make_section_anyway_with_flags(abfd, name, SEC_HAS_CONTENTS);
  if (!sect) return nullptr;
  sect->size = size;
  sect->filepos = filepos;
  sect->alignment_power = align;
  return sect;
}

// Gives the data of sect a second, plain name such as ".reg". The first caller wins: if the name
// is already taken, the existing section stays as it is and the call still succeeds, so later
// threads do not replace it.
bool elfcore_maybe_make_sect(kodo_file *abfd, const char *name, kodo_section *sect) {
  if (kodo_get_section_by_name(abfd, name)) return true;
  kodo_section *s2 = kodo_make_section_with_flags(abfd, name, sect->flags);
  if (!s2) return false;
  s2->size = sect->size;
  s2->filepos = sect->filepos;
  s2->alignment_power = sect->alignment_power;
  return true;
}

bool elfcore_make_note_pseudosection(kodo_file *abfd, const char *name, elf_internal_note *note) {
  return _kodo_elfcore_make_pseudosection(abfd, name, note->descsz, note->descpos);
}

// Alignment power for one word of the target: arch_size 32 gives 1 + 1 = 2, or 4 bytes, and 64
// gives 1 + 2 = 3, or 8 bytes.
unsigned aux_align(kodo_file *abfd) {
  return 1 + static_cast<unsigned>(get_elf_backend_data(abfd)->size_info->arch_size / 32);
}

// The descriptor holds at least need bytes.
bool desc_has(const elf_internal_note *note, uint64_t need) { return note->descsz >= need; }

// Notes that are too short or have another owner are skipped with success, so that the walk goes
// on. False is returned only when a section could not be made.
bool elfcore_grok_win32pstatus(kodo_file *abfd, elf_internal_note *note) {
  // 728 is 12 + 716, the end of the register block that kind 2 exposes below. The limit holds for
  // the other kinds too.
  if (note->descsz < 728) return true;
  if (note->namesz < 5 || strncmp(note->namedata, "win32", 5) != 0) return true;
  // The first word of the descriptor selects the layout of the rest; unlisted kinds are accepted
  // and ignored.
  unsigned long kind = kodo_get_32(abfd, note->descdata);
  char buf[30];
  switch (kind) {
    case 1:
      elf_tdata(abfd)->core_pid = static_cast<int>(kodo_get_32(abfd, note->descdata + 8));
      elf_tdata(abfd)->core_signal = static_cast<int>(kodo_get_32(abfd, note->descdata + 12));
      break;
    case 2: {
      long thread = static_cast<long>(kodo_get_32(abfd, note->descdata + 8));
      snprintf(buf, sizeof buf, ".reg/%ld", thread);
      kodo_section *sect = make_section(abfd, buf, 716, note->descpos + 12, 2);
      if (!sect) return false;
      if (thread != 0 && !elfcore_maybe_make_sect(abfd, ".reg", sect)) return false;
      break;
    }
    // The word at offset 4 becomes eight hex digits, so 0x400000 yields ".module/00400000". The
    // section covers the whole descriptor, header words included.
    case 3:
      snprintf(buf, sizeof buf, ".module/%08lx", static_cast<unsigned long>(kodo_get_32(abfd, note->descdata + 4)));
      if (!make_section(abfd, buf, note->descsz, note->descpos, 2)) return false;
      break;
  }
  return true;
}

// Handles core notes whose owner matched none of the prefixes tested in elf_parse_notes. Unknown
// types succeed, since a false result would end the whole walk.
bool elfcore_grok_note(kodo_file *abfd, elf_internal_note *note) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  // The length 6 counts the NUL, so the owner must be exactly "LINUX" and not merely start with
  // it.
  bool linux_note = note->namesz == 6 && memcmp(note->namedata, "LINUX", 6) == 0;
  switch (note->type) {
    default: return true;
    case NT_PRSTATUS:
      // The hook is optional and its result is dropped: a layout that the backend does not
      // recognise does not stop the walk.
      if (bed->grok_prstatus) bed->grok_prstatus(abfd, note);
      return true;
    case NT_FPREGSET: return elfcore_make_note_pseudosection(abfd, ".reg2", note);
    case NT_WIN32PSTATUS: return elfcore_grok_win32pstatus(abfd, note);
    // From here on, a note of this type from another owner is skipped as a success, because type
    // numbers have meaning only together with the owner name.
    case NT_PRXFPREG: return !linux_note || elfcore_make_note_pseudosection(abfd, ".reg-xfp", note);
    case NT_X86_XSTATE: return !linux_note || elfcore_make_note_pseudosection(abfd, ".reg-xstate", note);
    case NT_PPC_VMX: return !linux_note || elfcore_make_note_pseudosection(abfd, ".reg-ppc-vmx", note);
    case NT_PPC_VSX: return !linux_note || elfcore_make_note_pseudosection(abfd, ".reg-ppc-vsx", note);
    case NT_S390_HIGH_GPRS: return !linux_note || elfcore_make_note_pseudosection(abfd, ".reg-s390-high-gprs", note);
    case NT_S390_TIMER: return !linux_note || elfcore_make_note_pseudosection(abfd, ".reg-s390-timer", note);
    case NT_S390_TODCMP: return !linux_note || elfcore_make_note_pseudosection(abfd, ".reg-s390-todcmp", note);
    case NT_S390_TODPREG: return !linux_note || elfcore_make_note_pseudosection(abfd, ".reg-s390-todpreg", note);
    case NT_S390_CTRS: return !linux_note || elfcore_make_note_pseudosection(abfd, ".reg-s390-ctrs", note);
    case NT_S390_PREFIX: return !linux_note || elfcore_make_note_pseudosection(abfd, ".reg-s390-prefix", note);
    case NT_PRPSINFO:
    case NT_PSINFO:
      if (bed->grok_psinfo) bed->grok_psinfo(abfd, note);
      return true;
    // Goes straight to make_section, so the name gets no thread suffix and no second section is
    // made.
    case NT_AUXV: {
      kodo_section *sect = make_section(abfd, ".auxv", note->descsz, note->descpos, aux_align(abfd));
      return sect != nullptr;
    }
  }
}

// Takes the number after '@' in the note name: "NetBSD-CORE@17" gives 17. Without an '@' it
// returns false and leaves *lwpidp unset, so the caller must test the result first.
bool elfcore_netbsd_get_lwpid(const elf_internal_note *note, int *lwpidp) {
  const char *cp = static_cast<const char *>(memchr(note->namedata, '@', note->namesz));
  if (!cp) return false;
  // The digits are read from a bounded copy: the name need not end in NUL.
  std::string digits(cp + 1, static_cast<const char *>(note->namedata + note->namesz));
  *lwpidp = static_cast<int>(strtol(digits.c_str(), nullptr, 10));
  return true;
}

bool elfcore_grok_netbsd_procinfo(kodo_file *abfd, elf_internal_note *note) {
  // Each fixed-offset field is read only when the descriptor holds it.
  if (!desc_has(note, 0x7c)) return true;
  elf_obj_tdata *t = elf_tdata(abfd);
  t->core_signal = static_cast<int>(kodo_h_get_32(abfd, note->descdata + 0x08));
  t->core_pid = static_cast<int>(kodo_h_get_32(abfd, note->descdata + 0x50));
  // The command starts at 0x7c and is cut to 31 characters or to what the descriptor still holds:
  // with descsz 0x80, room is 4 and at most 4 bytes are read.
  size_t room = note->descsz - 0x7c;
  t->core_command = _kodo_elfcore_strndup(abfd, note->descdata + 0x7c, room < 31 ? room : 31);
  // Must follow the core_pid assignment, because the pseudo section's numbered name is computed
  // from it.
  return elfcore_make_note_pseudosection(abfd, ".note.netbsdcore.procinfo", note);
}

bool elfcore_grok_netbsd_note(kodo_file *abfd, elf_internal_note *note) {
  int lwp;
  // Done before any section is made, since the thread id goes into the section names. A note
  // without '@' keeps the id of an earlier note.
  if (elfcore_netbsd_get_lwpid(note, &lwp)) elf_tdata(abfd)->core_lwpid = lwp;
  if (note->type == 1) return elfcore_grok_netbsd_procinfo(abfd, note);
  if (note->type < 32) return true;
  unsigned arch = kodo_get_arch(abfd);
  // The type numbers of the register notes depend on the architecture: these two use 32 and 34,
  // the others 33 and 35. Remaining types from 32 up are ignored.
  if (arch == 6 || arch == 34) {
    if (note->type == 32) return elfcore_make_note_pseudosection(abfd, ".reg", note);
    if (note->type == 34) return elfcore_make_note_pseudosection(abfd, ".reg2", note);
    return true;
  }
  if (note->type == 33) return elfcore_make_note_pseudosection(abfd, ".reg", note);
  if (note->type == 35) return elfcore_make_note_pseudosection(abfd, ".reg2", note);
  return true;
}

// Type 10 supplies the process id that the numbered names of the register sections are built from,
// so those names depend on it having been seen earlier in the walk.
bool elfcore_grok_openbsd_note(kodo_file *abfd, elf_internal_note *note) {
  elf_obj_tdata *t = elf_tdata(abfd);
  switch (note->type) {
    case 10:
      if (!desc_has(note, 0x48)) return true;
      t->core_signal = static_cast<int>(kodo_h_get_32(abfd, note->descdata + 0x08));
      t->core_pid = static_cast<int>(kodo_h_get_32(abfd, note->descdata + 0x20));
      {
        size_t room = note->descsz - 0x48;
        t->core_command = _kodo_elfcore_strndup(abfd, note->descdata + 0x48, room < 31 ? room : 31);
      }
      return true;
    case 11: return make_section(abfd, ".auxv", note->descsz, note->descpos, aux_align(abfd)) != nullptr;
    case 23: return make_section(abfd, ".wcookie", note->descsz, note->descpos, aux_align(abfd)) != nullptr;
    case 20: return elfcore_make_note_pseudosection(abfd, ".reg", note);
    case 21: return elfcore_make_note_pseudosection(abfd, ".reg2", note);
    case 22: return elfcore_make_note_pseudosection(abfd, ".reg-xfp", note);
    default: return true;
  }
}

// Records the thread id through tidp for the register notes that follow, which carry no id that
// this code reads. A descriptor under 16 bytes, the end of the last field read (14 + 2), changes
// nothing.
bool elfcore_grok_nto_status(kodo_file *abfd, elf_internal_note *note, long *tidp) {
  if (!desc_has(note, 16)) return true;
  elf_obj_tdata *t = elf_tdata(abfd);
  t->core_pid = static_cast<int>(kodo_get_32(abfd, note->descdata));
  *tidp = static_cast<long>(kodo_get_32(abfd, note->descdata + 4));
  unsigned long flags = kodo_get_32(abfd, note->descdata + 8);
  short sig = static_cast<short>(kodo_get_16(abfd, note->descdata + 14));
  // sig is a signed 16-bit value, so 0xffff reads as -1 and counts as no signal. A thread with a
  // real signal becomes the current one.
  if (sig > 0) {
    t->core_signal = sig;
    t->core_lwpid = static_cast<int>(*tidp);
  }
  // This flag also makes the thread current, even without a signal; core_signal then keeps its
  // earlier value.
  if (flags & 0x00000080) t->core_lwpid = static_cast<int>(*tidp);
  char buf[100];
  snprintf(buf, sizeof buf, ".qnx_core_status/%ld", *tidp);
  kodo_section *sect = make_section(abfd, buf, note->descsz, note->descpos, 2);
  if (!sect) return false;
  return elfcore_maybe_make_sect(abfd, ".qnx_core_status", sect);
}

// Relies on the preceding status note for both tidv and core_lwpid. With base ".reg" and thread 3
// it makes ".reg/3", and adds the plain ".reg" only if 3 is the current thread.
bool elfcore_grok_nto_regs(kodo_file *abfd, elf_internal_note *note, long tidv, const char *base) {
  char buf[100];
  snprintf(buf, sizeof buf, "%s/%ld", base, tidv);
  kodo_section *sect = make_section(abfd, buf, note->descsz, note->descpos, 2);
  if (!sect) return false;
  if (elf_tdata(abfd)->core_lwpid == tidv) return elfcore_maybe_make_sect(abfd, base, sect);
  return true;
}

bool elfcore_grok_nto_note(kodo_file *abfd, elf_internal_note *note) {
  switch (note->type) {
    case 7: return elfcore_make_note_pseudosection(abfd, ".qnx_core_info", note);
    case 8: return elfcore_grok_nto_status(abfd, note, &tid);
    case 9: return elfcore_grok_nto_regs(abfd, note, tid, ".reg");
    case 10: return elfcore_grok_nto_regs(abfd, note, tid, ".reg2");
    default: return true;
  }
}

// The note name itself becomes the section name. namesz counts the closing NUL, hence the minus
// one; the zero test keeps that subtraction from wrapping.
bool elfcore_grok_spu_note(kodo_file *abfd, elf_internal_note *note) {
  if (note->namesz == 0) return true;
  std::string name(note->namedata, note->namesz - 1);
  return make_section(abfd, name.c_str(), note->descsz, note->descpos, 1) != nullptr;
}

// Keeps its own copy of the identifier in memory tied to abfd, so it does not depend on the note
// buffer. An empty identifier is an error here, and the false result ends the walk in
// elf_parse_notes.
bool elfobj_grok_gnu_build_id(kodo_file *abfd, elf_internal_note *note) {
  if (note->descsz == 0) return false;
  elf_obj_tdata *t = elf_tdata(abfd);
  t->build_id = static_cast<unsigned char *>(kodo_alloc(abfd, note->descsz));
  if (!t->build_id) return false;
  t->build_id_size = note->descsz;
  memcpy(t->build_id, note->descdata, note->descsz);
  return true;
}

bool elfobj_grok_gnu_note(kodo_file *abfd, elf_internal_note *note) {
  if (note->type == NT_GNU_BUILD_ID) return elfobj_grok_gnu_build_id(abfd, note);
  return true;
}

// The length is compared first because the name may lack a NUL. A longer name matches as well,
// which lets "NetBSD-CORE@17" through.
bool starts_with(const elf_internal_note *note, const char *prefix) {
  size_t n = strlen(prefix);
  return note->namesz >= n && strncmp(note->namedata, prefix, n) == 0;
}

}  // namespace

// Makes a numbered section and, if still free, the plain name for the same bytes. The number joins
// thread and process: thread 2 and pid 100 give 2 * 65536 + 100, so ".reg/131172"; with thread 0
// it is just the pid. Both fields must therefore be set beforehand.
bool _kodo_elfcore_make_pseudosection(kodo_file *abfd, const char *name, size_t size, int64_t filepos) {
  char buf[100];
  elf_obj_tdata *t = elf_tdata(abfd);
  snprintf(buf, sizeof buf, "%s/%d", name, t->core_lwpid * 65536 + t->core_pid);
  kodo_section *sect = make_section(abfd, buf, size, filepos, 2);
  if (!sect) return false;
  return elfcore_maybe_make_sect(abfd, name, sect);
}

// Never reads past max bytes, and the result is NUL-terminated even if the source is not: 31 bytes
// without a NUL take 32. A max of 0 gives an empty string.
char *_kodo_elfcore_strndup(kodo_file *abfd, const char *start, size_t max) {
  const char *end = static_cast<const char *>(memchr(start, '\0', max));
  size_t len = end ? static_cast<size_t>(end - start) : max;
  auto *dups = static_cast<char *>(kodo_alloc(abfd, len + 1));
  if (!dups) return nullptr;
  memcpy(dups, start, len);
  dups[len] = '\0';
  return dups;
}

// Each note is a 12-byte header, then the name and the descriptor, each padded to 4 bytes. Bounds
// are checked before a handler sees the note, and a false result from a handler ends the walk. An
// offset of -1 means the file position is unknown and is passed on as descpos -1.
bool elf_parse_notes(kodo_file *abfd, char *buf, size_t size, int64_t offset) {
  size_t pos = 0;
  while (pos < size) {
    // Leftover bytes too few for a header make the whole buffer malformed.
    if (size - pos < 12) return false;
    elf_internal_note in;
    const auto *xnp = reinterpret_cast<const unsigned char *>(buf + pos);
    in.type = kodo_h_get_32(abfd, xnp + 8);
    in.namesz = kodo_h_get_32(abfd, xnp);
    in.descsz = kodo_h_get_32(abfd, xnp + 4);
    size_t left = size - pos - 12;
    if (in.namesz > left) return false;
    in.namedata = buf + pos + 12;
    // The descriptor starts at the name rounded up to 4 and must fit in what
    // is left; sizes are 32-bit, so the rounding cannot wrap here.
    uint64_t desc_off = pos + 12 + ((in.namesz + 3) & ~uint64_t{3});
    // The order matters: testing desc_off against size first keeps size - desc_off from wrapping.
    // An empty descriptor passes even where the final name lacks its padding.
    if (in.descsz != 0 && (desc_off >= size || in.descsz > size - desc_off)) return false;
    // For an empty descriptor at the very end, the pointer is clamped to the end of the buffer.
    in.descdata = buf + (desc_off < size ? desc_off : size);
    in.descpos = offset == -1 ? -1 : offset + static_cast<int64_t>(desc_off);

    switch (abfd->format) {
      default: return true;
      case kodo_core:
        // The owner decides how the type is read: type 10 is process data for OpenBSD but a
        // register set for QNX. Owners without a branch of their own go to elfcore_grok_note.
        if (starts_with(&in, "NetBSD-CORE")) {
          if (!elfcore_grok_netbsd_note(abfd, &in)) return false;
        } else if (starts_with(&in, "OpenBSD")) {
          if (!elfcore_grok_openbsd_note(abfd, &in)) return false;
        } else if (starts_with(&in, "QNX")) {
          if (!elfcore_grok_nto_note(abfd, &in)) return false;
        } else if (starts_with(&in, "SPU/")) {
          if (!elfcore_grok_spu_note(abfd, &in)) return false;
        } else if (!elfcore_grok_note(abfd, &in)) {
          return false;
        }
        break;
      case kodo_object:
        if (in.namesz == 4 && memcmp(in.namedata, "GNU", 4) == 0 && !elfobj_grok_gnu_note(abfd, &in)) return false;
        break;
    }
    // With pos 0, namesz 4 and descsz 20, desc_off is 16 and next is 36. next always lies at least
    // 12 past pos, so the loop advances, and a last note without trailing padding ends it
    // normally.
    uint64_t next = desc_off + ((in.descsz + 3) & ~uint64_t{3});
    if (next >= size) break;
    pos = static_cast<size_t>(next);
  }
  return true;
}

// Appends one note and returns the buffer, which may have moved, so the caller must use the result
// in place of buf. On null the old buffer is still valid, still the caller's, and *bufsiz is
// unchanged. A null buf with *bufsiz 0 starts a new buffer.
char *elfcore_write_note(kodo_file *abfd, char *buf, int *bufsiz, const char *name, int type, const void *input,
                         int size) {
  size_t namesz = name ? strlen(name) + 1 : 0;
  // For "CORE" and 10 data bytes: 12 for the header, 5 rounded up to 8, and 10 rounded up to 12,
  // in all 32.
  size_t newspace = 12 + ((namesz + 3) & ~size_t{3}) + ((static_cast<size_t>(size) + 3) & ~size_t{3});
  auto *grown = static_cast<char *>(realloc(buf, static_cast<size_t>(*bufsiz) + newspace));
  if (!grown) return nullptr;
  buf = grown;
  // Taken before *bufsiz grows, so it points at the old end, where the new note begins.
  auto *dest = reinterpret_cast<unsigned char *>(buf + *bufsiz);
  *bufsiz += static_cast<int>(newspace);
  // The header stores the unpadded sizes; elf_parse_notes does the rounding again itself.
  kodo_h_put_32(abfd, namesz, dest);
  kodo_h_put_32(abfd, static_cast<unsigned>(size), dest + 4);
  kodo_h_put_32(abfd, static_cast<unsigned>(type), dest + 8);
  dest += 12;
  if (name) {
    memcpy(dest, name, namesz);
    size_t padded = (namesz + 3) & ~size_t{3};
    // realloc leaves the new bytes undefined, so the padding is cleared explicitly here and after
    // the data.
    memset(dest + namesz, 0, padded - namesz);
    dest += padded;
  }
  memcpy(dest, input, static_cast<size_t>(size));
  size_t padded = (static_cast<size_t>(size) + 3) & ~size_t{3};
  memset(dest + size, 0, padded - static_cast<size_t>(size));
  return buf;
}

namespace {

struct register_note {
  const char *section;
  const char *note_name;
  int type;
};

// The reverse of the mapping in elfcore_grok_note, so the two must be changed together. The owner
// matters: apart from NT_FPREGSET, these types are ignored on reading unless it is "LINUX".
const register_note register_notes[] = {
    {".reg2", "CORE", NT_FPREGSET},
    {".reg-xfp", "LINUX", static_cast<int>(NT_PRXFPREG)},
    {".reg-xstate", "LINUX", NT_X86_XSTATE},
    {".reg-ppc-vmx", "LINUX", NT_PPC_VMX},
    {".reg-ppc-vsx", "LINUX", NT_PPC_VSX},
    {".reg-s390-high-gprs", "LINUX", NT_S390_HIGH_GPRS},
    {".reg-s390-timer", "LINUX", NT_S390_TIMER},
    {".reg-s390-todcmp", "LINUX", NT_S390_TODCMP},
    {".reg-s390-todpreg", "LINUX", NT_S390_TODPREG},
    {".reg-s390-ctrs", "LINUX", NT_S390_CTRS},
    {".reg-s390-prefix", "LINUX", NT_S390_PREFIX},
};

// Compares the whole name, so ".reg2/100" finds no row. Null means either an unknown section or a
// failed allocation; in both cases buf remains the caller's.
char *write_row(kodo_file *abfd, char *buf, int *bufsiz, const char *section, const void *data, int size) {
  for (const register_note &r : register_notes)
    if (strcmp(section, r.section) == 0) return elfcore_write_note(abfd, buf, bufsiz, r.note_name, r.type, data, size);
  return nullptr;
}

}  // namespace

char *elfcore_write_register_note(kodo_file *abfd, char *buf, int *bufsiz, const char *section, const void *data,
                                  int size) {
  return write_row(abfd, buf, bufsiz, section, data, size);
}

// Stamps out one function per register set with a fixed section name, so note name and type still
// come from the table.
#define REGISTER_WRITER(fn, section)                                              \
  char *fn(kodo_file *abfd, char *buf, int *bufsiz, const void *data, int size) { \
    return write_row(abfd, buf, bufsiz, section, data, size);                     \
  }
// Every section named in this list has a row in register_notes, so null from these functions means
// that the buffer could not grow.
REGISTER_WRITER(elfcore_write_prfpreg, ".reg2")
REGISTER_WRITER(elfcore_write_prxfpreg, ".reg-xfp")
REGISTER_WRITER(elfcore_write_xstatereg, ".reg-xstate")
REGISTER_WRITER(elfcore_write_ppc_vmx, ".reg-ppc-vmx")
REGISTER_WRITER(elfcore_write_ppc_vsx, ".reg-ppc-vsx")
REGISTER_WRITER(elfcore_write_s390_timer, ".reg-s390-timer")
REGISTER_WRITER(elfcore_write_s390_todcmp, ".reg-s390-todcmp")
REGISTER_WRITER(elfcore_write_s390_todpreg, ".reg-s390-todpreg")
REGISTER_WRITER(elfcore_write_s390_ctrs, ".reg-s390-ctrs")
REGISTER_WRITER(elfcore_write_s390_prefix, ".reg-s390-prefix")
