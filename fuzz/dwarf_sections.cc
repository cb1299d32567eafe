// The debugging-section readers on arbitrary contents inside a well-formed
// object: the fuzzer spends its effort on the DWARF and stabs bytes, not on
// finding an ELF header.  The library's line lookups run over the code, then
// the object dumper shows the sections (-W, -G, -g).
//
// Input: a run of [2-byte big-endian length][bytes] chunks, one for each
// section of debug_names in order, then the relocations of .debug_info and
// of .debug_line; missing chunks make empty sections.
#define main inspex_program_main
#include "lathe/inspex.cc"
#undef main

#include <vector>

#include "fuzz/harness.h"

namespace {

// Splits the fuzzer's input into section contents, wraps them in an ELF object built by hand, and
// runs two readers over the resulting file. The order of this table fixes both the chunk each
// section gets and its index in the object: entry i becomes section i + 2, after the null section
// and .text. make_object relies on that for its relocation targets and for the entry size of
// .stab, so a change of order here must be carried over there. lookup_lines then queries the
// library directly, and display_file goes over the same file through the dumper.
const char *const debug_names[] = {
    ".debug_info",    ".debug_abbrev", ".debug_line",  ".debug_str", ".debug_ranges",
    ".debug_aranges", ".debug_loc",    ".debug_frame", ".eh_frame",  ".debug_pubnames",
    ".debug_macinfo", ".stab",         ".stabstr",
};
const int debug_count = sizeof debug_names / sizeof debug_names[0];

// Both writers store big-endian over existing bytes, so v must already be large enough.
void put16(std::vector<uint8_t> &v, size_t at, unsigned x) {
  v[at] = (uint8_t)(x >> 8);
  v[at + 1] = (uint8_t)x;
}

void put32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; i++) v[at + i] = (uint8_t)(x >> (24 - 8 * i));
}

// The initialisers below are positional, so the field order matters. File offsets are not kept
// here, as they are known only when the contents are laid out.
struct section_spec {
  uint32_t name, type, flags, link, info, align, entsize;
  std::vector<uint8_t> bytes;
};

// A relocatable 32-bit big-endian PowerPC object with a code section, two
// functions in it, the given debugging sections and the tables.
std::vector<uint8_t> make_object(const std::vector<std::vector<uint8_t>> &chunks) {
  std::string shstr(1, '\0');
  // Appends a name and returns its offset. The leading zero byte keeps offset 0 as the empty name,
  // so .text gets 1 and .debug_info gets 7.
  auto name = [&](const char *n) {
    uint32_t at = (uint32_t)shstr.size();
    shstr += n;
    shstr += '\0';
    return at;
  };
  std::vector<section_spec> secs;
  // Section 0 is the null section ELF requires; its header stays all zero because the loops below
  // start at 1.
  secs.push_back({});
  std::vector<uint8_t> code(64);
  for (size_t i = 0; i < code.size(); i += 4) put32(code, i, 0x60000000);
  secs.push_back({name(".text"), 1, 6, 0, 0, 4, 0, code});
  for (int i = 0; i < debug_count; i++)
    secs.push_back({name(debug_names[i]), 1, (uint32_t)(strcmp(debug_names[i], ".eh_frame") == 0 ? 2 : 0), 0, 0, 1,
                    i == 11 ? 12u : 0u, chunks[i]});
  // Relocations of .debug_info and .debug_line (sections 2 and 4), against
  // the symbol table that follows them.
  uint32_t symtab_index = (uint32_t)secs.size() + 2;
  // With 15 sections so far, the two relocation sections take 15 and 16 and the symbol table 17,
  // which is the link value. Adding a section in between would break symtab_index.
  secs.push_back({name(".rela.debug_info"), 4, 0, symtab_index, 2, 4, 12, chunks[debug_count]});
  secs.push_back({name(".rela.debug_line"), 4, 0, symtab_index, 4, 4, 12, chunks[debug_count + 1]});
  std::string str(1, '\0');
  str += "main";
  str += '\0';
  str += "other";
  str += '\0';
  std::vector<uint8_t> syms(16 * 4);
  // Section symbol of .text, then two global functions.
  put32(syms, 16 + 12, 0);
  syms[16 + 12] = 3;
  put16(syms, 16 + 14, 1);
  // The name offsets follow the string table: main starts at 1 and other at 6. Each function
  // covers 32 of the 64 code bytes.
  put32(syms, 32, 1);
  put32(syms, 32 + 4, 0);
  put32(syms, 32 + 8, 32);
  syms[32 + 12] = 0x12;
  put16(syms, 32 + 14, 1);
  put32(syms, 48, 6);
  put32(syms, 48 + 4, 32);
  put32(syms, 48 + 8, 32);
  syms[48 + 12] = 0x12;
  put16(syms, 48 + 14, 1);
  // The link names the string table that comes next, and info 2 is the index of the first global
  // symbol, after the null and section symbols.
  secs.push_back({name(".symtab"), 2, 0, symtab_index + 1, 2, 4, 16, syms});
  secs.push_back({name(".strtab"), 3, 0, 0, 0, 1, 0, std::vector<uint8_t>(str.begin(), str.end())});
  // Adds the last name before the bytes of shstr are copied, so that the table contains its own
  // name.
  uint32_t shstr_name = name(".shstrtab");
  secs.push_back({shstr_name, 3, 0, 0, 0, 1, 0, std::vector<uint8_t>(shstr.begin(), shstr.end())});

  std::vector<uint8_t> out(52);
  const uint8_t ident[] = {0x7f, 'E', 'L', 'F', 1, 2, 1};
  memcpy(out.data(), ident, sizeof ident);
  put16(out, 16, 1);
  put16(out, 18, 20);
  put32(out, 20, 1);
  put16(out, 40, 52);
  put16(out, 46, 40);
  put16(out, 48, (unsigned)secs.size());
  put16(out, 50, (unsigned)secs.size() - 1);
  std::vector<uint32_t> offsets(secs.size());
  for (size_t i = 1; i < secs.size(); i++) {
    while (out.size() % 4) out.push_back(0);
    offsets[i] = (uint32_t)out.size();
    out.insert(out.end(), secs[i].bytes.begin(), secs[i].bytes.end());
  }
  while (out.size() % 4) out.push_back(0);
  // The section headers follow the contents, so their offset can be filled in only now.
  put32(out, 32, (uint32_t)out.size());
  size_t sh = out.size();
  out.resize(sh + 40 * secs.size());
  for (size_t i = 1; i < secs.size(); i++) {
    size_t at = sh + 40 * i;
    put32(out, at, secs[i].name);
    put32(out, at + 4, secs[i].type);
    put32(out, at + 8, secs[i].flags);
    put32(out, at + 16, offsets[i]);
    put32(out, at + 20, (uint32_t)secs[i].bytes.size());
    put32(out, at + 24, secs[i].link);
    put32(out, at + 28, secs[i].info);
    put32(out, at + 32, secs[i].align);
    put32(out, at + 36, secs[i].entsize);
  }
  return out;
}

void lookup_lines(const std::string &path) {
  kodo_file *file = kodo_openr(path.c_str(), nullptr);
  if (file == nullptr) return;
  if (kodo_check_format(file, kodo_object)) {
    long bound = kodo_get_symtab_upper_bound(file);
    kodo_symbol **table = nullptr;
    long count = 0;
    if (bound > 0) {
      table = (kodo_symbol **)malloc((size_t)bound);
      count = kodo_canonicalize_symtab(file, table);
      // On failure the table is dropped and the lookups go on without symbols.
      if (count < 0) {
        free(table);
        table = nullptr;
        count = 0;
      }
    }
    kodo_section *text = kodo_get_section_by_name(file, ".text");
    // Tries offsets 0 to 60 in steps of 12, three in each function.
    for (kodo_vma off = 0; text != nullptr && off < 64; off += 12) {
      const char *fname, *func;
      unsigned int line;
      // Follows the chain of inlined callers only after a hit, and at most 8 steps, so that the
      // input cannot keep the loop running.
      if (kodo_find_nearest_line(file, text, table, off, &fname, &func, &line))
        for (int i = 0; i < 8 && file->target->find_inliner_info(file, &fname, &func, &line); i++)
          ;
    }
    for (long i = 0; i < count; i++) {
      const char *fname;
      unsigned int line;
      file->target->find_line(file, table, table[i], &fname, &line);
    }
    free(table);
  }
  kodo_close(file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::start_utility("inspex");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // make_object reads all 15 chunks without a check, so they exist from the start and stay empty
  // when the input runs out.
  std::vector<std::vector<uint8_t>> chunks(debug_count + 2);
  size_t at = 0;
  for (int i = 0; i < debug_count + 2 && at + 2 <= size; i++) {
    size_t len = (size_t)data[at] << 8 | data[at + 1];
    at += 2;
    // A length beyond the input is cut to what is left: 00 05 aa bb gives a chunk of two bytes. A
    // single byte at the end is ignored.
    if (len > size - at) len = size - at;
    chunks[i].assign(data + at, data + at + len);
    at += len;
  }
  // Writes an empty file just to learn its path; the second call replaces it with the object.
  std::string path = fuzz::write_input("dwarf-input.o", nullptr, 0);
  std::vector<uint8_t> object = make_object(chunks);
  fuzz::write_input("dwarf-input.o", object.data(), object.size());

  lookup_lines(path);

  // These options are globals that last from one input to the next, so each is set again before
  // the dump, as is the exit status.
  dump_file_header = dump_private_headers = dump_section_headers = 0;
  dump_ar_hdrs = dump_symtab = dump_dynamic_symtab = dump_reloc_info = 0;
  dump_dynamic_reloc_info = dump_section_contents = 0;
  disassemble = with_line_numbers = 1;
  dump_dwarf_section_info = dump_stab_section_info = dump_debugging = 1;
  dwarf_select_sections_all();
  exit_status = 0;
  display_file(path.c_str(), nullptr);
  fflush(stdout);
  return 0;
}
