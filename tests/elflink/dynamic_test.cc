// Dynamic linking: a shared library with its dynamic symbols, hash table
// and relocations, and an executable linked against it, with a PLT slot
// for a called function and a copy of a referenced variable.
#include <gtest/gtest.h>

#include "tests/elflink/link_driver.h"
#include "tests/elflink/read_back.h"
#include "tests/elflink/tools.h"

using namespace tfix;

namespace {

const char *const lib_source = R"(
	.text
	.globl libfn
	.type libfn,@function
libfn:
	li 3, 7
	blr
	.size libfn, .-libfn
	.data
	.globl libvar
	.type libvar,@object
libvar:	.long 5
	.size libvar, 4
	.globl libptr
	.type libptr,@object
libptr:	.long libvar
	.size libptr, 4
local_ptr:
	.long local_obj
local_obj:
	.long 1
)";

const char *const exe_source = R"(
	.text
	.globl _start
_start:
	bl libfn
	lis 9, libvar@ha
	lwz 3, libvar@l(9)
	li 0, 1
	sc
)";

// Position-independent code: the GOT pointer made with pc-relative
// 16-bit relocations, a call through the PLT, a variable through the GOT.
const char *const pic_exe_source = R"(
	.text
	.globl _start
_start:
	bcl 20, 31, 1f
1:	mflr 30
	addis 30, 30, _GLOBAL_OFFSET_TABLE_-1b@ha
	addi 30, 30, _GLOBAL_OFFSET_TABLE_-1b@l
	bl libfn@plt
	lwz 9, libvar@got(30)
	lwz 3, 0(9)
	li 0, 1
	sc
)";

uint32_t hex_of(const std::string &line, size_t field) {
  size_t p = 0;
  for (size_t i = 0; i < field; i++) p = line.find(' ', p) + 1;
  return static_cast<uint32_t>(std::stoul(line.substr(p), nullptr, 16));
}

bool has(const std::vector<std::string> &lines, const std::string &prefix) { return !find_line(lines, prefix).empty(); }

}  // namespace

TEST(Dynamic, SharedLibraryAndExecutable) {
  if (!have_tools()) GTEST_SKIP() << "needs the assembler";
  std::string lib_o = assemble(lib_source, "lib"), exe_o = assemble(exe_source, "exe");
  ASSERT_FALSE(lib_o.empty());
  ASSERT_FALSE(exe_o.empty());

  tlink so;
  so.soname = "libt.so.1";
  so.info.shared = 1;
  so.info.executable = 0;
  so.text_base = 0;
  ASSERT_TRUE(so.open_output("libt.so"));
  ASSERT_TRUE(so.add(lib_o));
  ASSERT_TRUE(so.place([](tlink &) {}));
  ASSERT_TRUE(so.finish(nullptr));
  EXPECT_FALSE(so.failed);
  EXPECT_TRUE(so.reports.empty()) << so.reports[0];

  std::vector<std::string> lib = read_back(so.out_path);
  EXPECT_EQ(find_line(lib, "type"), "type ET_DYN");
  for (const char *s : {"dsym libfn ", "dsym libvar ", "dsym libptr "}) EXPECT_TRUE(has(lib, s)) << s;
  EXPECT_FALSE(has(lib, "dsym local_obj"));
  EXPECT_TRUE(has(lib, "dyn DT_HASH"));
  EXPECT_TRUE(has(lib, "dyn DT_SYMTAB"));
  EXPECT_TRUE(has(lib, "dyn DT_STRTAB"));
  EXPECT_TRUE(has(lib, "dyn DT_RELA "));
  EXPECT_TRUE(has(lib, "phdr PT_DYNAMIC"));
  std::vector<std::string> rels = with_prefix(lib, "rel .rela.dyn");
  ASSERT_EQ(rels.size(), 2u) << find_line(lib, "rel");
  // The local pointer becomes relative (relative ones sort first); libptr
  // keeps a symbolic reference, as libvar may be preempted.
  std::string local_ptr = find_line(lib, "sym local_ptr "), local_obj = find_line(lib, "sym local_obj ");
  std::string libptr = find_line(lib, "sym libptr ");
  auto addr_of = [](const std::string &line) {
    size_t p = line.find(" 0x") + 1;
    return line.substr(p, line.find(' ', p) - p);
  };
  EXPECT_EQ(rels[0], "rel .rela.dyn " + addr_of(local_ptr) + " 22  " +
                         std::to_string(std::stoul(addr_of(local_obj), nullptr, 16)));
  EXPECT_EQ(rels[1], "rel .rela.dyn " + addr_of(libptr) + " 1 libvar 0");
  // The hash table: a bucket count and one chain slot per dynamic symbol.
  std::string hash = find_line(lib, "hash");
  unsigned nbucket = 0, nchain = 0, bytes = 0;
  ASSERT_EQ(sscanf(hash.c_str(), "hash %u %u %u", &nbucket, &nchain, &bytes), 3);
  EXPECT_GE(nbucket, 1u);
  EXPECT_EQ(bytes, 4 * (2 + nbucket + nchain));
  std::string dynsym = find_line(lib, "sec .dynsym SHT_DYNSYM");
  ASSERT_FALSE(dynsym.empty());
  EXPECT_EQ(nchain * 16, std::stoul(dynsym.substr(dynsym.rfind(' ') + 1), nullptr, 16));

  tlink ex;
  ASSERT_TRUE(ex.open_output("dynexe"));
  ASSERT_TRUE(ex.add(exe_o));
  ASSERT_TRUE(ex.add(so.out_path));
  ASSERT_TRUE(ex.place());
  ASSERT_TRUE(ex.finish());
  EXPECT_FALSE(ex.failed);
  EXPECT_TRUE(ex.undefined.empty());
  EXPECT_TRUE(ex.reports.empty()) << ex.reports[0];

  std::vector<std::string> exe = read_back(ex.out_path);
  EXPECT_EQ(find_line(exe, "type"), "type ET_EXEC");
  EXPECT_NE(find_line(lib, "dyn DT_SONAME").find(" libt.so.1"), std::string::npos);
  EXPECT_EQ(find_line(exe, "dyn DT_NEEDED"), "dyn DT_NEEDED 0x1 libt.so.1");
  EXPECT_EQ(find_line(exe, "interp"), "interp /usr/lib/ld.so.1");
  EXPECT_TRUE(has(exe, "phdr PT_INTERP"));
  EXPECT_TRUE(has(exe, "dyn DT_JMPREL"));
  EXPECT_TRUE(has(exe, "dyn DT_PLTGOT"));
  std::vector<std::string> plt = with_prefix(exe, "rel .rela.plt");
  ASSERT_EQ(plt.size(), 1u);
  EXPECT_NE(plt[0].find(" 21 libfn 0"), std::string::npos) << plt[0];
  std::vector<std::string> dyn = with_prefix(exe, "rel .rela.dyn");
  ASSERT_EQ(dyn.size(), 1u);
  EXPECT_NE(dyn[0].find(" 19 libvar 0"), std::string::npos) << dyn[0];
  // The copy lives in the executable's .bss, where its code reads it.
  std::string libvar = find_line(exe, "dsym libvar ");
  EXPECT_NE(libvar.find("STB_GLOBAL STT_OBJECT"), std::string::npos) << libvar;
  EXPECT_EQ(libvar.find("SHN_UNDEF"), std::string::npos) << libvar;
  EXPECT_NE(find_line(exe, "dsym libfn ").find("SHN_UNDEF"), std::string::npos);
  // The call branches to its PLT slot (the old layout: the slot is code
  // the dynamic linker writes, in .plt).
  uint32_t slot = hex_of(plt[0], 2);
  outfile o(ex.out_path);
  kodo_vma start = o.value("_start");
  EXPECT_EQ(o.word(start), 0x48000001u | ((slot - start) & 0x03fffffc));
  EXPECT_NE(find_line(exe, "sec .plt SHT_NOBITS"), "");

  // The same library used by position-independent code: the secure
  // layout, with call stubs in .glink and a .plt of addresses.
  std::string pic_o = assemble(pic_exe_source, "pic");
  ASSERT_FALSE(pic_o.empty());
  tlink px;
  ASSERT_TRUE(px.open_output("picexe"));
  ASSERT_TRUE(px.add(pic_o));
  ASSERT_TRUE(px.add(so.out_path));
  ASSERT_TRUE(px.place());
  ASSERT_TRUE(px.finish());
  EXPECT_FALSE(px.failed);
  EXPECT_TRUE(px.reports.empty()) << px.reports[0];
  std::vector<std::string> pic = read_back(px.out_path);
  EXPECT_NE(find_line(pic, "sec .plt SHT_PROGBITS"), "");
  // DT_PPC_GOT (the reader calls it DT_LOPROC) gives the GOT pointer.
  std::string ppc_got = find_line(pic, "dyn DT_LOPROC ");
  std::vector<std::string> pplt = with_prefix(pic, "rel .rela.plt");
  ASSERT_EQ(pplt.size(), 1u);
  EXPECT_NE(pplt[0].find(" 21 libfn 0"), std::string::npos) << pplt[0];
  std::vector<std::string> pdyn = with_prefix(pic, "rel .rela.dyn");
  ASSERT_EQ(pdyn.size(), 1u);
  EXPECT_NE(pdyn[0].find(" 20 libvar 0"), std::string::npos) << pdyn[0];
  outfile po(px.out_path);
  kodo_vma pstart = po.value("_start");
  uint32_t bl = po.word(pstart + 16);
  ASSERT_EQ(bl & 0xfc000003, 0x48000001u);
  kodo_vma stub = pstart + 16 + ((bl & 0x03fffffc) ^ 0x02000000) - 0x02000000;
  kodo_section *text = kodo_get_section_by_name(po.f, ".text");
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(stub >= text->vma && stub < text->vma + text->size);
  // The stub loads the slot's address: lis 11,slot@ha; lwz 11,slot@l(11).
  uint32_t pslot = hex_of(pplt[0], 2);
  EXPECT_EQ(po.word(stub), 0x3d600000u | (((pslot + 0x8000) >> 16) & 0xffff));
  EXPECT_EQ(po.word(stub + 4), 0x816b0000u | (pslot & 0xffff));
  // The GOT slot of libvar is where the code loads it from.
  kodo_vma got = po.value("_GLOBAL_OFFSET_TABLE_");
  char got_tag[64];
  snprintf(got_tag, sizeof got_tag, "dyn DT_LOPROC %#llx", static_cast<unsigned long long>(got));
  EXPECT_EQ(ppc_got, got_tag);
  uint32_t lwz = po.word(pstart + 20);
  EXPECT_EQ(lwz & 0xffff0000, 0x813e0000u);
  EXPECT_EQ(got + static_cast<int16_t>(lwz & 0xffff), hex_of(pdyn[0], 2));
}

namespace {

// A version script's node: global names listed, every other name local
// when LOCAL_ALL.
struct version_node {
  std::vector<kodo_version_pattern> globals, locals;
  kodo_version_node node{};
  static kodo_version_pattern *match(kodo_version_pattern_head *head, kodo_version_pattern *prev, const char *name) {
    for (kodo_version_pattern *p = prev ? prev->next : head->list; p; p = p->next)
      if (!p->literal || strcmp(p->pattern, name) == 0) return p;
    return nullptr;
  }
  version_node(const char *name, unsigned vernum, std::vector<const char *> names, bool local_all) {
    for (const char *n : names) globals.push_back({nullptr, n, 1, 0, 1, 1});
    if (local_all) locals.push_back({nullptr, "*", 0, 0, 1, 1});
    for (size_t i = 0; i + 1 < globals.size(); i++) globals[i].next = &globals[i + 1];
    node.name = name;
    node.vernum = vernum;
    node.globals.list = globals.empty() ? nullptr : &globals[0];
    node.globals.mask = 1;
    node.locals.list = locals.empty() ? nullptr : &locals[0];
    node.locals.mask = 1;
    node.match = match;
  }
};

const char *const versioned_lib_source = R"(
	.text
	.globl libfn
	.type libfn,@function
libfn:	blr
	.globl libfn2
	.type libfn2,@function
libfn2:	blr
	.globl helper
	.type helper,@function
helper:	blr
)";

const char *const versioned_exe_source = R"(
	.text
	.globl _start
_start:
	bl libfn
	bl libfn2
	li 0, 1
	sc
)";

}  // namespace

// Versions: a library whose script puts libfn in V1 and libfn2 in V2
// (which depends on V1) and hides the rest; an executable using both
// records what it needs of the library.
TEST(Dynamic, SymbolVersions) {
  if (!have_tools()) GTEST_SKIP() << "needs the assembler";
  std::string lib_o = assemble(versioned_lib_source, "vlib"), exe_o = assemble(versioned_exe_source, "vexe");
  ASSERT_FALSE(lib_o.empty());
  ASSERT_FALSE(exe_o.empty());
  version_node v1("V1", 1, {"libfn"}, true), v2("V2", 2, {"libfn2"}, false);
  kodo_version_dep dep{nullptr, &v1.node};
  v2.node.deps = &dep;
  v1.node.next = &v2.node;

  tlink so;
  so.soname = "libv.so";
  so.versions = &v1.node;
  so.info.shared = 1;
  so.text_base = 0;
  ASSERT_TRUE(so.open_output("libv.so"));
  ASSERT_TRUE(so.add(lib_o));
  ASSERT_TRUE(so.place());
  ASSERT_TRUE(so.finish(nullptr));
  EXPECT_FALSE(so.failed);
  EXPECT_TRUE(so.reports.empty()) << so.reports[0];
  std::vector<std::string> lib = read_back(so.out_path);
  EXPECT_EQ(with_prefix(lib, "verdef"),
            (std::vector<std::string>{"verdef 1 1 libv.so", "verdef 2 0 V1", "verdef 3 0 V2 V1"}));
  EXPECT_EQ(find_line(lib, "versym libfn "), "versym libfn 2");
  EXPECT_EQ(find_line(lib, "versym libfn2 "), "versym libfn2 3");
  EXPECT_EQ(find_line(lib, "dsym helper"), "");
  EXPECT_NE(find_line(lib, "dyn DT_VERDEFNUM"), "");

  tlink ex;
  ASSERT_TRUE(ex.open_output("vexe"));
  ASSERT_TRUE(ex.add(exe_o));
  ASSERT_TRUE(ex.add(so.out_path));
  ASSERT_TRUE(ex.place());
  ASSERT_TRUE(ex.finish());
  EXPECT_FALSE(ex.failed);
  EXPECT_TRUE(ex.reports.empty()) << ex.reports[0];
  std::vector<std::string> exe = read_back(ex.out_path);
  std::vector<std::string> need = with_prefix(exe, "verneed");
  ASSERT_EQ(need.size(), 2u);
  std::map<std::string, unsigned> index;
  for (const std::string &n : need) {
    ASSERT_EQ(n.substr(0, 16), "verneed libv.so ");
    index[n.substr(16, 2)] = static_cast<unsigned>(std::stoul(n.substr(19)));
  }
  ASSERT_EQ(index.size(), 2u);
  unsigned i1 = index["V1"], i2 = index["V2"];
  EXPECT_EQ(find_line(exe, "versym libfn "), "versym libfn " + std::to_string(i1));
  EXPECT_EQ(find_line(exe, "versym libfn2 "), "versym libfn2 " + std::to_string(i2));
  EXPECT_NE(i1, i2);
  EXPECT_GE(std::min(i1, i2), 2u);
}
