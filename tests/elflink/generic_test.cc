// The generic linker: the state table that enters one symbol into the link
// hash table, wrapping, and a generic final link of object inputs into a
// raw binary output.
#include <gtest/gtest.h>

#include "tests/elflink/link_driver.h"

using namespace tfix;

namespace {

// Checks how symbols enter the generic link hash table, and how a generic link joins a raw binary
// with an object. The GenericAdd tests build a generic_table, feed symbols through its add(), then
// look the entry up and compare its type, its value and the callbacks it caused. Those callbacks
// are lambdas without captures, so they write to the global calls, which the generic_table
// constructor empties; two tables alive at once would share that log. The final-link test uses
// tlink instead, and has to finish the link before it reads the output back.
std::string calls;

// Holds an open output file, its .text section and a generic link hash table, with no inputs and
// no final link, so that a test can enter symbols one at a time.
struct generic_table {
  std::string path = temp_path("gen");
  kodo_file *abfd = nullptr;
  kodo_section *text = nullptr;
  kodo_link_info info{};
  kodo_link_callbacks cb{};
  generic_table() {
    calls.clear();
    abfd = kodo_openw(path.c_str(), "elf32-powerpc");
    kodo_set_format(abfd, kodo_object);
    text = kodo_make_section_with_flags(abfd, ".text", SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_HAS_CONTENTS);
    info.hash = _kodo_generic_link_hash_table_create(abfd);
    info.output_file = abfd;
    // info keeps a pointer into this same object, so a generic_table has to stay where it was
    // built; a copy would still point at the first one's callbacks.
    info.callbacks = &cb;
    cb.multiple_definition = [](kodo_link_info *, const char *name, kodo_file *, kodo_section *, kodo_vma, kodo_file *,
                                kodo_section *, kodo_vma) {
      calls += std::string("multiple ") + name + ";";
      return true;
    };
    // The log entry gives the old type and size, then the new ones. A common of 4 bytes followed
    // by one of 16 reads "common s 5:4 5:16;", and a definition shows as type 3 with size 0.
    cb.multiple_common = [](kodo_link_info *, const char *name, kodo_file *, kodo_link_hash_type otype, kodo_vma osize,
                            kodo_file *, kodo_link_hash_type ntype, kodo_vma nsize) {
      calls += std::string("common ") + name + " " + std::to_string(otype) + ":" + std::to_string(osize) + " " +
               std::to_string(ntype) + ":" + std::to_string(nsize) + ";";
      return true;
    };
    cb.warning = [](kodo_link_info *, const char *w, const char *sym, kodo_file *, kodo_section *, kodo_vma) {
      calls += std::string("warning ") + w + (sym ? std::string(" ") + sym : "") + ";";
      return true;
    };
    // Notices leave no trace in the log, so a case that expects an empty string does not prove
    // that this callback stayed quiet.
    cb.notice = [](kodo_link_info *, const char *, kodo_file *, kodo_section *, kodo_vma) { return true; };
    cb.add_to_set = [](kodo_link_info *, kodo_link_hash_entry *h, kodo_reloc_code, kodo_file *, kodo_section *,
                       kodo_vma v) {
      calls += std::string("set ") + h->root.string + " " + std::to_string(v) + ";";
      return true;
    };
    cb.constructor = [](kodo_link_info *, bool, const char *, kodo_file *, kodo_section *, kodo_vma) { return true; };
  }
  // The hash table goes before the file it was created from. The wrap table exists only if a test
  // allocated one, and is then owned here.
  ~generic_table() {
    _kodo_generic_link_hash_table_free(info.hash);
    if (info.wrap_hash) {
      kodo_hash_table_free(info.wrap_hash);
      delete info.wrap_hash;
    }
    kodo_close_all_done(abfd);
  }
  // Turns the one-letter codes of the case table into sections. The four special sections are the
  // library's shared globals; 't', like any other letter, gives this table's own .text.
  kodo_section *section_of(char kind) {
    switch (kind) {
      case 'u': return &kodo_und_section;
      case 'c': return &kodo_com_section;
      case 'a': return &kodo_abs_section;
      case 'i': return &kodo_ind_section;
      default: return text;
    }
  }
  // Enters one symbol and returns the entry the library chose, which need not carry the name
  // passed in: with wrapping, a reference to "malloc" returns "__wrap_malloc".
  kodo_link_hash_entry *add(const char *name, unsigned flags, char sec, kodo_vma value, const char *string = nullptr) {
    kodo_link_hash_entry *h = nullptr;
    EXPECT_TRUE(
        _kodo_generic_link_add_one_symbol(&info, abfd, name, flags, section_of(sec), value, string, true, false, &h));
    return h;
  }
};

// One call of generic_table::add; string is the target's name for an indirect symbol and the text
// for a warning, and null otherwise.
struct add_step {
  unsigned flags;
  char sec;  // u undefined, c common, a absolute, i indirect, t .text
  kodo_vma value;
  const char *string;
};

// The steps are entered in order under the single name "s". The string in calls must equal the
// whole log, so an extra callback or a changed order fails the case.
struct add_case {
  const char *title;
  std::vector<add_step> steps;
  kodo_link_hash_type type;  // of the entry, followed through indirections
  kodo_vma value;            // definition's value or common size
  const char *calls;
};

constexpr unsigned G = SYM_GLOBAL, W = SYM_WEAK;

}  // namespace

TEST(GenericAdd, StateTable) {
  const add_case cases[] = {
      {"undefined then defined", {{G, 'u', 0, nullptr}, {G, 't', 8, nullptr}}, kodo_link_hash_defined, 8, ""},
      {"defined then undefined", {{G, 't', 8, nullptr}, {G, 'u', 0, nullptr}}, kodo_link_hash_defined, 8, ""},
      {"two definitions", {{G, 't', 8, nullptr}, {G, 't', 12, nullptr}}, kodo_link_hash_defined, 8, "multiple s;"},
      {"weak then strong", {{W, 't', 4, nullptr}, {G, 't', 8, nullptr}}, kodo_link_hash_defined, 8, ""},
      {"strong then weak", {{G, 't', 8, nullptr}, {W, 't', 4, nullptr}}, kodo_link_hash_defined, 8, ""},
      {"two weak", {{W, 't', 4, nullptr}, {W, 't', 8, nullptr}}, kodo_link_hash_defweak, 4, ""},
      {"weak reference then reference", {{W, 'u', 0, nullptr}, {G, 'u', 0, nullptr}}, kodo_link_hash_undefined, 0, ""},
      {"reference then weak reference", {{G, 'u', 0, nullptr}, {W, 'u', 0, nullptr}}, kodo_link_hash_undefined, 0, ""},
      {"common grows", {{G, 'c', 4, nullptr}, {G, 'c', 16, nullptr}}, kodo_link_hash_common, 16, "common s 5:4 5:16;"},
      {"common keeps the larger",
       {{G, 'c', 16, nullptr}, {G, 'c', 4, nullptr}},
       kodo_link_hash_common,
       16,
       "common s 5:16 5:4;"},
      {"common after definition",
       {{G, 't', 8, nullptr}, {G, 'c', 4, nullptr}},
       kodo_link_hash_defined,
       8,
       "common s 3:0 5:4;"},
      {"definition after common",
       {{G, 'c', 4, nullptr}, {G, 't', 8, nullptr}},
       kodo_link_hash_defined,
       8,
       "common s 5:4 3:0;"},
      {"common after weak definition", {{W, 't', 4, nullptr}, {G, 'c', 4, nullptr}}, kodo_link_hash_common, 4, ""},
      {"absolute twice, same value", {{G, 'a', 5, nullptr}, {G, 'a', 5, nullptr}}, kodo_link_hash_defined, 5, ""},
      {"absolute twice, other value",
       {{G, 'a', 5, nullptr}, {G, 'a', 6, nullptr}},
       kodo_link_hash_defined,
       5,
       "multiple s;"},
      {"indirect to a definition", {{G, 'i', 0, "target"}, {G, 'u', 0, nullptr}}, kodo_link_hash_undefined, 0, ""},
      {"warning on a referenced definition",
       {{G, 'u', 0, nullptr}, {G, 't', 8, nullptr}, {SYM_WARNING, 't', 0, "do not use s"}},
       kodo_link_hash_defined,
       8,
       "warning do not use s s;"},
      {"reference after a warning",
       {{G, 't', 8, nullptr}, {SYM_WARNING, 't', 0, "do not use s"}, {G, 'u', 0, nullptr}},
       kodo_link_hash_defined,
       8,
       "warning do not use s s;"},
      {"set elements",
       {{SYM_CONSTRUCTOR, 'a', 1, nullptr}, {SYM_CONSTRUCTOR, 'a', 2, nullptr}},
       kodo_link_hash_new,
       0,
       "set s 1;set s 2;"},
  };
  for (const add_case &c : cases) {
    SCOPED_TRACE(c.title);
    // A fresh table for each case empties both the hash table and the log, so no case sees symbols
    // from the one before.
    generic_table t;
    for (const add_step &s : c.steps) t.add("s", s.flags, s.sec, s.value, s.string);
    // The last argument follows indirections, so for an indirect "s" the entry checked is the one
    // named "target".
    kodo_link_hash_entry *h = kodo_link_hash_lookup(t.info.hash, "s", false, false, true);
    ASSERT_NE(h, nullptr);
    // kodo_link_hash_new in the table means that the entry's type is not compared; the set-element
    // case is judged by its log alone.
    if (c.type != kodo_link_hash_new) {
      EXPECT_EQ(h->type, c.type);
      // u is read according to the type: the definition's value here, the common's size below.
      if (c.type == kodo_link_hash_defined || c.type == kodo_link_hash_defweak) {
        EXPECT_EQ(h->u.def.value, c.value);
      }
      if (c.type == kodo_link_hash_common) {
        EXPECT_EQ(h->u.c.size, c.value);
      }
    }
    EXPECT_EQ(calls, c.calls);
  }
}

// An indirect symbol forwards to its target, and the target inherits
// references made through it.
TEST(GenericAdd, IndirectForwards) {
  // The reference comes before the indirection, so the target can have become undefined only by
  // inheriting it through the alias.
  generic_table t;
  t.add("alias", G, 'u', 0);
  t.add("alias", G, 'i', 0, "target");
  // Without following, the lookup returns the alias's own entry, whose link can then be inspected.
  kodo_link_hash_entry *a = kodo_link_hash_lookup(t.info.hash, "alias", false, false, false);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->type, kodo_link_hash_indirect);
  kodo_link_hash_entry *target = kodo_link_hash_lookup(t.info.hash, "target", false, false, false);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(a->u.i.link, target);
  EXPECT_EQ(target->type, kodo_link_hash_undefined);
  t.add("target", G, 't', 20);
  // Following the alias now yields the definition just given to the target, with its value of 20.
  EXPECT_EQ(kodo_link_hash_lookup(t.info.hash, "alias", false, false, true)->u.def.value, 20u);
  // An indirect symbol pointing at itself is refused, not looped on.
  kodo_link_hash_entry *h = nullptr;
  EXPECT_FALSE(
      _kodo_generic_link_add_one_symbol(&t.info, t.abfd, "self", G, &kodo_ind_section, 0, "self", true, false, &h));
}

// A common's alignment follows its size, up to 16 bytes.
TEST(GenericAdd, CommonAlignment) {
  // The power is the base-2 logarithm rounded down and capped at 4: 12 bytes give 3, as 8 <= 12 <
  // 16, while 100 would give 6 and is held to 4.
  const std::pair<kodo_vma, unsigned> sizes[] = {{1, 0}, {3, 1}, {8, 3}, {12, 3}, {100, 4}};
  for (auto [size, power] : sizes) {
    // A new table per size keeps the commons apart; in a shared one, a second "c" would be merged
    // with the first.
    generic_table t;
    kodo_link_hash_entry *h = t.add("c", G, 'c', size);
    ASSERT_EQ(h->type, kodo_link_hash_common);
    EXPECT_EQ(h->u.c.info->alignment_power, power) << size;
  }
}

// Wrapping: a reference to a wrapped name goes to __wrap_NAME, one to
// __real_NAME goes to NAME; definitions are not redirected.
TEST(GenericAdd, Wrapping) {
  generic_table t;
  // Ownership passes to the fixture, whose destructor frees the table's contents and then deletes
  // it, so this has to come from new.
  t.info.wrap_hash = new kodo_hash_table;
  ASSERT_TRUE(kodo_hash_table_init(t.info.wrap_hash, kodo_hash_newfunc, sizeof(kodo_hash_entry)));
  // Creates the entry for "malloc", the one name to be wrapped; "free" at the end is absent from
  // the table and keeps its name.
  kodo_hash_lookup(t.info.wrap_hash, "malloc", true, true);
  kodo_link_hash_entry *ref = t.add("malloc", G, 'u', 0);
  EXPECT_STREQ(ref->root.string, "__wrap_malloc");
  kodo_link_hash_entry *real = t.add("__real_malloc", G, 'u', 0);
  EXPECT_STREQ(real->root.string, "malloc");
  kodo_link_hash_entry *def = t.add("malloc", G, 't', 4);
  // The definition lands on the entry that the __real_ reference reached, so that reference is now
  // resolved, while __wrap_malloc stays a separate entry.
  EXPECT_EQ(def, real);
  EXPECT_EQ(def->type, kodo_link_hash_defined);
  kodo_link_hash_entry *other = t.add("free", G, 'u', 0);
  EXPECT_STREQ(other->root.string, "free");
}

// The generic final link: a raw binary input and an object referring to
// its symbols, linked into S-records with a symbol block. The object's
// relocations are applied through the generic relocation path.
TEST(GenericFinalLink, BinaryInputIntoSRecords) {
  std::string raw = temp_path("blob.bin");
  {
    FILE *f = fopen(raw.c_str(), "wb");
    fwrite("\x01\x02\x03\x04\x05\x06\x07\x08", 1, 8, f);
    fclose(f);
  }
  std::string mangled = "_binary_";
  // The binary target forms its symbol names from the file's path, with each character that is not
  // a letter or digit turned into an underscore: "/tmp/x.bin" gives "_binary__tmp_x_bin". The cast
  // matters because isalnum is undefined for negative char values.
  for (char c : raw) mangled += isalnum(static_cast<unsigned char>(c)) ? c : '_';

  tobj a;
  a.text(be32({0x4e800020}));
  a.data(be32({0, 0, 0}));
  a.global("_start", ".text", 0);
  a.undef(mangled + "_start");
  a.undef(mangled + "_end");
  a.undef(mangled + "_size");
  a.rel(".data", 0, mangled + "_start", R_PPC_ADDR32, 2);
  a.rel(".data", 4, mangled + "_end", R_PPC_ADDR32);
  a.rel(".data", 8, mangled + "_size", R_PPC_ADDR32);

  tlink l;
  l.text_base = 0x1000;
  ASSERT_TRUE(l.open_output("gen.srec", false, "symbolsrec"));
  EXPECT_EQ(l.info.hash->type, kodo_link_generic_hash_table);
  ASSERT_TRUE(l.add(a.write("a")));
  // Raw bytes have no header to recognise, so the format has to be named.
  ASSERT_TRUE(l.add(raw, "binary"));
  ASSERT_TRUE(l.place());
  kodo_section *data = kodo_get_section_by_name(l.out, ".data");
  ASSERT_NE(data, nullptr);
  // finish() closes the output and clears l.out, so the address is copied out while the section
  // still exists.
  kodo_vma data_vma = data->vma;
  ASSERT_TRUE(l.finish());
  EXPECT_FALSE(l.failed);
  EXPECT_TRUE(l.undefined.empty());

  kodo_file *o = kodo_openr(l.out_path.c_str(), "symbolsrec");
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(kodo_check_format(o, kodo_object));
  // The 0xee fill makes bytes that no section supplied differ from both zeros and the expected
  // words.
  std::vector<uint8_t> bytes(0x100, 0xee);
  kodo_vma lo = ~kodo_vma{0};
  for (kodo_section *s = o->sections; s; s = s->next) {
    lo = std::min(lo, s->vma);
    // S-records carry addresses rather than section names, so the data is found by address: a
    // section lying wholly inside the 256 bytes from data_vma is copied to its distance from
    // there.
    if (s->vma >= data_vma && s->vma + s->size <= data_vma + bytes.size()) {
      ASSERT_TRUE(kodo_get_section_contents(o, s, bytes.data() + (s->vma - data_vma), 0, s->size));
    }
  }
  EXPECT_GE(lo, 0x1000u);
  // The blob follows a's 12 bytes of data in .data.
  kodo_vma blob = data_vma + 12;
  // Reads a big-endian word, the byte order of the PowerPC target.
  auto word = [&](size_t off) {
    return uint32_t{bytes[off]} << 24 | uint32_t{bytes[off + 1]} << 16 | uint32_t{bytes[off + 2]} << 8 | bytes[off + 3];
  };
  // With .data at 0x2000 the blob would start at 0x200c, so the first word, with its addend of 2,
  // would be 0x200e and the second, the blob's end, 0x2014. The size symbol stays 8 wherever the
  // blob is placed.
  EXPECT_EQ(word(0), blob + 2);
  EXPECT_EQ(word(4), blob + 8);
  EXPECT_EQ(word(8), 8u);
  EXPECT_EQ(word(12), 0x01020304u);
  EXPECT_EQ(word(16), 0x05060708u);

  long n = kodo_get_symtab_upper_bound(o);
  // The upper bound is in bytes, hence the division; the extra slot keeps the vector from being
  // empty.
  std::vector<kodo_symbol *> syms(static_cast<size_t>(n) / sizeof(kodo_symbol *) + 1);
  long c = kodo_canonicalize_symtab(o, syms.data());
  bool saw_start = false;
  for (long i = 0; i < c; i++)
    if (mangled + "_start" == syms[i]->name) {
      saw_start = true;
      EXPECT_EQ(syms[i]->value + syms[i]->section->vma, blob);
    }
  EXPECT_TRUE(saw_start);
  kodo_close(o);
}
