// Test fixtures of the linking tests: a builder of small relocatable
// PowerPC objects from a description (sections, symbols, relocations),
// archives written through the library, and a miniature linker that drives
// the library's link operations the way the linker program does, with
// callbacks that record what they are told.
#ifndef TESTS_ELFLINK_LINK_FIXTURE_H
#define TESTS_ELFLINK_LINK_FIXTURE_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "kodo/elf-link.h"
#include "kodo/elf/ppc.h"
#include "tests/common/scratch_area.h"

namespace tfix {

// A file name for a test's input or output, in the program's scratch
// directory; the files go when the program ends (KEEP_FILES=1 leaves them
// for a look).
inline std::string temp_path(const std::string &tag) {
  // The process id keeps parallel runs apart and the counter keeps calls within one run apart, so
  // the same tag can be used repeatedly without a name clash.
  static int counter = 0;
  return scratch_program_path() + "/elflink_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" + tag;
}

// A relocatable object described by its sections, symbols and relocations.
struct tobj {
  // Selects the byte order twice over: put follows it for every multi-byte field, and bytes
  // records it in the ELF identification. Section data is copied as given, so it must already be
  // in the matching order.
  bool big = true;
  struct trel {
    uint64_t offset;
    std::string sym;  // a symbol name, or a section name for its section symbol
    unsigned type;
    int64_t addend;
    int64_t raw_sym = -1;  // a symbol index to write instead of the name's
  };
  struct tsec {
    std::string name;
    uint32_t type;
    uint64_t flags;
    std::vector<uint8_t> data;
    // Read only for SHT_NOBITS sections; any other type takes its size from its contents.
    uint64_t nobits_size;
    uint32_t align;
    uint64_t entsize;
    std::string link_to;  // SHF_LINK_ORDER target
    std::vector<trel> relocs;
    std::vector<std::string> group_members;  // for SHT_GROUP
    std::string group_sig;
  };
  struct tsym {
    std::string name;
    std::string sec;  // "" undefined, "*ABS*", "*COM*", or a section name
    uint64_t value, size;
    unsigned bind, type, other;
    int64_t raw_shndx = -1;  // a section index to write instead
  };
  // Position here decides the section index in the file: element 0 becomes section 1, because
  // index 0 is the null section.
  std::vector<tsec> secs;
  std::vector<tsym> syms;

  // The returned reference points into secs, so the next section or group added may invalidate it.
  // Use it at once, as bss does.
  tsec &sec(const std::string &name, uint32_t type, uint64_t flags, std::vector<uint8_t> data, uint32_t align = 4,
            uint64_t entsize = 0) {
    secs.push_back({name, type, flags, std::move(data), 0, align, entsize, "", {}, {}, ""});
    return secs.back();
  }
  tsec &text(std::vector<uint8_t> data, const std::string &name = ".text") {
    return sec(name, SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, std::move(data));
  }
  tsec &data(std::vector<uint8_t> d, const std::string &name = ".data") {
    return sec(name, SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, std::move(d));
  }
  tsec &bss(uint64_t size, const std::string &name = ".bss") {
    tsec &s = sec(name, SHT_NOBITS, SHF_ALLOC | SHF_WRITE, {});
    s.nobits_size = size;
    return s;
  }
  // A COMDAT group named by SIG (a symbol of this object) holding the
  // named sections; it goes first, as assemblers place it.
  void group(const std::string &sig, const std::vector<std::string> &members) {
    // The members must have been added already, because the result of find is dereferenced
    // directly.
    for (const std::string &m : members) find(m)->flags |= SHF_GROUP;
    tsec g{".group", SHT_GROUP, 0, {}, 0, 4, 4, "", {}, members, sig};
    // Inserting at the front moves every other section up by one index. That does no harm, since
    // relocations and symbols refer to sections by name and the numbers are worked out only in
    // bytes.
    secs.insert(secs.begin(), g);
  }
  // Gives the first section of that name, or null. The index map in bytes keeps the last one
  // instead, so names that are referred to should be unique.
  tsec *find(const std::string &name) {
    for (tsec &s : secs)
      if (s.name == name) return &s;
    return nullptr;
  }
  void global(const std::string &name, const std::string &sec, uint64_t value, uint64_t size = 0,
              unsigned type = STT_NOTYPE, unsigned other = 0) {
    syms.push_back({name, sec, value, size, STB_GLOBAL, type, other});
  }
  void weak(const std::string &name, const std::string &sec, uint64_t value, uint64_t size = 0,
            unsigned type = STT_NOTYPE) {
    syms.push_back({name, sec, value, size, STB_WEAK, type, 0});
  }
  void local(const std::string &name, const std::string &sec, uint64_t value, uint64_t size = 0,
             unsigned type = STT_NOTYPE) {
    syms.push_back({name, sec, value, size, STB_LOCAL, type, 0});
  }
  void undef(const std::string &name, unsigned bind = STB_GLOBAL) { syms.push_back({name, "", 0, 0, bind, 0, 0}); }
  void common(const std::string &name, uint64_t size, uint64_t align) {
    // For a common symbol ELF keeps the required alignment in the value field, hence align in the
    // place of an address.
    syms.push_back({name, "*COM*", align, size, STB_GLOBAL, STT_OBJECT, 0});
  }
  void rel(const std::string &secname, uint64_t offset, const std::string &sym, unsigned type, int64_t addend = 0) {
    find(secname)->relocs.push_back({offset, sym, type, addend});
  }
  void raw_rel(const std::string &secname, uint64_t offset, int64_t symidx, unsigned type, int64_t addend = 0) {
    // The empty name is never looked up as long as symidx is not negative, so a test can write an
    // index that no symbol has. Only its low 24 bits fit in the relocation entry.
    find(secname)->relocs.push_back({offset, "", type, addend, symidx});
  }

  // Appends the low n bytes of v in the object's byte order: 0x1234 with n = 2 gives 12 34 when
  // big, 34 12 otherwise. Higher bits are dropped, so a negative addend cast to unsigned comes out
  // as 32-bit two's complement.
  void put(std::vector<uint8_t> &out, uint64_t v, unsigned n) const {
    for (unsigned i = 0; i < n; i++) out.push_back(static_cast<uint8_t>(v >> (big ? 8 * (n - 1 - i) : 8 * i)));
  }

  std::vector<uint8_t> bytes() const {
    // Section indexes: user sections from 1, then their relocation
    // sections, then .symtab, .strtab, .shstrtab.
    std::map<std::string, unsigned> secidx;
    for (size_t i = 0; i < secs.size(); i++) secidx[secs[i].name] = static_cast<unsigned>(i + 1);
    unsigned nrel = 0;
    for (const tsec &s : secs)
      if (!s.relocs.empty()) nrel++;
    // These indexes are needed before the headers exist, so the sum must agree with the order in
    // which hdrs is filled below. With three sections, two of them having relocations, the
    // relocation sections are 4 and 5, .symtab is 6, .strtab 7 and .shstrtab 8.
    unsigned symtab_idx = static_cast<unsigned>(secs.size()) + nrel + 1;
    unsigned strtab_idx = symtab_idx + 1, shstrtab_idx = symtab_idx + 2;

    // Symbols: null, one section symbol per section, locals, globals.
    std::string strtab(1, '\0');
    std::vector<uint8_t> symtab;
    // Section names and symbol names share this map, and a later entry replaces an earlier one: a
    // symbol named like a section takes over relocations against that name.
    std::map<std::string, unsigned> symidx;
    // Appends one 16-byte symbol entry and returns its index. Unnamed symbols use offset 0, where
    // strtab holds its initial NUL.
    auto addsym = [&](const std::string &name, uint64_t value, uint64_t size, unsigned info, unsigned other,
                      unsigned shndx) {
      uint32_t nameoff = 0;
      if (!name.empty()) {
        nameoff = static_cast<uint32_t>(strtab.size());
        strtab += name;
        strtab += '\0';
      }
      put(symtab, nameoff, 4);
      put(symtab, value, 4);
      put(symtab, size, 4);
      symtab.push_back(static_cast<uint8_t>(info));
      symtab.push_back(static_cast<uint8_t>(other));
      put(symtab, shndx, 2);
      return static_cast<unsigned>(symtab.size() / 16 - 1);
    };
    addsym("", 0, 0, 0, 0, 0);
    // Entered right after the null symbol, each section symbol gets the same index as its section.
    // This is what lets a relocation name a section directly.
    for (size_t i = 0; i < secs.size(); i++)
      symidx[secs[i].name] = addsym("", 0, 0, (STB_LOCAL << 4) | STT_SECTION, 0, static_cast<unsigned>(i + 1));
    // A raw index wins over the name. The two constants are the reserved indexes for absolute and
    // common symbols; an unknown section name makes at throw.
    auto shndx_of = [&](const tsym &s) -> unsigned {
      if (s.raw_shndx >= 0) return static_cast<unsigned>(s.raw_shndx);
      if (s.sec.empty()) return 0;
      if (s.sec == "*ABS*") return 0xfff1;
      if (s.sec == "*COM*") return 0xfff2;
      return secidx.at(s.sec);
    };
    // ELF requires local symbols to come before all others, whatever order the test added them in,
    // so the list is walked twice.
    for (const tsym &s : syms)
      if (s.bind == STB_LOCAL)
        symidx[s.name] = addsym(s.name, s.value, s.size, (s.bind << 4) | s.type, s.other, shndx_of(s));
    // Goes into the info field of .symtab, which holds the index of the first non-local symbol.
    // With three sections and two locals it is 1 + 3 + 2 = 6.
    unsigned first_global = static_cast<unsigned>(symtab.size() / 16);
    for (const tsym &s : syms)
      if (s.bind != STB_LOCAL)
        symidx[s.name] = addsym(s.name, s.value, s.size, (s.bind << 4) | s.type, s.other, shndx_of(s));

    struct hdr {
      std::string name;
      uint32_t type;
      uint64_t flags;
      std::vector<uint8_t> data;
      // Kept apart from data because a NOBITS section has a size but no bytes in the file.
      uint64_t size;
      uint32_t link, info, align;
      uint64_t entsize;
    };
    std::vector<hdr> hdrs;
    for (const tsec &s : secs) {
      std::vector<uint8_t> d = s.data;
      uint32_t link = 0, info = 0;
      // Group contents are generated here: a flag word, then the section index of each member. A
      // COMDAT group holding only section 2 becomes the words 1, 2. The link and info fields lead
      // to the signature symbol, which must be in this object.
      if (s.type == SHT_GROUP) {
        d.clear();
        put(d, GRP_COMDAT, 4);
        for (const std::string &m : s.group_members) put(d, secidx.at(m), 4);
        link = symtab_idx;
        info = symidx.at(s.group_sig);
      }
      if (!s.link_to.empty()) link = secidx.at(s.link_to);
      hdrs.push_back({s.name, s.type, s.flags, d, s.type == SHT_NOBITS ? s.nobits_size : d.size(), link, info, s.align,
                      s.entsize});
    }
    // A second pass, so that relocation sections follow all the described ones. It skips the same
    // sections as the count above, which keeps the precomputed indexes right.
    for (size_t i = 0; i < secs.size(); i++) {
      const tsec &s = secs[i];
      if (s.relocs.empty()) continue;
      std::vector<uint8_t> d;
      for (const trel &r : s.relocs) {
        put(d, r.offset, 4);
        // A raw index comes first, then an empty name means symbol 0, and otherwise the name must
        // be known or at throws.
        unsigned idx = r.raw_sym >= 0 ? static_cast<unsigned>(r.raw_sym) : r.sym.empty() ? 0 : symidx.at(r.sym);
        // The symbol index sits above an 8-bit type: symbol 5 with type 1 is written as 0x501.
        put(d, (static_cast<uint64_t>(idx) << 8) | (r.type & 0xff), 4);
        put(d, static_cast<uint64_t>(r.addend), 4);
      }
      // The link field names the symbol table and info the section being relocated, i + 1 because
      // of the null section. Each entry is 12 bytes: offset, info, addend.
      hdrs.push_back(
          {".rela" + s.name, SHT_RELA, SHF_INFO_LINK, d, d.size(), symtab_idx, static_cast<uint32_t>(i + 1), 4, 12});
    }
    hdrs.push_back({".symtab", SHT_SYMTAB, 0, symtab, symtab.size(), strtab_idx, first_global, 4, 16});
    hdrs.push_back(
        {".strtab", SHT_STRTAB, 0, std::vector<uint8_t>(strtab.begin(), strtab.end()), strtab.size(), 0, 0, 1, 0});
    std::string shstr(1, '\0');
    std::vector<uint32_t> names;
    for (const hdr &h : hdrs) {
      names.push_back(static_cast<uint32_t>(shstr.size()));
      shstr += h.name;
      shstr += '\0';
    }
    // The table contains its own name, so that name must be added before the contents are copied
    // into the last header.
    names.push_back(static_cast<uint32_t>(shstr.size()));
    shstr += ".shstrtab";
    shstr += '\0';
    hdrs.push_back(
        {".shstrtab", SHT_STRTAB, 0, std::vector<uint8_t>(shstr.begin(), shstr.end()), shstr.size(), 0, 0, 1, 0});

    // Reserves room for the 52-byte ELF header, which is filled in last because it needs the
    // section header offset.
    std::vector<uint8_t> out(52, 0);
    std::vector<uint64_t> offsets;
    for (const hdr &h : hdrs) {
      while (h.align > 1 && out.size() % h.align) out.push_back(0);
      // Recorded after padding, so the offset meets the section's alignment. A NOBITS section gets
      // an offset too but adds no bytes, so the next section may share it.
      offsets.push_back(out.size());
      if (h.type != SHT_NOBITS) out.insert(out.end(), h.data.begin(), h.data.end());
    }
    while (out.size() % 4) out.push_back(0);
    uint64_t shoff = out.size();
    // The all-zero null section header, which makes hdrs[i] section i + 1.
    out.insert(out.end(), 40, 0);
    for (size_t i = 0; i < hdrs.size(); i++) {
      const hdr &h = hdrs[i];
      put(out, names[i], 4);
      put(out, h.type, 4);
      put(out, h.flags, 4);
      put(out, 0, 4);
      put(out, offsets[i], 4);
      put(out, h.size, 4);
      put(out, h.link, 4);
      put(out, h.info, 4);
      put(out, h.align, 4);
      put(out, h.entsize, 4);
    }
    // Class 1 is 32-bit and the next byte gives the byte order, 2 for big and 1 for little. The
    // fields that follow must stay in header order and add up to 52 bytes, or the copy below would
    // overrun the reserved space.
    std::vector<uint8_t> eh = {0x7f, 'E', 'L', 'F', 1, static_cast<uint8_t>(big ? 2 : 1), 1, 0};
    eh.resize(16, 0);
    put(eh, ET_REL, 2);
    put(eh, EM_PPC, 2);
    put(eh, 1, 4);
    put(eh, 0, 4);
    put(eh, 0, 4);
    put(eh, shoff, 4);
    put(eh, 0, 4);
    put(eh, 52, 2);
    put(eh, 0, 2);
    put(eh, 0, 2);
    put(eh, 40, 2);
    // Counts the null header as well as those in hdrs.
    put(eh, hdrs.size() + 1, 2);
    put(eh, shstrtab_idx, 2);
    std::copy(eh.begin(), eh.end(), out.begin());
    return out;
  }

  // Each call builds the object afresh under a new path, so a description can be changed and
  // written again without touching the earlier file.
  std::string write(const std::string &tag) const {
    std::string path = temp_path(tag + ".o");
    std::vector<uint8_t> b = bytes();
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
    return path;
  }
};

// Big-endian regardless of any object's big flag: 0x4e800020 becomes 4e 80 00 20.
inline std::vector<uint8_t> be32(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(w >> s));
  return out;
}

// Writes an archive (with its symbol map) of the given object files
// through the library.
inline std::string make_archive(const std::vector<std::string> &members, const std::string &tag) {
  std::string path = temp_path(tag + ".a");
  kodo_file *ar = kodo_openw(path.c_str(), "elf32-powerpc");
  if (!ar || !kodo_set_format(ar, kodo_archive)) return "";
  ar->has_armap = 1;
  std::vector<kodo_file *> files;
  for (const std::string &m : members) {
    kodo_file *f = kodo_openr(m.c_str(), nullptr);
    if (!f || !kodo_check_format(f, kodo_object)) return "";
    // Members are chained in the order given, each pointing to the next; the archive itself is
    // handed only the first, or null for an empty list.
    if (!files.empty()) files.back()->next_member = f;
    files.push_back(f);
  }
  kodo_set_archive_head(ar, files.empty() ? nullptr : files[0]);
  // The archive is closed before its members, since its chain refers to them until then. Its
  // result alone decides whether the path or an empty string is returned here.
  bool ok = kodo_close(ar);
  for (kodo_file *f : files) kodo_close(f);
  return ok ? path : "";
}

}  // namespace tfix

#endif
