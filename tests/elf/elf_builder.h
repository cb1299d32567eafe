// Hand-made ELF images for the reader tests: a few sections laid out after
// the file header, the section-name table and the section header table.
#ifndef TESTS_ELF_BUILDER_H
#define TESTS_ELF_BUILDER_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <unistd.h>
#include <string>
#include <vector>

#include "kodo/elf/common.h"
#include "kodo/elf/ppc.h"
#include "tests/common/scratch_area.h"

// Builds ELF files in memory, byte by byte, so that tests control every header field a reader
// sees. An elf_image has its mode fields set first and its sections added after, because sym, rela
// and word encode with the byte order and class in force when they are called; bytes() then lays
// everything out and leaves the image unchanged. sample_object follows that path for a relocatable
// file, while sample_core borrows an elf_image for its byte order alone and writes the core file's
// headers itself. write_temp puts finished bytes on disk for the library to open.
struct elf_image {
  bool big = true;
  bool is64 = false;
  unsigned type = 1;      // ET_REL
  unsigned machine = 20;  // EM_PPC
  unsigned char osabi = 0;

  struct section {
    std::string name;
    uint32_t type;
    uint64_t flags, addr;
    std::vector<unsigned char> data;
    uint32_t link, info;
    uint64_t align, entsize;
    // Any value but all ones replaces data.size() in the section header. A .bss section needs
    // this, since its data is empty while its header must still give a size.
    uint64_t size_override = ~uint64_t{0};
  };
  std::vector<section> sections;

  // Returns the section's index (1-based; 0 is the null header).
  unsigned add(const std::string &name, uint32_t type, uint64_t flags, std::vector<unsigned char> data,
               uint32_t link = 0, uint32_t info = 0, uint64_t align = 1, uint64_t entsize = 0, uint64_t addr = 0) {
    // The initializer stops before size_override, which keeps its all-ones default; a caller that
    // wants another size sets it on sections.back() afterwards.
    sections.push_back({name, type, flags, addr, std::move(data), link, info, align, entsize});
    return static_cast<unsigned>(sections.size());
  }

  // Appends the low n bytes of v and drops the rest, so an addend of -4 widened to 64 bits still
  // comes out as ff ff ff fc in 4 big-endian bytes. For v 0x1234 and n 2 the shifts are 8 then 0,
  // giving 12 34, or 0 then 8 in little-endian order, giving 34 12.
  void put(std::vector<unsigned char> &out, uint64_t v, unsigned n) const {
    for (unsigned i = 0; i < n; i++) {
      unsigned shift = big ? 8 * (n - 1 - i) : 8 * i;
      out.push_back(static_cast<unsigned char>(v >> shift));
    }
  }
  std::vector<unsigned char> word(uint64_t v, unsigned n) const {
    std::vector<unsigned char> out;
    put(out, v, n);
    return out;
  }
  unsigned addr_size() const { return is64 ? 8 : 4; }

  // A symbol record of this class.
  void sym(std::vector<unsigned char> &out, uint32_t name, uint64_t value, uint64_t size, unsigned char info,
           unsigned char other, uint16_t shndx) const {
    // The classes differ in field order as well as width: the 64-bit record has info, other and
    // shndx ahead of value. The records take 24 and 16 bytes, which the entsize of the symbol
    // table section must match.
    if (is64) {
      put(out, name, 4);
      out.push_back(info);
      out.push_back(other);
      put(out, shndx, 2);
      put(out, value, 8);
      put(out, size, 8);
    } else {
      put(out, name, 4);
      put(out, value, 4);
      put(out, size, 4);
      out.push_back(info);
      out.push_back(other);
      put(out, shndx, 2);
    }
  }
  // A RELA record of this class.
  void rela(std::vector<unsigned char> &out, uint64_t offset, uint64_t symndx, uint64_t rtype, int64_t addend) const {
    put(out, offset, addr_size());
    // Symbol 5 with type 10 packs to 0x50a in the 32-bit class and to 0x50000000a in the 64-bit
    // one. The 32-bit form has 8 bits for the type, hence the mask.
    put(out, is64 ? (symndx << 32) | rtype : (symndx << 8) | (rtype & 0xff), addr_size());
    put(out, static_cast<uint64_t>(addend), addr_size());
  }

  std::vector<unsigned char> bytes() const {
    unsigned ehsize = is64 ? 64 : 52, shentsize = is64 ? 64 : 40;
    // Zeros hold the place of the file header, which can't be filled in until shoff is known. They
    // also make out.size() the real file offset of whatever is appended next.
    std::vector<unsigned char> out(ehsize, 0);
    std::vector<uint64_t> offsets;
    std::string shstr(1, '\0');
    std::vector<uint32_t> names;
    for (const section &s : sections) {
      names.push_back(static_cast<uint32_t>(shstr.size()));
      shstr += s.name;
      shstr += '\0';
    }
    uint32_t shstr_name = static_cast<uint32_t>(shstr.size());
    shstr += ".shstrtab";
    shstr += '\0';
    for (const section &s : sections) {
      while (s.align > 1 && out.size() % s.align) out.push_back(0);
      offsets.push_back(out.size());
      // Type 8 is SHT_NOBITS: it gets an offset like the others but adds no bytes, so the next
      // section may share that offset.
      if (s.type != 8) out.insert(out.end(), s.data.begin(), s.data.end());
    }
    uint64_t shstr_off = out.size();
    out.insert(out.end(), shstr.begin(), shstr.end());
    while (out.size() % 8) out.push_back(0);
    uint64_t shoff = out.size();
    std::vector<unsigned char> sh(shentsize, 0);
    out.insert(out.end(), sh.begin(), sh.end());
    auto emit = [&](uint32_t name, uint32_t type, uint64_t flags, uint64_t addr, uint64_t off, uint64_t size,
                    uint32_t link, uint32_t info, uint64_t align, uint64_t entsize) {
      unsigned w = addr_size();
      put(out, name, 4);
      put(out, type, 4);
      put(out, flags, w);
      put(out, addr, w);
      put(out, off, w);
      put(out, size, w);
      put(out, link, 4);
      put(out, info, 4);
      put(out, align, w);
      put(out, entsize, w);
    };
    for (size_t i = 0; i < sections.size(); i++) {
      const section &s = sections[i];
      uint64_t size = s.size_override != ~uint64_t{0} ? s.size_override : s.data.size();
      emit(names[i], s.type, s.flags, s.addr, offsets[i], size, s.link, s.info, s.align, s.entsize);
    }
    emit(shstr_name, 3, 0, 0, shstr_off, shstr.size(), 0, 0, 1, 0);
    // File header.
    std::vector<unsigned char> h;
    h.insert(h.end(), {0x7f, 'E', 'L', 'F', static_cast<unsigned char>(is64 ? 2 : 1),
                       static_cast<unsigned char>(big ? 2 : 1), 1, osabi});
    h.resize(16, 0);
    put(h, type, 2);
    put(h, machine, 2);
    put(h, 1, 4);
    put(h, 0, addr_size());
    put(h, 0, addr_size());
    put(h, shoff, addr_size());
    put(h, 0, 4);
    put(h, ehsize, 2);
    put(h, is64 ? 56 : 32, 2);
    put(h, 0, 2);
    put(h, shentsize, 2);
    // Two headers come on top of the added sections: the null one at index 0 and .shstrtab at the
    // end. For the 8 sections of sample_object this writes a count of 10 and a name-table index of
    // 9.
    put(h, sections.size() + 2, 2);
    put(h, sections.size() + 1, 2);
    std::copy(h.begin(), h.end(), out.begin());
    return out;
  }
};

// A relocatable PowerPC object: .text with relocations, .data, .bss, a COMDAT
// group holding .text.foo, and a symbol table of every binding and type.
inline elf_image sample_object(bool big = true, bool is64 = false) {
  elf_image img;
  img.big = big;
  img.is64 = is64;
  img.machine = is64 ? 21 : 20;
  std::string strtab(1, '\0');
  auto name = [&](const char *n) {
    uint32_t off = static_cast<uint32_t>(strtab.size());
    strtab += n;
    strtab += '\0';
    return off;
  };
  std::vector<unsigned char> syms;
  img.sym(syms, 0, 0, 0, 0, 0, 0);
  img.sym(syms, 0, 0, 0, elf_st_info(STB_LOCAL, STT_SECTION), 0, 1);
  img.sym(syms, name("loc"), 4, 0, elf_st_info(STB_LOCAL, STT_NOTYPE), 0, 2);
  img.sym(syms, name("file.c"), 0, 0, elf_st_info(STB_LOCAL, STT_FILE), 0, 0xfff1);
  img.sym(syms, name("foo"), 0, 4, elf_st_info(STB_LOCAL, STT_FUNC), 0, 5);
  img.sym(syms, name("gfunc"), 0, 8, elf_st_info(STB_GLOBAL, STT_FUNC), STV_HIDDEN, 1);
  img.sym(syms, name("gobj"), 0, 4, elf_st_info(STB_GLOBAL, STT_OBJECT), 0, 2);
  img.sym(syms, name("wk"), 0, 0, elf_st_info(STB_WEAK, STT_NOTYPE), 0, 0);
  img.sym(syms, name("und"), 0, 0, elf_st_info(STB_GLOBAL, STT_NOTYPE), 0, 0);
  img.sym(syms, name("com"), 8, 24, elf_st_info(STB_GLOBAL, STT_OBJECT), 0, 0xfff2);
  img.sym(syms, name("uniq"), 4, 4, elf_st_info(STB_GNU_UNIQUE, STT_OBJECT), 0, 2);
  img.sym(syms, name("tls"), 0, 4, elf_st_info(STB_GLOBAL, STT_TLS), 0, 2);
  img.sym(syms, name("ifn"), 8, 4, elf_st_info(STB_GLOBAL, STT_GNU_IFUNC), 0, 1);
  std::vector<unsigned char> rel;
  // The second argument counts the symbol records above from 0: 5 is gfunc, 1 the .text section
  // symbol, 8 und. The last record, ifn, is 12, so 13 lies one past the table until a symbol is
  // added.
  img.rela(rel, 0, 5, R_PPC_REL24, 0);
  img.rela(rel, 6, 1, R_PPC_ADDR16_HA, 0x10);
  img.rela(rel, 8, 8, R_PPC_ADDR32, -4);
  img.rela(rel, 12, 13, R_PPC_ADDR32, 0);
  // A group's contents are a flag word followed by the section numbers of its members; 5 is
  // .text.foo.
  std::vector<unsigned char> group = img.word(GRP_COMDAT, 4);
  std::vector<unsigned char> member = img.word(5, 4);
  group.insert(group.end(), member.begin(), member.end());

  // The order of these calls fixes the section numbers used elsewhere in this function: .text 1,
  // .data 2, .bss 3, .group 4, .text.foo 5, .rela.text 6, .symtab 7, .strtab 8. Inserting a
  // section means renumbering symbols, links and the group member.
  img.add(".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, std::vector<unsigned char>(16, 0x60), 0, 0, 4);
  img.add(".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, std::vector<unsigned char>(8, 1), 0, 0, 4);
  img.add(".bss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE, {}, 0, 0, 8);
  img.sections.back().size_override = 16;
  img.add(".group", SHT_GROUP, 0, group, 7, 4, 4, 4);
  img.add(".text.foo", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR | SHF_GROUP, std::vector<unsigned char>(4, 0), 0, 0, 4);
  img.add(".rela.text", SHT_RELA, SHF_INFO_LINK, rel, 7, 1, img.addr_size(), is64 ? 24 : 12);
  // Info 5 is the index of the first symbol that is not local, gfunc, so the local records must
  // stay together at the front.
  img.add(".symtab", SHT_SYMTAB, 0, syms, 8, 5, img.addr_size(), is64 ? 24 : 16);
  img.add(".strtab", SHT_STRTAB, 0, std::vector<unsigned char>(strtab.begin(), strtab.end()));
  return img;
}

// A 32-bit big-endian PowerPC core file with one PT_NOTE segment holding
// a process-status note (268 bytes: signal 11, pid 100), a floating-point
// register note and, when asked, a note whose descriptor runs past the end.
inline std::vector<unsigned char> sample_core(bool broken = false) {
  elf_image w;
  std::vector<unsigned char> notes;
  auto note = [&](const char *name, unsigned type, const std::vector<unsigned char> &desc, uint64_t descsz) {
    size_t nlen = strlen(name) + 1;
    // The name length counts the terminating null but not the padding: "CORE" gives 5 and takes 8
    // bytes. The descriptor size is a separate argument so that it can disagree with the bytes
    // that follow.
    w.put(notes, nlen, 4);
    w.put(notes, descsz, 4);
    w.put(notes, type, 4);
    notes.insert(notes.end(), name, name + nlen);
    while (notes.size() % 4) notes.push_back(0);
    notes.insert(notes.end(), desc.begin(), desc.end());
    while (notes.size() % 4) notes.push_back(0);
  };
  std::vector<unsigned char> prs(268, 0);
  // The signal and the pid are big-endian fields, at 12 and 24, so a small value lands in the last
  // byte of each.
  prs[13] = 11;
  prs[27] = 100;
  note("CORE", NT_PRSTATUS, prs, prs.size());
  note("CORE", NT_FPREGSET, std::vector<unsigned char>(264, 0), 264);
  if (broken) note("CORE", NT_PRSTATUS, {}, 4096);
  std::vector<unsigned char> file(52, 0);
  const unsigned char ident[8] = {0x7f, 'E', 'L', 'F', 1, 2, 1, 0};
  memcpy(file.data(), ident, 8);
  auto put = [&](size_t off, uint64_t v, unsigned n) {
    std::vector<unsigned char> bytes = w.word(v, n);
    std::copy(bytes.begin(), bytes.end(), file.begin() + off);
  };
  put(16, ET_CORE, 2);
  put(18, EM_PPC, 2);
  put(20, 1, 4);
  put(28, 52, 4);
  put(40, 52, 2);
  put(42, 32, 2);
  put(44, 1, 2);
  // The program header is appended right after the 52-byte file header, which is the offset stored
  // at 28. Its own 32 bytes put the notes at 84.
  w.put(file, PT_NOTE, 4);
  w.put(file, 84, 4);
  w.put(file, 0, 4);
  w.put(file, 0, 4);
  w.put(file, notes.size(), 4);
  w.put(file, 0, 4);
  w.put(file, 0, 4);
  w.put(file, 4, 4);
  file.insert(file.end(), notes.begin(), notes.end());
  return file;
}

// File names handed to the library must outlive the handles.
inline const char *kept_name(const std::string &path) {
  // A list never moves its elements when it grows, so pointers returned earlier stay valid; a
  // vector could relocate the strings.
  static std::list<std::string> names;
  names.push_back(path);
  return names.back().c_str();
}

inline std::string write_temp(const std::vector<unsigned char> &bytes, const std::string &stem) {
  // The process id keeps test programs running at the same time apart, but one stem used twice in
  // a process names the same file. If the file can't be opened the path is still returned, and the
  // failure shows up when the caller opens it.
  std::string path = scratch_program_path() + "/elf_test_" + stem + "_" + std::to_string(::getpid()) + ".o";
  FILE *f = fopen(path.c_str(), "wb");
  if (f) {
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  return path;
}

#endif
