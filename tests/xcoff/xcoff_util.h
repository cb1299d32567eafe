// Shared pieces of the XCOFF tests: an image builder that lays out
// hand-written XCOFF files byte by byte (independent of the library's
// writer), and helpers that write objects through the library.
#ifndef TESTS_XCOFF_XCOFF_UTIL_H
#define TESTS_XCOFF_XCOFF_UTIL_H

#include "kodo/coff/xcoff.h"
#include "tests/kodo/test_util.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace xcoff;

// Big-endian bytes.
struct Bytes {
  std::string s;
  Bytes &u8(unsigned v) {
    s.push_back((char)(v & 0xff));
    return *this;
  }
  Bytes &u16(unsigned v) { return u8(v >> 8).u8(v); }
  Bytes &u32(uint32_t v) { return u16(v >> 16).u16(v & 0xffff); }
  Bytes &fixed(const std::string &t, size_t width) {
    std::string f = t.substr(0, width);
    f.resize(width, '\0');
    s += f;
    return *this;
  }
  Bytes &raw(const std::string &t) {
    s += t;
    return *this;
  }
};

inline uint32_t be32(const std::string &s, size_t off) {
  return ((uint32_t)(uint8_t)s[off] << 24) | ((uint32_t)(uint8_t)s[off + 1] << 16) |
         ((uint32_t)(uint8_t)s[off + 2] << 8) | (uint8_t)s[off + 3];
}
inline unsigned be16(const std::string &s, size_t off) {
  return ((unsigned)(uint8_t)s[off] << 8) | (uint8_t)s[off + 1];
}

// A hand-written XCOFF image: sections with contents, relocations and
// line numbers, then the symbol table and the string table.
struct XImage {
  struct Sec {
    std::string name;
    uint32_t vaddr = 0, paddr = 0;
    std::string data;   // contents (scnptr 0 when empty and size is 0)
    uint32_t size = 0;  // defaults to data.size()
    unsigned flags = STYP_TEXT;
    std::vector<std::string> relocs, lines;
    int nreloc = -1, nlnno = -1;  // header counts when not the real ones
    bool raw_header = false;      // write the header fields as given only
    uint32_t scnptr = 0, relptr = 0, lnnoptr = 0;
  };
  unsigned magic = U802TOCMAGIC;
  unsigned fflags = 0;
  std::string opthdr;
  std::vector<Sec> secs;
  std::vector<std::string> syms;
  std::string strings;  // after the length word
  bool strtab = true;
  int strtab_size = -1;  // the length word when not the real one

  // File positions; valid after layout().
  std::vector<uint32_t> scnptr, relptr, lnnoptr;
  uint32_t symptr = 0;

  XImage() { secs.reserve(32); }

  Sec &section(const std::string &name, unsigned flags, const std::string &data, uint32_t vaddr = 0) {
    Sec s;
    s.name = name;
    s.flags = flags;
    s.data = data;
    s.vaddr = s.paddr = vaddr;
    secs.push_back(s);
    return secs.back();
  }

  // The offset a long name gets in the string table.
  uint32_t add_string(const std::string &n) {
    uint32_t off = 4 + (uint32_t)strings.size();
    strings += n;
    strings.push_back('\0');
    return off;
  }

  size_t sym(const std::string &name, uint32_t value, int scnum, unsigned type, unsigned sclass, unsigned numaux) {
    Bytes b;
    if (name.size() <= 8)
      b.fixed(name, 8);
    else
      b.u32(0).u32(add_string(name));
    b.u32(value).u16((unsigned)scnum & 0xffff).u16(type).u8(sclass).u8(numaux);
    syms.push_back(b.s);
    return syms.size() - 1;
  }
  size_t sym_debug_offset(uint32_t offset, uint32_t value, int scnum, unsigned sclass) {
    syms.push_back(Bytes().u32(0).u32(offset).u32(value).u16((unsigned)scnum & 0xffff).u16(0).u8(sclass).u8(0).s);
    return syms.size() - 1;
  }
  void aux_csect(uint32_t scnlen, unsigned smtyp, unsigned smclas, uint32_t parmhash = 0, unsigned snhash = 0) {
    syms.push_back(Bytes().u32(scnlen).u32(parmhash).u16(snhash).u8(smtyp).u8(smclas).u32(0).u16(0).s);
  }
  void aux_file(const std::string &name) {
    Bytes b;
    if (name.size() <= 14)
      b.fixed(name, 14).u32(0);
    else
      b.u32(0).u32(add_string(name)).fixed("", 10);
    syms.push_back(b.s.substr(0, 18));
  }
  void aux_fcn(uint32_t tagndx, uint32_t fsize, uint32_t lnnoptr, uint32_t endndx) {
    syms.push_back(Bytes().u32(tagndx).u32(fsize).u32(lnnoptr).u32(endndx).u16(0).s);
  }
  void aux_lnsz(uint32_t tagndx, unsigned lnno, unsigned size) {
    syms.push_back(Bytes().u32(tagndx).u16(lnno).u16(size).fixed("", 10).s);
  }
  void aux_scn(uint32_t scnlen, unsigned nreloc, unsigned nlinno) {
    syms.push_back(Bytes().u32(scnlen).u16(nreloc).u16(nlinno).fixed("", 10).s);
  }
  static std::string reloc(uint32_t vaddr, int32_t symndx, unsigned size, unsigned type) {
    return Bytes().u32(vaddr).u32((uint32_t)symndx).u8(size).u8(type).s;
  }
  static std::string line(uint32_t addr_or_symndx, unsigned lnno) { return Bytes().u32(addr_or_symndx).u16(lnno).s; }

  void layout() {
    uint32_t pos = FILHSZ + (uint32_t)opthdr.size() + SCNHSZ * (uint32_t)secs.size();
    scnptr.assign(secs.size(), 0);
    relptr.assign(secs.size(), 0);
    lnnoptr.assign(secs.size(), 0);
    for (size_t i = 0; i < secs.size(); i++)
      if (!secs[i].data.empty()) {
        scnptr[i] = pos;
        pos += (uint32_t)secs[i].data.size();
      }
    for (size_t i = 0; i < secs.size(); i++)
      if (!secs[i].relocs.empty()) {
        relptr[i] = pos;
        pos += RELSZ * (uint32_t)secs[i].relocs.size();
      }
    for (size_t i = 0; i < secs.size(); i++)
      if (!secs[i].lines.empty()) {
        lnnoptr[i] = pos;
        pos += LINESZ * (uint32_t)secs[i].lines.size();
      }
    symptr = syms.empty() ? 0 : pos;
  }

  std::string build() {
    layout();
    Bytes b;
    b.u16(magic).u16((unsigned)secs.size()).u32(0).u32(symptr).u32((uint32_t)syms.size());
    b.u16((unsigned)opthdr.size()).u16(fflags);
    b.raw(opthdr);
    for (size_t i = 0; i < secs.size(); i++) {
      const Sec &s = secs[i];
      uint32_t size = s.size ? s.size : (uint32_t)s.data.size();
      unsigned nreloc = s.nreloc >= 0 ? (unsigned)s.nreloc : (unsigned)s.relocs.size();
      unsigned nlnno = s.nlnno >= 0 ? (unsigned)s.nlnno : (unsigned)s.lines.size();
      b.fixed(s.name, 8).u32(s.paddr).u32(s.vaddr).u32(size);
      if (s.raw_header)
        b.u32(s.scnptr).u32(s.relptr).u32(s.lnnoptr);
      else
        b.u32(scnptr[i]).u32(relptr[i]).u32(lnnoptr[i]);
      b.u16(nreloc).u16(nlnno).u32(s.flags);
    }
    for (const Sec &s : secs) b.raw(s.data);
    for (const Sec &s : secs)
      for (const std::string &r : s.relocs) b.raw(r);
    for (const Sec &s : secs)
      for (const std::string &l : s.lines) b.raw(l);
    for (const std::string &e : syms) b.raw(e);
    if (strtab && !syms.empty())
      b.u32(strtab_size >= 0 ? (uint32_t)strtab_size : 4 + (uint32_t)strings.size()).raw(strings);
    return b.s;
  }
};

// A full 72-byte optional header.
inline std::string full_opthdr(unsigned cputype, unsigned algntext = 2, unsigned algndata = 3, uint32_t entry = 0) {
  Bytes b;
  b.u16(RSMAGIC).u16(1).u32(0).u32(0).u32(0).u32(entry).u32(0).u32(0).u32(0x1234);
  b.u16(0).u16(1).u16(2).u16(2).u16(0).u16(0).u16(algntext).u16(algndata).u16(('1' << 8) | 'L');
  b.u16(cputype).u32(0).u32(0).fixed("", 12);
  return b.s;
}

// Captures the library's reports, with %B and %A (whose arguments come
// first) replaced by the file's base name and the section's name.
struct Reports {
  static std::string &text() {
    static std::string s;
    return s;
  }
  static void handler(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string f;
    for (const char *p = fmt; *p; p++) {
      if (p[0] == '%' && (p[1] == 'B' || p[1] == 'A')) {
        const char *name;
        if (p[1] == 'B') {
          kodo_file *file = va_arg(ap, kodo_file *);
          name = file->filename ? file->filename : "";
          if (const char *slash = strrchr(name, '/')) name = slash + 1;
        } else
          name = va_arg(ap, kodo_section *)->name;
        for (const char *n = name; *n; n++) f += *n == '%' ? std::string("%%") : std::string(1, *n);
        p++;
      } else
        f += *p;
    }
    char buf[4096];
    vsnprintf(buf, sizeof buf, f.c_str(), ap);
    va_end(ap);
    text() += buf;
    text() += "\n";
  }
  kodo_error_handler_type saved;
  Reports() : saved(kodo_set_error_handler(handler)) { text().clear(); }
  ~Reports() { kodo_set_error_handler(saved); }
};

// A lasting copy of a file name: the library keeps the name it is given.
inline const char *lasting(const std::string &path) {
  static std::set<std::string> names;
  return names.insert(path).first->c_str();
}

// Opens PATH and recognises it through the target list.
inline kodo_file *open_object(const std::string &path) {
  kodo_file *f = kodo_openr(lasting(path), nullptr);
  if (f && !kodo_check_format(f, kodo_object)) {
    kodo_close(f);
    return nullptr;
  }
  return f;
}

// The symbols of a file, null-terminated.
inline std::vector<kodo_symbol *> symbols_of(kodo_file *f) {
  long bound = kodo_get_symtab_upper_bound(f);
  if (bound < 0) return {};
  std::vector<kodo_symbol *> syms(bound / sizeof(kodo_symbol *));
  long n = kodo_canonicalize_symtab(f, syms.data());
  if (n < 0) return {};
  return syms;
}

// The full listing of a symbol as the dumper prints it.
inline std::string print_full(kodo_file *f, kodo_symbol *s) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *m = open_memstream(&buf, &len);
  kodo_print_symbol(f, m, s, kodo_print_symbol_all);
  fclose(m);
  std::string out(buf, len);
  free(buf);
  return out;
}

// A COFF symbol of an output file with a native entry of NUMAUX auxiliary
// entries (zeroed; the caller fills them).
inline coff_symbol *native_symbol(kodo_file *out, const char *name, kodo_section *sec, kodo_vma value, unsigned flags,
                                  unsigned sclass, unsigned type, unsigned numaux) {
  coff_symbol *cs = (coff_symbol *)kodo_make_empty_symbol(out);
  cs->symbol.name = name;
  cs->symbol.section = sec;
  cs->symbol.value = value;
  cs->symbol.flags = flags;
  cs->native = (coff_combined_entry *)kodo_zalloc2(out, numaux + 1, sizeof(coff_combined_entry));
  cs->native->is_sym = 1;
  cs->native->u.syment.n_sclass = sclass;
  cs->native->u.syment.n_type = type;
  cs->native->u.syment.n_numaux = numaux;
  return cs;
}

inline kodo_file *new_output(const std::string &path) {
  kodo_file *out = kodo_openw(lasting(path), "aixcoff-rs6000");
  if (out == nullptr || !kodo_set_format(out, kodo_object) ||
      !kodo_set_arch_mach(out, kodo_arch_rs6000, kodo_mach_rs6k))
    return nullptr;
  return out;
}

#endif
