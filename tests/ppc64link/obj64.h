// Small 64-bit PowerPC relocatable objects made byte by byte for the link
// tests: sections with their contents, symbols and RELA relocations,
// written as a big-endian ELF64 file.
#ifndef TESTS_PPC64LINK_OBJ64_H
#define TESTS_PPC64LINK_OBJ64_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "kodo/kodo.h"
#include "kodo/elf/common.h"
#include "kodo/elf/ppc64.h"
#include "tests/common/scratch_area.h"

namespace t64 {

// A file name in the program's scratch directory, which goes when the
// program ends.
inline std::string temp_path(const std::string &tag) {
  // The process id keeps runs that share a directory apart, and the counter keeps calls within one
  // run apart, so the same tag can be used twice without one file overwriting the other.
  static int counter = 0;
  return scratch_program_path() + "/ppc64link_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
         tag;
}

// Instruction words and doublewords, big-endian.
inline std::vector<uint8_t> words(std::initializer_list<uint32_t> ws) {
  std::vector<uint8_t> out;
  // The most significant byte goes first, so 0x48000001 becomes the bytes 48 00 00 01.
  for (uint32_t w : ws)
    for (int i = 3; i >= 0; i--) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return out;
}
inline std::vector<uint8_t> zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

// BL and B have a zero displacement, which a relocation on the word fills in. They differ only in
// the low bit, which makes the branch save its return address.
constexpr uint32_t NOP = 0x60000000, BL = 0x48000001, B = 0x48000000, BLR = 0x4e800020;

// Sections and symbols are only collected here, in call order. Names are resolved to indices when
// bytes() runs, so a relocation may name a symbol that is added later.
struct obj64 {
  struct rel {
    uint64_t offset;
    std::string sym;  // a symbol, or a section name for its section symbol; "" for index 0
    unsigned type;
    int64_t addend;
  };
  struct sec {
    std::string name;
    uint32_t type;
    uint64_t flags;
    std::vector<uint8_t> data;
    // The size written for a SHT_NOBITS section, whose data is ignored. Other types take their
    // size from data.
    uint64_t nobits_size;
    uint64_t align;
    std::vector<rel> relocs;
  };
  struct sym {
    std::string name;
    std::string sec;  // "" undefined, "*ABS*", "*COM*", or a section name
    uint64_t value, size;
    unsigned bind, type, other;
  };
  std::vector<sec> secs;
  std::vector<sym> syms;

  // The reference points into secs, so a later add, text, data or bss may invalidate it when the
  // vector grows. Finish with it before adding the next section.
  sec &add(const std::string &name, uint32_t type, uint64_t flags, std::vector<uint8_t> data, uint64_t align = 8) {
    secs.push_back({name, type, flags, std::move(data), 0, align, {}});
    return secs.back();
  }
  sec &text(std::vector<uint8_t> data, const std::string &name = ".text") {
    return add(name, SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, std::move(data), 4);
  }
  sec &data(std::vector<uint8_t> d, const std::string &name = ".data") {
    return add(name, SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, std::move(d));
  }
  sec &bss(uint64_t size, const std::string &name = ".bss", uint64_t flags = SHF_ALLOC | SHF_WRITE) {
    sec &s = add(name, SHT_NOBITS, flags, {});
    s.nobits_size = size;
    return s;
  }
  // Returns the first section of that name, or null. The pointer lasts only until another section
  // is added.
  sec *find(const std::string &name) {
    for (sec &s : secs)
      if (s.name == name) return &s;
    return nullptr;
  }
  void global(const std::string &name, const std::string &s, uint64_t value, unsigned type = STT_FUNC,
              uint64_t size = 0, unsigned other = 0) {
    syms.push_back({name, s, value, size, STB_GLOBAL, type, other});
  }
  void weak(const std::string &name, const std::string &s, uint64_t value, unsigned type = STT_FUNC) {
    syms.push_back({name, s, value, 0, STB_WEAK, type, 0});
  }
  void local(const std::string &name, const std::string &s, uint64_t value, unsigned type = STT_NOTYPE) {
    syms.push_back({name, s, value, 0, STB_LOCAL, type, 0});
  }
  void undef(const std::string &name, unsigned bind = STB_GLOBAL, unsigned type = STT_NOTYPE) {
    syms.push_back({name, "", 0, 0, bind, type, 0});
  }
  void reloc(const std::string &secname, uint64_t offset, const std::string &s, unsigned type, int64_t addend = 0) {
    // The section must already have been added, because the result of find is used directly.
    find(secname)->relocs.push_back({offset, s, type, addend});
  }
  // A function descriptor in ".opd" for code at `code` (a symbol or
  // section), named `name` when that is not empty, with its relocations.
  void descriptor(const std::string &name, const std::string &code, int64_t code_addend = 0) {
    sec *opd = find(".opd");
    if (!opd) opd = &add(".opd", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, {});
    // Each descriptor takes 24 bytes: the code address, the TOC base and a third doubleword left
    // zero. The second one therefore starts at 24, with its relocations at 24 and 32. Relocations
    // stay in this order, two per descriptor, so relocs[2] is the code address of the second.
    uint64_t off = opd->data.size();
    opd->data.resize(off + 24, 0);
    opd->relocs.push_back({off, code, R_PPC64_ADDR64, code_addend});
    opd->relocs.push_back({off + 8, "", R_PPC64_TOC, 0});
    if (!name.empty()) global(name, ".opd", off, STT_FUNC, 24);
  }

  // Appends the low n bytes of v, highest first: put(out, 21, 2) appends 00 15.
  static void put(std::vector<uint8_t> &out, uint64_t v, unsigned n) {
    for (unsigned i = 0; i < n; i++) out.push_back(static_cast<uint8_t>(v >> (8 * (n - 1 - i))));
  }

  // Builds the file front to back: room for the ELF header, section contents, relocations, symbol
  // table, the two string tables, then the section headers. The ELF header is filled in last,
  // since it needs the position and number of the section headers. An unknown section or symbol
  // name makes a map lookup throw std::out_of_range.
  std::vector<uint8_t> bytes() const {
    std::map<std::string, unsigned> secidx;
    // Header 0 is the null header, so section i has index i + 1.
    for (size_t i = 0; i < secs.size(); i++) secidx[secs[i].name] = static_cast<unsigned>(i + 1);
    // Headers run null, sections, one relocation section per section with relocations, then
    // .symtab, .strtab and .shstrtab. With three sections, two of them relocated, .symtab is
    // header 6. The count must match the loop that writes the relocation headers, which use this
    // index before .symtab exists.
    unsigned nrel = 0;
    for (const sec &s : secs) nrel += !s.relocs.empty();
    unsigned symtab_idx = static_cast<unsigned>(secs.size()) + nrel + 1;

    // Symbols: null, a section symbol per section, locals, then globals.
    std::string strtab(1, '\0');
    std::vector<uint8_t> symtab;
    std::map<std::string, unsigned> symidx;
    unsigned count = 0;
    auto addsym = [&](const std::string &name, uint64_t value, uint64_t size, unsigned info, unsigned other,
                      unsigned shndx) {
      // Offset 0 is the null byte that opens strtab, which gives unnamed symbols an empty name.
      uint32_t nameoff = 0;
      if (!name.empty()) {
        nameoff = static_cast<uint32_t>(strtab.size());
        strtab += name;
        strtab += '\0';
      }
      put(symtab, nameoff, 4);
      symtab.push_back(static_cast<uint8_t>(info));
      symtab.push_back(static_cast<uint8_t>(other));
      put(symtab, shndx, 2);
      put(symtab, value, 8);
      put(symtab, size, 8);
      // The index of the symbol just written.
      return count++;
    };
    addsym("", 0, 0, 0, 0, 0);
    // A section symbol has no name of its own but is filed under the name of its section, which
    // lets a relocation refer to ".toc" directly. A named symbol with the same name, added below,
    // would replace it in symidx.
    for (size_t i = 0; i < secs.size(); i++)
      symidx[secs[i].name] = addsym("", 0, 0, STT_SECTION, 0, static_cast<unsigned>(i + 1));
    auto shndx_of = [&](const std::string &s) -> unsigned {
      if (s.empty()) return 0;
      if (s == "*ABS*") return 0xfff1;
      if (s == "*COM*") return 0xfff2;
      return secidx.at(s);
    };
    for (const sym &s : syms)
      if (s.bind == STB_LOCAL)
        symidx[s.name] = addsym(s.name, s.value, s.size, (s.bind << 4) | s.type, s.other, shndx_of(s.sec));
    // ELF requires local symbols to come before all others and sh_info of the symbol table to hold
    // the index of the first non-local one. Hence the two passes over syms.
    unsigned first_global = count;
    for (const sym &s : syms)
      if (s.bind != STB_LOCAL)
        symidx[s.name] = addsym(s.name, s.value, s.size, (s.bind << 4) | s.type, s.other, shndx_of(s.sec));

    std::string shstrtab(1, '\0');
    // Appends a section name and returns its offset. Every name must be added before shstrtab is
    // copied into the file.
    auto shname = [&](const std::string &n) {
      uint32_t off = static_cast<uint32_t>(shstrtab.size());
      shstrtab += n;
      shstrtab += '\0';
      return off;
    };
    struct hdr {
      uint32_t name, type;
      uint64_t flags, offset, size;
      uint32_t link, info;
      uint64_t align, entsize;
    };
    std::vector<hdr> hdrs(1, hdr{});
    // Reserves the 64 bytes of the ELF header, so offsets taken from out.size() are already final
    // file offsets.
    std::vector<uint8_t> out(64, 0);
    // Pads with zeros up to the alignment and returns where the data starts: with 76 bytes written
    // and an alignment of 8, four zeros are added and the result is 80. Alignment 0 counts as 1.
    auto place = [&](const std::vector<uint8_t> &d, uint64_t align) {
      while (out.size() % (align ? align : 1)) out.push_back(0);
      uint64_t off = out.size();
      out.insert(out.end(), d.begin(), d.end());
      return off;
    };
    for (const sec &s : secs) {
      // A SHT_NOBITS section takes no room in the file; its offset is merely the current end.
      uint64_t off = s.type == SHT_NOBITS ? out.size() : place(s.data, s.align);
      uint64_t size = s.type == SHT_NOBITS ? s.nobits_size : s.data.size();
      hdrs.push_back({shname(s.name), s.type, s.flags, off, size, 0, 0, s.align, 0});
    }
    for (size_t i = 0; i < secs.size(); i++) {
      const sec &s = secs[i];
      if (s.relocs.empty()) continue;
      std::vector<uint8_t> r;
      for (const rel &x : s.relocs) {
        put(r, x.offset, 8);
        uint64_t idx = x.sym.empty() ? 0 : symidx.at(x.sym);
        // r_info holds the symbol index in the upper 32 bits and the type in the lower 32: symbol
        // 5 with type 10 gives 0x50000000a.
        put(r, idx << 32 | x.type, 8);
        put(r, static_cast<uint64_t>(x.addend), 8);
      }
      uint64_t off = place(r, 8);
      // sh_link names the symbol table and sh_info the section the relocations apply to. Each
      // entry is three doublewords, 24 bytes.
      hdrs.push_back({shname(".rela" + s.name), SHT_RELA, SHF_INFO_LINK, off, r.size(), symtab_idx,
                      static_cast<uint32_t>(i + 1), 8, 24});
    }
    uint64_t symoff = place(symtab, 8);
    // sh_link is the string table, whose header is pushed straight after this one.
    hdrs.push_back({shname(".symtab"), SHT_SYMTAB, 0, symoff, symtab.size(), symtab_idx + 1, first_global, 8, 24});
    uint64_t stroff = place(std::vector<uint8_t>(strtab.begin(), strtab.end()), 1);
    hdrs.push_back({shname(".strtab"), SHT_STRTAB, 0, stroff, strtab.size(), 0, 0, 1, 0});
    // The table holds its own name, so this has to be added before the contents are copied and the
    // size is taken.
    uint32_t shstrname = shname(".shstrtab");
    uint64_t shstroff = place(std::vector<uint8_t>(shstrtab.begin(), shstrtab.end()), 1);
    hdrs.push_back({shstrname, SHT_STRTAB, 0, shstroff, shstrtab.size(), 0, 0, 1, 0});
    while (out.size() % 8) out.push_back(0);
    uint64_t shoff = out.size();
    // Each header comes to 64 bytes, the entry size given in the ELF header. The constant 0 is the
    // address, which a relocatable file leaves unset.
    for (const hdr &h : hdrs) {
      put(out, h.name, 4);
      put(out, h.type, 4);
      put(out, h.flags, 8);
      put(out, 0, 8);
      put(out, h.offset, 8);
      put(out, h.size, 8);
      put(out, h.link, 4);
      put(out, h.info, 4);
      put(out, h.align, 8);
      put(out, h.entsize, 8);
    }
    std::vector<uint8_t> eh;
    // After the magic come class 2 (64-bit), data encoding 2 (big-endian) and version 1.
    eh.insert(eh.end(), {0x7f, 'E', 'L', 'F', 2, 2, 1, 0});
    eh.resize(16, 0);
    put(eh, ET_REL, 2);
    put(eh, 21, 2);  // EM_PPC64
    put(eh, 1, 4);
    put(eh, 0, 8);
    put(eh, 0, 8);
    put(eh, shoff, 8);
    put(eh, 0, 4);
    put(eh, 64, 2);
    put(eh, 0, 2);
    put(eh, 0, 2);
    put(eh, 64, 2);
    put(eh, hdrs.size(), 2);
    // The index of the section name table, which is the last header pushed.
    put(eh, hdrs.size() - 1, 2);
    std::copy(eh.begin(), eh.end(), out.begin());
    return out;
  }

  std::string write(const std::string &tag) const {
    std::string path = temp_path(tag);
    std::vector<uint8_t> b = bytes();
    FILE *f = fopen(path.c_str(), "wb");
    if (f) {
      fwrite(b.data(), 1, b.size(), f);
      fclose(f);
    }
    return path;
  }
};

// An archive of objects, with its symbol map, written through the library.
inline std::string write_archive(const std::vector<obj64> &members, const std::string &tag) {
  // Each member is written to a temporary file and reopened through the library, because the
  // archive is built from open files linked by next_member. The temporary files are removed on
  // success and failure alike.
  std::string path = temp_path(tag + ".a");
  std::vector<std::string> paths;
  for (size_t i = 0; i < members.size(); i++) paths.push_back(members[i].write(tag + std::to_string(i) + ".o"));
  kodo_file *ar = kodo_openw(path.c_str(), "elf64-powerpc");
  bool ok = ar && kodo_set_format(ar, kodo_archive);
  std::vector<kodo_file *> files;
  for (const std::string &p : paths) {
    kodo_file *f = ok ? kodo_openr(p.c_str(), nullptr) : nullptr;
    if (!f || !kodo_check_format(f, kodo_object)) {
      ok = false;
      break;
    }
    if (!files.empty()) files.back()->next_member = f;
    files.push_back(f);
  }
  if (ok) {
    ar->has_armap = 1;
    // The first member stands for the whole chain. Members stay open until the archive itself has
    // been closed, and are closed afterwards.
    kodo_set_archive_head(ar, files.empty() ? nullptr : files[0]);
    ok = kodo_close(ar);
  } else if (ar) {
    kodo_close_all_done(ar);
  }
  for (kodo_file *f : files) kodo_close(f);
  for (const std::string &p : paths) remove(p.c_str());
  // An empty string tells the caller that some step failed.
  return ok ? path : "";
}

}  // namespace t64

#endif
