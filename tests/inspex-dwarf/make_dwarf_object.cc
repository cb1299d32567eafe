// Writes an ELF file through the object-file library from a small text
// description, so that the DWARF display tests can feed hand-assembled
// debugging sections to the dumper.  One directive a line:
//
//   target NAME                          (default elf32-powerpc)
//   exec                                 (an executable instead of an object)
//   section NAME FLAGS HEX               (NAME "" for an empty name; FLAGS:
//                                         a comma list of alloc, code, data,
//                                         debug, or "-"; HEX: contents, "-"
//                                         for none)
//   section NAME FLAGS HEX ADDRESS       (the same, at ADDRESS)
//   symbol NAME SECTION VALUE
//   reloc SECTION OFFSET BITS SYMBOL ADDEND
//                                        (BITS 32 or 64; SYMBOL a symbol's
//                                         name, or @SECTION for the section)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kodo/kodo.h"

namespace {

// Turns a line-based description into an ELF file in two phases. All directives are first read
// into plain records that refer to each other by name, so they may come in any order, and a bad
// line ends the run before the output is opened. Then sections, symbols and relocations are made
// in that order, since later steps look names up in maps filled by earlier ones, and contents are
// written last. The record vectors must not grow in the second phase, because pointers into them
// are kept.
struct section_desc {
  std::string name;
  unsigned flags;
  std::vector<uint8_t> contents;
  kodo_vma address = 0;
  // Null until main makes the section in the output.
  kodo_section *section = nullptr;
};

struct symbol_desc {
  std::string name;
  std::string section;
  kodo_vma value;
};

struct reloc_desc {
  std::string section;
  kodo_vma offset;
  // Checked on input to be 32 or 64; the later choice of relocation type treats anything but 64 as
  // 32.
  int bits;
  std::string symbol;
  int64_t addend;
};

// Returns the exit status 1, for failures while building the output; bad usage and unreadable
// input give 2.
int fail(const char *what) {
  fprintf(stderr, "make_dwarf_object: %s: %s\n", what, kodo_errmsg(kodo_get_error()));
  return 1;
}

int bad_line(int number, const std::string &line) {
  fprintf(stderr, "make_dwarf_object: line %d: cannot read '%s'\n", number, line.c_str());
  return 2;
}

// Flags add up over the comma list, and code and data each imply alloc. Contents are marked
// present in all cases, even for empty HEX. An unknown or empty word gives false, with *flags
// already partly set.
bool parse_flags(const std::string &text, unsigned *flags) {
  *flags = SEC_HAS_CONTENTS;
  if (text == "-") {
    *flags |= SEC_DEBUGGING;
    return true;
  }
  std::stringstream words(text);
  std::string word;
  while (std::getline(words, word, ','))
    if (word == "alloc")
      *flags |= SEC_ALLOC | SEC_LOAD;
    else if (word == "code")
      *flags |= SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_READONLY;
    else if (word == "data")
      *flags |= SEC_ALLOC | SEC_LOAD | SEC_DATA;
    else if (word == "debug")
      *flags |= SEC_DEBUGGING;
    else
      return false;
  return true;
}

// Appends one byte for two digits, so 0a1f gives 0x0a and 0x1f. An odd count is refused, and a
// lone - adds nothing, which leaves the section empty.
bool parse_hex(const std::string &text, std::vector<uint8_t> *bytes) {
  if (text == "-") return true;
  if (text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    char pair[3] = {text[i], text[i + 1], 0};
    char *end;
    unsigned long v = strtoul(pair, &end, 16);
    // strtoul stops at the first character it cannot use: for 1g that is the g, not the
    // terminator, so the pair is refused.
    if (*end != '\0') return false;
    bytes->push_back((uint8_t)v);
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: make_dwarf_object DESCRIPTION OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    perror(argv[1]);
    return 2;
  }

  std::string target = "elf32-powerpc";
  bool exec = false;
  std::vector<section_desc> sections;
  std::vector<symbol_desc> symbols;
  std::vector<reloc_desc> relocs;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    number++;
    std::stringstream words(line);
    std::string kind;
    // Skipped lines have already been counted, so the number in an error message matches the
    // description.
    if (!(words >> kind) || kind[0] == '#') continue;
    if (kind == "target") {
      if (!(words >> target)) return bad_line(number, line);
    } else if (kind == "exec")
      exec = true;
    else if (kind == "section") {
      section_desc s;
      std::string flags, hex;
      if (!(words >> s.name >> flags >> hex) || !parse_flags(flags, &s.flags) || !parse_hex(hex, &s.contents))
        return bad_line(number, line);
      // Reading by words cannot yield an empty one, so two quote characters stand for the empty
      // name.
      if (s.name == "\"\"") s.name.clear();
      std::string address;
      // Base 0 reads 0x1000 as hexadecimal, 4096 as decimal and a leading 0 as octal. Without a
      // fourth word the address stays 0.
      if (words >> address) s.address = strtoull(address.c_str(), nullptr, 0);
      sections.push_back(s);
    } else if (kind == "symbol") {
      symbol_desc s;
      std::string value;
      if (!(words >> s.name >> s.section >> value)) return bad_line(number, line);
      s.value = strtoull(value.c_str(), nullptr, 0);
      symbols.push_back(s);
    } else if (kind == "reloc") {
      reloc_desc r;
      std::string offset, addend;
      if (!(words >> r.section >> offset >> r.bits >> r.symbol >> addend) || (r.bits != 32 && r.bits != 64))
        return bad_line(number, line);
      r.offset = strtoull(offset.c_str(), nullptr, 0);
      r.addend = strtoll(addend.c_str(), nullptr, 0);
      relocs.push_back(r);
    } else
      return bad_line(number, line);
  }

  kodo_init();
  kodo_file *file = kodo_openw(argv[2], target.c_str());
  if (file == nullptr) return fail(argv[2]);
  // The machine follows from the target's name: elf64-powerpc contains 64, while the default
  // elf32-powerpc does not and gets 0.
  unsigned long mach = strstr(target.c_str(), "64") ? kodo_mach_ppc64 : 0;
  if (!kodo_set_format(file, kodo_object) || !file->target->set_arch_mach(file, kodo_arch_powerpc, mach))
    return fail(argv[2]);
  if (exec) file->flags |= EXEC_P;

  std::map<std::string, section_desc *> by_name;
  for (section_desc &s : sections) {
    bool has_relocs = false;
    // The relocation flag is passed when the section is made, so the relocations must have been
    // read by now.
    for (const reloc_desc &r : relocs) has_relocs |= r.section == s.name;
    s.section = kodo_make_section_anyway_with_flags(file, s.name.c_str(), s.flags | (has_relocs ? SEC_RELOC : 0));
    if (s.section == nullptr || !kodo_set_section_size(file, s.section, s.contents.size())) return fail(s.name.c_str());
    s.section->vma = s.section->lma = s.address;
    // When a name is repeated, the map keeps the last section, and symbols and relocations using
    // that name go to it.
    by_name[s.name] = &s;
  }

  std::vector<kodo_symbol *> table;
  std::map<std::string, size_t> symbol_index;
  for (const symbol_desc &d : symbols) {
    auto it = by_name.find(d.section);
    if (it == by_name.end()) return fail(d.section.c_str());
    kodo_symbol *sym = file->target->make_empty_symbol(file);
    if (sym == nullptr) return fail(d.name.c_str());
    // The symbol borrows this string from symbols, which must stay unchanged until the file is
    // closed.
    sym->name = d.name.c_str();
    sym->section = it->second->section;
    sym->value = d.value;
    sym->flags = SYM_GLOBAL;
    // An index stays valid while table grows; the address of an element would not.
    symbol_index[d.name] = table.size();
    table.push_back(sym);
  }
  // Relocation symbol slots must outlive the writer.
  static std::vector<kodo_symbol *> slots;
  slots = table;
  // The list ends with a null that the count below leaves out. Relocations take addresses of
  // elements in slots, so it must be complete before they are built.
  slots.push_back(nullptr);
  if (!table.empty() && !kodo_set_symtab(file, slots.data(), table.size())) return fail("symbol table");

  static std::vector<kodo_reloc> reloc_store;
  // Sized once up front: pointers to its elements are collected below, and growing it would move
  // them.
  reloc_store.resize(relocs.size());
  std::map<std::string, std::vector<kodo_reloc *>> per_section;
  for (size_t i = 0; i < relocs.size(); i++) {
    const reloc_desc &d = relocs[i];
    kodo_reloc &r = reloc_store[i];
    if (d.symbol[0] == '@') {
      // For @.text the lookup uses .text; a lone @ looks up the section with the empty name.
      auto it = by_name.find(d.symbol.substr(1));
      if (it == by_name.end()) return fail(d.symbol.c_str());
      r.sym_ptr_ptr = kodo_section_symbol_ptr_ptr(it->second->section);
    } else {
      auto it = symbol_index.find(d.symbol);
      if (it == symbol_index.end()) return fail(d.symbol.c_str());
      r.sym_ptr_ptr = &slots[it->second];
    }
    r.address = d.offset;
    r.addend = (kodo_vma)d.addend;
    r.howto = kodo_reloc_type_lookup(file, d.bits == 64 ? KODO_RELOC_64 : KODO_RELOC_32);
    if (r.howto == nullptr) return fail("relocation type");
    // This check also ensures that by_name[entry.first] below finds an entry instead of inserting
    // a null one.
    if (by_name.find(d.section) == by_name.end()) return fail(d.section.c_str());
    per_section[d.section].push_back(&r);
  }
  static std::map<std::string, std::vector<kodo_reloc *>> kept;
  kept = per_section;
  for (auto &entry : kept)
    kodo_set_reloc(file, by_name[entry.first]->section, entry.second.data(), (unsigned)entry.second.size());

  for (section_desc &s : sections)
    if (!s.contents.empty() && !kodo_set_section_contents(file, s.section, s.contents.data(), 0, s.contents.size()))
      return fail(s.name.c_str());
  if (!kodo_close(file)) return fail(argv[2]);
  return 0;
}
