// What each text and hex writer writes reads back through the library's
// reader of the same format: the bytes at their addresses, the sections
// where the format names them, and the symbols where it carries them.
#include <algorithm>
#include <map>
#include <tuple>

#include "image.h"

namespace {

using readback = in_scratch;

struct format_case {
  const char *target;
  bool named_sections;  // sections keep their names and ranges
  bool symbols;         // symbols keep their names and addresses
  bool binding;         // ... and whether they are global, and their sections
  bool from_zero;       // the image starts at 0 whatever its first address
};

// The flags decide which comparisons EveryWriterReadsBack makes for a format. Loaded bytes are
// compared for all of them; names, symbols and bindings only where the flag is set.
const format_case formats[] = {
    {"srec", false, false, false, false},  {"symbolsrec", false, true, false, false},
    {"ihex", false, false, false, false},  {"tekhex", true, true, true, false},
    {"binary", false, false, false, true},
};

struct image_case {
  const char *what;
  std::vector<image_section> sections;
  std::vector<out_symbol> symbols;
};

// .comment is neither allocated nor loaded, so it must not come back. far_end is 0x20010 + 40 =
// 0x20038, the same address as the absolute _end, so only the section tells the two apart. In the
// second image .cross passes 0x20000 and .high passes 0x1000000. In the last, end_of_memory is
// 0x100000000, one more than 32 bits hold.
const image_case images[] = {
    {"sections in several 8 KiB pieces of the address space",
     {{".text", 0x1000, counting(16, 1), SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_CODE},
      {".data", 0x3000, {0x11, 0, 0x22, 0x33}},
      {".far", 0x20010, counting(40, 0x40)},
      {".comment", 0, {'h', 'i', 0}, SEC_HAS_CONTENTS}},
     {{"start", 0},
      {"weak", 4, SYM_WEAK},
      {"here", 2, SYM_LOCAL, 1},
      {"_end", 0x20038, SYM_GLOBAL, absolute_symbol},
      {"k", 0x12, SYM_LOCAL, absolute_symbol},
      {"far_end", 40, SYM_GLOBAL, 2}}},
    {"sections across the limits of the shorter address forms",
     {{".low", 0xfff0, counting(16, 1)},
      {".cross", 0x1fff8, counting(16, 0x21)},
      {".high", 0xfffff8, counting(16, 0x41)}},
     {{"cross", 8, SYM_GLOBAL, 1}}},
    {"a section that ends at 4 GiB",
     {{".top", 0xfffffff0, counting(16, 1)}},
     {{"top", 0}, {"end_of_memory", 16}, {"last", 0xffffffff, SYM_GLOBAL, absolute_symbol}}},
};

bool loaded(const image_section &s) { return (s.flags & (SEC_ALLOC | SEC_LOAD)) == (SEC_ALLOC | SEC_LOAD); }

// Address -> byte of every loaded byte that is not 0: a format may leave
// zeros out or fill gaps with them.
std::map<kodo_vma, uint8_t> nonzero_bytes(const std::vector<image_section> &sections, kodo_vma base) {
  // Keys are relative to BASE: with base 0x1000, the byte 0x11 at 0x3000 is stored under 0x2000.
  // This matches a format that drops the first address.
  std::map<kodo_vma, uint8_t> bytes;
  for (const image_section &s : sections)
    for (size_t i = 0; loaded(s) && i < s.data.size(); i++)
      if (s.data[i] != 0) bytes[s.lma - base + i] = s.data[i];
  return bytes;
}

std::vector<image_section> read_sections(kodo_file *f) {
  std::vector<image_section> out;
  // The address read goes into lma, and the default flags mark the section as loaded, so
  // nonzero_bytes counts it. Names are dropped because not every format keeps them.
  for (const read_section &r : sections_of(f)) out.push_back({"", r.vma, r.data});
  return out;
}

// (name, address, global, section) of every symbol.
using symbol_row = std::tuple<std::string, kodo_vma, bool, std::string>;

std::vector<symbol_row> written_symbols(const image_case &c) {
  std::vector<symbol_row> rows;
  for (const out_symbol &s : c.symbols) {
    bool absolute = s.section == absolute_symbol;
    kodo_vma address = s.value + (absolute ? 0 : c.sections[s.section].lma);
    // Whatever is not local counts as global here, the weak symbol included, so a format that
    // carries binding must read it back with SYM_GLOBAL set.
    rows.emplace_back(s.name, address, (s.flags & SYM_LOCAL) == 0, absolute ? "*ABS*" : c.sections[s.section].name);
  }
  return rows;
}

std::vector<symbol_row> read_symbols(kodo_file *f) {
  std::vector<kodo_symbol *> table(f->target->get_symtab_upper_bound(f) / sizeof(kodo_symbol *));
  long n = f->target->canonicalize_symtab(f, table.data());
  EXPECT_GE(n, 0);
  std::vector<symbol_row> rows;
  for (long i = 0; i < n; i++) {
    kodo_symbol *s = table[i];
    // Symbol values are relative to their section, so its address is added to match the rows of
    // written_symbols.
    rows.emplace_back(s->name, s->value + s->section->vma, (s->flags & SYM_GLOBAL) != 0, s->section->name);
  }
  return rows;
}

TEST_F(readback, EveryWriterReadsBack) {
  for (const format_case &fmt : formats)
    for (const image_case &c : images) {
      SCOPED_TRACE(std::string(fmt.target) + ": " + c.what);
      report_capture rep;
      write_image("out", fmt.target, c.sections, 0, c.symbols);
      EXPECT_EQ(rep.all(), "");
      kodo_file *f = open_object("out", fmt.target);
      EXPECT_NE(f, nullptr) << kodo_errmsg(kodo_get_error());
      // A file that cannot be opened fails the test but does not stop the remaining formats and
      // images.
      if (f == nullptr) continue;
      // The search starts at the highest address and skips sections that are not loaded; otherwise
      // .comment at 0 would pull the base of the first image down from 0x1000.
      kodo_vma base = ~kodo_vma{0};
      for (const image_section &s : c.sections)
        if (loaded(s)) base = std::min(base, s.lma);
      if (!fmt.from_zero) base = 0;
      EXPECT_EQ(nonzero_bytes(read_sections(f), 0), nonzero_bytes(c.sections, base));
      // Whole sections are compared here, so zeros, order and sizes count as well, which
      // nonzero_bytes cannot show.
      if (fmt.named_sections) {
        std::vector<read_section> want;
        for (const image_section &s : c.sections)
          if (loaded(s)) want.push_back({s.name, s.lma, s.data});
        EXPECT_EQ(sections_of(f), want);
        for (kodo_section *s = f->sections; s != nullptr; s = s->next) EXPECT_EQ(s->lma, s->vma) << s->name;
      }
      if (fmt.symbols) {
        std::vector<symbol_row> want = written_symbols(c), got = read_symbols(f);
        // What the format does not carry is blanked on both sides. This has to come before the
        // sort, because these fields take part in the ordering.
        if (!fmt.binding)
          for (auto *rows : {&want, &got})
            for (symbol_row &r : *rows) {
              std::get<2>(r) = false;
              std::get<3>(r) = "";
            }
        // A writer may put symbols out in another order, so both lists are sorted before they are
        // compared.
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want);
      }
      kodo_close(f);
    }
}

}  // namespace
