// The strongest check of a link: a small static program, assembled from
// source and linked by the library at 0x01800000, run under the user-mode
// emulator; its output and exit status show that every relocation of its
// code and data landed where it should.
#include <gtest/gtest.h>

#include "tests/elflink/link_driver.h"
#include "tests/elflink/read_back.h"
#include "tests/elflink/tools.h"

using namespace tfix;

namespace {

const char *const main_source = R"(
	.section .text
	.globl _start
_start:
	lis 13, _SDA_BASE_@ha
	addi 13, 13, _SDA_BASE_@l
	lis 4, msg@ha
	addi 4, 4, msg@l
	li 5, msglen
	bl print
	lwz 6, small@sdarel(13)
	lis 9, ptr@ha
	lwz 3, ptr@l(9)
	lwz 3, 0(3)
	add 3, 3, 6
	lis 7, table@ha
	lwz 7, table@l(7)
	mtctr 7
	bctrl
	li 0, 1
	sc
	.section .rodata.str1.1,"aMS",@progbits,1
msg:	.asciz "hello from kodo\n"
	.set msglen, 16
	.section .sdata,"aw"
	.globl small
small:	.long 2
	.section .data
table:	.long bump
)";

const char *const lib_print = R"(
	.section .text
	.globl print
print:
	li 0, 4
	li 3, 1
	sc
	blr
	.section .data
	.globl ptr
ptr:	.long value
value:	.long 40
)";

const char *const lib_bump = R"(
	.section .text
	.globl bump
bump:
	addi 3, 3, 1
	blr
	.section .rodata.str1.1,"aMS",@progbits,1
	.asciz "kodo\n"
)";

const char *const lib_unused = R"(
	.section .text
	.globl never
never:
	b nowhere
)";

}  // namespace

TEST(Run, StaticProgramUnderEmulator) {
  if (!have_tools()) GTEST_SKIP() << "needs the assembler and qemu-ppc";
  std::string main_o = assemble(main_source, "main");
  std::string lib = make_archive(
      {assemble(lib_print, "print"), assemble(lib_unused, "unused"), assemble(lib_bump, "bump")}, "libtiny");
  ASSERT_FALSE(main_o.empty());
  ASSERT_FALSE(lib.empty());

  for (bool gc : {false, true}) {
    SCOPED_TRACE(gc ? "collecting garbage" : "keeping everything");
    tlink l;
    kodo_sym_chain root{nullptr, "_start"};
    l.info.gc_sections = gc;
    l.info.gc_roots = &root;
    ASSERT_TRUE(l.open_output("tiny"));
    ASSERT_TRUE(l.add(main_o));
    ASSERT_TRUE(l.add(lib));
    EXPECT_EQ(l.members.size(), 2u);
    ASSERT_TRUE(l.place());
    ASSERT_TRUE(l.finish());
    EXPECT_FALSE(l.failed);
    EXPECT_TRUE(l.messages.empty() && l.reports.empty());

    std::vector<std::string> lines = read_back(l.out_path);
    std::string load = find_line(lines, "phdr PT_LOAD");
    EXPECT_EQ(load.substr(0, 26), "phdr PT_LOAD 0x1800000 0x0");
    run_result r = run(l.out_path);
    EXPECT_EQ(r.out, "hello from kodo\n");
    EXPECT_EQ(r.status, 43);
  }
}

namespace {

// Thread-local variables reached three ways: local-exec (tprel), initial-
// exec (a GOT slot holding the offset) and general-dynamic (a call of
// __tls_get_addr, with and without the marker relocation on the call); in
// a static program the linker turns the latter two into local-exec
// sequences. The thread pointer (r2, 0x7000 past the
// block's start) is set up by hand over a buffer.
const char *const tls_source = R"(
	.section .tbss,"awT",@nobits
	.align 2
	.globl x
x:	.space 4
	.section .tdata,"awT",@progbits
	.align 2
y:	.long 0
	.text
	.globl _start
_start:
	lis 2, tlsbuf@ha
	addi 2, 2, tlsbuf@l
	addi 2, 2, 0x7000
	bcl 20, 31, 1f
1:	mflr 30
	addis 30, 30, _GLOBAL_OFFSET_TABLE_-1b@ha
	addi 30, 30, _GLOBAL_OFFSET_TABLE_-1b@l
	li 5, 40
	addis 9, 2, x@tprel@ha
	stw 5, x@tprel@l(9)
	li 5, 2
	addis 9, 2, y@tprel@ha
	stw 5, y@tprel@l(9)
	lwz 9, x@got@tprel(30)
	lwzx 6, 9, x@tls
	addi 3, 30, x@got@tlsgd
	bl __tls_get_addr(x@tlsgd)
	lwz 7, 0(3)
	addi 3, 30, y@got@tlsgd
	bl __tls_get_addr(y@tlsgd)
	lwz 3, 0(3)
	add 3, 3, 7
	cmpw 6, 7
	beq 2f
	li 3, 1
2:	li 0, 1
	sc
	.section .bss
	.align 4
tlsbuf:	.space 256
)";

}  // namespace

TEST(Run, ThreadLocalAccessesOptimised) {
  if (!have_tools()) GTEST_SKIP() << "needs the assembler and qemu-ppc";
  // With the marker relocations on the calls, and (older compilers)
  // without them.
  for (bool marker : {true, false}) {
    SCOPED_TRACE(marker ? "marked calls" : "unmarked calls");
    std::string source = tls_source;
    if (!marker)
      for (const char *v : {"(x@tlsgd)", "(y@tlsgd)"}) source.erase(source.find(v), strlen(v));
    std::string obj = assemble(source, "tls");
    ASSERT_FALSE(obj.empty());
    tlink l;
    ASSERT_TRUE(l.open_output("tlsexe"));
    ASSERT_TRUE(l.add(obj));
    ASSERT_TRUE(l.place());
    ASSERT_TRUE(l.finish());
    EXPECT_FALSE(l.failed);
    EXPECT_TRUE(l.reports.empty()) << l.reports[0];
    EXPECT_TRUE(l.undefined.empty()) << l.undefined[0];

    outfile o(l.out_path);
    kodo_vma start = o.value("_start");
    // The calls of __tls_get_addr are gone: addis 3,2,v@tprel@ha before,
    // addi 3,3,v@tprel@l in their place.
    for (kodo_vma call : {start + 0x40, start + 0x4c}) {
      EXPECT_EQ(o.word(call - 4) & 0xffff0000, 0x3c620000u);
      EXPECT_EQ(o.word(call) & 0xffff0000, 0x38630000u);
    }
    std::vector<std::string> lines = read_back(l.out_path);
    EXPECT_NE(find_line(lines, "phdr PT_TLS"), "");
    EXPECT_EQ(find_line(lines, "rel "), "");
    run_result r = run(l.out_path);
    EXPECT_EQ(r.status, 42);
  }
}
