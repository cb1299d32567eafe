/* The built-in linker scripts of the PowerPC ELF emulation and the choice
   among them.  The executable script is written out in pieces; the other
   variants replace or leave out some of them.  */
#include <cstring>
#include <string>

#include "config.h"
#include "lnk/lnk.h"
#include "lnk/ppc32elf.h"

namespace {

// Assembles linker scripts from text pieces and picks one to suit the link options.
// elf32ppc_script_suffix turns the options into a suffix, and elf32ppc_builtin_script looks that
// suffix up in the table built by scripts(). The table's texts come from linked_script and
// relocatable_script, which join the pieces in memory order. Many pieces are not complete by
// themselves: some leave a brace open that a later piece closes, and some only work in pairs, so
// order and conditions in those two functions matter.
const char head[] = R"(OUTPUT_FORMAT("elf32-powerpc", "elf32-powerpc",
          "elf32-powerpc")
OUTPUT_ARCH(powerpc:common)
ENTRY(_start)
SEARCH_DIR(")" TOOLLIBDIR R"(");
PROVIDE (__stack = 0); PROVIDE (___stack = 0);
SECTIONS
{
)";

// SIZEOF_HEADERS leaves room for the file and program headers at the start of the first segment:
// with 0x100 bytes of headers the first section begins at 0x01800100.
const char start_exec[] =
    R"(  PROVIDE (__executable_start = SEGMENT_START("text-segment", 0x01800000)); . = SEGMENT_START("text-segment", 0x01800000) + SIZEOF_HEADERS;
)";

// Position-independent output is laid out from 0, as its real base is only known at load time.
const char start_pic[] = R"(  . = SEGMENT_START("text-segment", 0) + SIZEOF_HEADERS;
)";

const char interp[] = R"(  .interp         : { *(.interp) }
)";

const char dynamic_tables[] = R"(  .note.gnu.build-id : { *(.note.gnu.build-id) }
  .hash           : { *(.hash) }
  .gnu.hash       : { *(.gnu.hash) }
  .dynsym         : { *(.dynsym) }
  .dynstr         : { *(.dynstr) }
  .gnu.version    : { *(.gnu.version) }
  .gnu.version_d  : { *(.gnu.version_d) }
  .gnu.version_r  : { *(.gnu.version_r) }
)";

// One output section per kind of relocation, for links without combreloc. The last one,
// .rela.iplt, is left open for the rela_iplt pieces; rela_iplt_close ends it.
const char rela_separate[] = R"(  .rela.init      : { *(.rela.init) }
  .rela.text      : { *(.rela.text .rela.text.* .rela.gnu.linkonce.t.*) }
  .rela.fini      : { *(.rela.fini) }
  .rela.rodata    : { *(.rela.rodata .rela.rodata.* .rela.gnu.linkonce.r.*) }
  .rela.data.rel.ro   : { *(.rela.data.rel.ro* .rela.gnu.linkonce.d.rel.ro.*) }
  .rela.data      : { *(.rela.data .rela.data.* .rela.gnu.linkonce.d.*) }
  .rela.tdata      : { *(.rela.tdata .rela.tdata.* .rela.gnu.linkonce.td.*) }
  .rela.tbss      : { *(.rela.tbss .rela.tbss.* .rela.gnu.linkonce.tb.*) }
  .rela.ctors     : { *(.rela.ctors) }
  .rela.dtors     : { *(.rela.dtors) }
  .rela.got       : { *(.rela.got) }
  .rela.got1           : { *(.rela.got1) }
  .rela.got2           : { *(.rela.got2) }
  .rela.sdata     : { *(.rela.sdata .rela.sdata.* .rela.gnu.linkonce.s.*) }
  .rela.sbss      : { *(.rela.sbss .rela.sbss.* .rela.gnu.linkonce.sb.*) }
  .rela.sdata2    : { *(.rela.sdata2 .rela.sdata2.* .rela.gnu.linkonce.s2.*) }
  .rela.sbss2     : { *(.rela.sbss2 .rela.sbss2.* .rela.gnu.linkonce.sb2.*) }
  .rela.bss       : { *(.rela.bss .rela.bss.* .rela.gnu.linkonce.b.*) }
  .rela.iplt      :
    {
)";

// This and rela_iplt_end must enclose rela_iplt_input, since start-up code of static programs
// applies the relocations between the two symbols. Shared libraries omit both.
const char rela_iplt_start[] = R"(      PROVIDE_HIDDEN (__rela_iplt_start = .);
)";

const char rela_iplt_input[] = R"(      *(.rela.iplt)
)";

const char rela_iplt_end[] = R"(      PROVIDE_HIDDEN (__rela_iplt_end = .);
)";

const char rela_iplt_close[] = R"(    }
)";

// Puts the same inputs as rela_separate into a single .rela.dyn, which is also left open for the
// rela_iplt pieces. A pattern added to one of the two belongs in the other as well.
const char rela_dyn_open[] = R"(  .rela.dyn       :
    {
      *(.rela.init)
      *(.rela.text .rela.text.* .rela.gnu.linkonce.t.*)
      *(.rela.fini)
      *(.rela.rodata .rela.rodata.* .rela.gnu.linkonce.r.*)
      *(.rela.data .rela.data.* .rela.gnu.linkonce.d.*)
      *(.rela.tdata .rela.tdata.* .rela.gnu.linkonce.td.*)
      *(.rela.tbss .rela.tbss.* .rela.gnu.linkonce.tb.*)
      *(.rela.ctors)
      *(.rela.dtors)
      *(.rela.got)
      *(.rela.got1)
      *(.rela.got2)
      *(.rela.sdata .rela.sdata.* .rela.gnu.linkonce.s.*)
      *(.rela.sbss .rela.sbss.* .rela.gnu.linkonce.sb.*)
      *(.rela.sdata2 .rela.sdata2.* .rela.gnu.linkonce.s2.*)
      *(.rela.sbss2 .rela.sbss2.* .rela.gnu.linkonce.sb2.*)
      *(.rela.bss .rela.bss.* .rela.gnu.linkonce.b.*)
)";

// Both symbols get the same address, so code walking this range finds it empty; the relocations
// here are of the rela kind.
const char rel_iplt_symbols[] = R"(      PROVIDE_HIDDEN (__rel_iplt_start = .);
      PROVIDE_HIDDEN (__rel_iplt_end = .);
)";

// The first matching pattern claims an input section, so the unlikely patterns must stand before
// .text.*, which would match them too. KEEP saves .init and .fini from garbage collection, as
// nothing refers to them by name.
const char text[] = R"(  .rela.plt       :
    {
      *(.rela.plt)
    }
  .init           :
  {
    KEEP (*(.init))
  } =0
  .text           :
  {
    *(.text.unlikely .text.*_unlikely)
    *(.text .stub .text.* .gnu.linkonce.t.*)
    *(.gnu.warning)
    *(.glink)
  } =0
  .fini           :
  {
    KEEP (*(.fini))
  } =0
  PROVIDE (__etext = .);
  PROVIDE (_etext = .);
  PROVIDE (etext = .);
  .rodata         : { *(.rodata .rodata.* .gnu.linkonce.r.*) }
  .rodata1        : { *(.rodata1) }
)";

// Inside an output section the number counts from the section's start. If .sdata2 begins at
// 0x01810000, _SDA2_BASE_ is 0x01818000, and signed 16-bit offsets from there reach the 64 KiB
// from the start onwards.
const char sdata2[] = R"(  .sdata2         :
  {
    PROVIDE (_SDA2_BASE_ = 32768);
    *(.sdata2 .sdata2.* .gnu.linkonce.s2.*)
  }
  .sbss2          : { *(.sbss2 .sbss2.* .gnu.linkonce.sb2.*) }
)";

// Works with eh_writable: ONLY_IF_RO takes these sections here when their inputs are all
// read-only, otherwise the ONLY_IF_RW statements there place them among the data.
const char eh_read_only[] = R"(  .eh_frame_hdr : { *(.eh_frame_hdr) }
  .eh_frame       : ONLY_IF_RO { KEEP (*(.eh_frame)) }
  .gcc_except_table   : ONLY_IF_RO { *(.gcc_except_table .gcc_except_table.*) }
)";

// The first assignment works out to dot itself: with a page size of 0x10000 and dot at 0x01812345,
// it is 0x01820000 - 0xdcbb = 0x01812345. The move to the data pages comes from
// DATA_SEGMENT_ALIGN, which data_segment_end must close, so linked_script adds both under the same
// condition.
const char data_segment_align[] =
    R"(  . = ALIGN (CONSTANT (MAXPAGESIZE)) - ((CONSTANT (MAXPAGESIZE) - .) & (CONSTANT (MAXPAGESIZE) - 1)); . = DATA_SEGMENT_ALIGN (CONSTANT (MAXPAGESIZE), CONSTANT (COMMONPAGESIZE));
)";

// Leaves dot where it is, so data follows the read-only part without a page break.
const char no_data_segment_align[] = R"(  . = .;
)";

// .tbss directly follows .tdata because the two form one thread-local template.
const char eh_writable[] = R"(  .eh_frame       : ONLY_IF_RW { KEEP (*(.eh_frame)) }
  .gcc_except_table   : ONLY_IF_RW { *(.gcc_except_table .gcc_except_table.*) }
  .tdata      : { *(.tdata .tdata.* .gnu.linkonce.td.*) }
  .tbss          : { *(.tbss .tbss.* .gnu.linkonce.tb.*) *(.tcommon) }
)";

// The symbols let start-up code find and run the arrays. Entries with a priority suffix come
// before the plain ones.
const char arrays_exec[] = R"(  .preinit_array     :
  {
    PROVIDE_HIDDEN (__preinit_array_start = .);
    KEEP (*(.preinit_array))
    PROVIDE_HIDDEN (__preinit_array_end = .);
  }
  .init_array     :
  {
     PROVIDE_HIDDEN (__init_array_start = .);
     KEEP (*(SORT_BY_INIT_PRIORITY(.init_array.*)))
     KEEP (*(.init_array))
     PROVIDE_HIDDEN (__init_array_end = .);
  }
  .fini_array     :
  {
    PROVIDE_HIDDEN (__fini_array_start = .);
    KEEP (*(SORT_BY_INIT_PRIORITY(.fini_array.*)))
    KEEP (*(.fini_array))
    PROVIDE_HIDDEN (__fini_array_end = .);
  }
)";

// No boundary symbols here: the dynamic linker finds a library's arrays through its dynamic
// section.
const char arrays_shared[] = R"(  .preinit_array     :
  {
    KEEP (*(.preinit_array))
  }
  .init_array     :
  {
     KEEP (*(SORT_BY_INIT_PRIORITY(.init_array.*)))
     KEEP (*(.init_array))
  }
  .fini_array     :
  {
    KEEP (*(SORT_BY_INIT_PRIORITY(.fini_array.*)))
    KEEP (*(.fini_array))
  }
)";

// Order is vital in .ctors and .dtors: crtbegin supplies the start of the list and crtend its
// terminator, so crtend is excluded until the final pattern. The .got here precedes the end of the
// relro area, the one in data follows it.
const char ctors_to_got[] = R"(  .ctors          :
  {
    KEEP (*crtbegin.o(.ctors))
    KEEP (*crtbegin?.o(.ctors))
    KEEP (*(EXCLUDE_FILE (*crtend.o *crtend?.o ) .ctors))
    KEEP (*(SORT_BY_INIT_PRIORITY(.ctors.*)))
    KEEP (*(.ctors))
  }
  .dtors          :
  {
    KEEP (*crtbegin.o(.dtors))
    KEEP (*crtbegin?.o(.dtors))
    KEEP (*(EXCLUDE_FILE (*crtend.o *crtend?.o ) .dtors))
    KEEP (*(SORT_BY_INIT_PRIORITY(.dtors.*)))
    KEEP (*(.dtors))
  }
  .jcr            : { KEEP (*(.jcr)) }
  .data.rel.ro : { *(.data.rel.ro.local* .gnu.linkonce.d.rel.ro.local.*) *(.data.rel.ro* .gnu.linkonce.d.rel.ro.*) }
  .fixup          : { *(.fixup) }
  .got1           : { *(.got1) }
  .got2           : { *(.got2) }
  .dynamic        : { *(.dynamic) }
  .got            : SPECIAL { *(.got) }
)";

const char relro_end[] = R"(  . = DATA_SEGMENT_RELRO_END (0, .);
)";

// linked_script puts this before relro_end only for immediate binding, when the slots need no
// writes after start-up. With lazy binding it must stay outside the protected area.
const char first_plt[] = R"(  .plt            : SPECIAL { *(.plt) }
)";

const char data[] = R"(  .data           :
  {
    *(.data .data.* .gnu.linkonce.d.*)
    SORT(CONSTRUCTORS)
  }
  .data1          : { *(.data1) }
  .got            : SPECIAL { *(.got) }
)";

// .sbss follows .sdata closely so that 16-bit offsets from the one _SDA_BASE_ can reach both.
const char sdata_exec[] = R"(  .sdata          :
  {
    PROVIDE (_SDA_BASE_ = 32768);
    *(.sdata .sdata.* .gnu.linkonce.s.*)
  }
  _edata = .; PROVIDE (edata = .);
  __bss_start = .;
  .sbss           :
  {
    PROVIDE (__sbss_start = .); PROVIDE (___sbss_start = .);
    *(.dynsbss)
    *(.sbss .sbss.* .gnu.linkonce.sb.*)
    *(.scommon)
    PROVIDE (__sbss_end = .); PROVIDE (___sbss_end = .);
  }
)";

// Also takes the .sdata2 and .sbss2 inputs, because shared scripts leave out the sdata2 piece.
const char sdata_shared[] = R"(  .sdata          :
  {
    *(.sdata2 .sdata2.* .gnu.linkonce.s2.*)
    *(.sdata .sdata.* .gnu.linkonce.s.*)
  }
  _edata = .; PROVIDE (edata = .);
  __bss_start = .;
  .sbss           :
  {
    *(.sbss2 .sbss2.* .gnu.linkonce.sb2.*)
    *(.dynsbss)
    *(.sbss .sbss.* .gnu.linkonce.sb.*)
    *(.scommon)
  }
)";

// Within .bss, dot is the offset from its start. A size of 5 is padded to 8, while an empty
// section gets ALIGN(1) and stays empty, so it does not grow merely through alignment.
const char bss[] = R"(  .plt            : SPECIAL { *(.plt) }
  .iplt           : { *(.iplt) }
  .bss            :
  {
   *(.dynbss)
   *(.bss .bss.* .gnu.linkonce.b.*)
   *(COMMON)
   . = ALIGN(. != 0 ? 32 / 8 : 1);
  }
  . = ALIGN(32 / 8);
  . = ALIGN(32 / 8);
  __end = .;
  _end = .; PROVIDE (end = .);
)";

const char data_segment_end[] = R"(  . = DATA_SEGMENT_END (.);
)";

// Address 0 suits sections that are not loaded: their contents are addressed by offset from the
// section start.
const char debug_sections[] = R"(  .stab          0 : { *(.stab) }
  .stabstr       0 : { *(.stabstr) }
  .stab.excl     0 : { *(.stab.excl) }
  .stab.exclstr  0 : { *(.stab.exclstr) }
  .stab.index    0 : { *(.stab.index) }
  .stab.indexstr 0 : { *(.stab.indexstr) }
  .comment       0 : { *(.comment) }
  .debug          0 : { *(.debug) }
  .line           0 : { *(.line) }
  .debug_srcinfo  0 : { *(.debug_srcinfo) }
  .debug_sfnames  0 : { *(.debug_sfnames) }
  .debug_aranges  0 : { *(.debug_aranges) }
  .debug_pubnames 0 : { *(.debug_pubnames) }
)";

const char debug_info_linked[] = R"(  .debug_info     0 : { *(.debug_info .gnu.linkonce.wi.*) }
)";

// Without the linkonce pattern those sections stay separate, so a later link can still drop
// duplicates.
const char debug_info_relocatable[] = R"(  .debug_info     0 : { *(.debug_info) }
)";

const char debug_tail[] = R"(  .debug_abbrev   0 : { *(.debug_abbrev) }
  .debug_line     0 : { *(.debug_line) }
  .debug_frame    0 : { *(.debug_frame) }
  .debug_str      0 : { *(.debug_str) }
  .debug_loc      0 : { *(.debug_loc) }
  .debug_macinfo  0 : { *(.debug_macinfo) }
  .debug_weaknames 0 : { *(.debug_weaknames) }
  .debug_funcnames 0 : { *(.debug_funcnames) }
  .debug_typenames 0 : { *(.debug_typenames) }
  .debug_varnames  0 : { *(.debug_varnames) }
  .debug_pubtypes 0 : { *(.debug_pubtypes) }
  .debug_ranges   0 : { *(.debug_ranges) }
  .gnu.attributes 0 : { KEEP (*(.gnu.attributes)) }
)";

// For linked output only; relocatable output keeps these sections for the final link.
const char discard[] = R"(  /DISCARD/ : { *(.note.GNU-stack) *(.gnu_debuglink) *(.gnu.lto_*) }
)";

// Sections start at 0 and no symbols are defined, as both are left to the final link. Inputs such
// as .text.foo are not merged into .text here. The piece ends inside .data, which relocatable_tail
// closes.
const char relocatable_head[] = R"(OUTPUT_FORMAT("elf32-powerpc", "elf32-powerpc",
          "elf32-powerpc")
OUTPUT_ARCH(powerpc:common)
SECTIONS
{
  .interp       0 : { *(.interp) }
  .note.gnu.build-id : { *(.note.gnu.build-id) }
  .hash         0 : { *(.hash) }
  .gnu.hash     0 : { *(.gnu.hash) }
  .dynsym       0 : { *(.dynsym) }
  .dynstr       0 : { *(.dynstr) }
  .gnu.version  0 : { *(.gnu.version) }
  .gnu.version_d 0: { *(.gnu.version_d) }
  .gnu.version_r 0: { *(.gnu.version_r) }
  .rela.init    0 : { *(.rela.init) }
  .rela.text    0 : { *(.rela.text) }
  .rela.fini    0 : { *(.rela.fini) }
  .rela.rodata  0 : { *(.rela.rodata) }
  .rela.data.rel.ro 0 : { *(.rela.data.rel.ro) }
  .rela.data    0 : { *(.rela.data) }
  .rela.tdata    0 : { *(.rela.tdata) }
  .rela.tbss    0 : { *(.rela.tbss) }
  .rela.ctors   0 : { *(.rela.ctors) }
  .rela.dtors   0 : { *(.rela.dtors) }
  .rela.got     0 : { *(.rela.got) }
  .rela.got1         0 : { *(.rela.got1) }
  .rela.got2         0 : { *(.rela.got2) }
  .rela.sdata   0 : { *(.rela.sdata) }
  .rela.sbss    0 : { *(.rela.sbss) }
  .rela.sdata2  0 : { *(.rela.sdata2) }
  .rela.sbss2   0 : { *(.rela.sbss2) }
  .rela.bss     0 : { *(.rela.bss) }
  .rela.iplt    0 :
    {
      *(.rela.iplt)
    }
  .rela.plt     0 :
    {
      *(.rela.plt)
    }
  .init         0 :
  {
    KEEP (*(.init))
  } =0
  .text         0 :
  {
    *(.text .stub)
    *(.gnu.warning)
  } =0
  .fini         0 :
  {
    KEEP (*(.fini))
  } =0
  .rodata       0 : { *(.rodata) }
  .rodata1      0 : { *(.rodata1) }
  .sdata2       0 :
  {
    *(.sdata2)
  }
  .sbss2        0 : { *(.sbss2) }
  .eh_frame_hdr : { *(.eh_frame_hdr) }
  .eh_frame     0 : ONLY_IF_RO { KEEP (*(.eh_frame)) }
  .gcc_except_table 0 : ONLY_IF_RO { *(.gcc_except_table .gcc_except_table.*) }
  .eh_frame     0 : ONLY_IF_RW { KEEP (*(.eh_frame)) }
  .gcc_except_table 0 : ONLY_IF_RW { *(.gcc_except_table .gcc_except_table.*) }
  .tdata    0 : { *(.tdata) }
  .tbss        0 : { *(.tbss) }
  .preinit_array   0 :
  {
    KEEP (*(.preinit_array))
  }
  .init_array   0 :
  {
     KEEP (*(.init_array))
  }
  .fini_array   0 :
  {
    KEEP (*(.fini_array))
  }
  .jcr          0 : { KEEP (*(.jcr)) }
  .fixup        0 : { *(.fixup) }
  .got1         0 : { *(.got1) }
  .got2         0 : { *(.got2) }
  .dynamic      0 : { *(.dynamic) }
  .got          0 : SPECIAL { *(.got) }
  .plt          0 : SPECIAL { *(.plt) }
  .data         0 :
  {
    *(.data)
)";

// Has to be placed while .data is still open.
const char relocatable_constructors[] = R"(    SORT(CONSTRUCTORS)
)";

const char relocatable_tail[] = R"(  }
  .data1        0 : { *(.data1) }
  .got          0 : SPECIAL { *(.got) }
  .sdata        0 :
  {
    *(.sdata)
  }
  .sbss         0 :
  {
    *(.dynsbss)
    *(.sbss)
    *(.scommon)
  }
  .plt          0 : SPECIAL { *(.plt) }
  .iplt         0 : { *(.iplt) }
  .bss          0 :
  {
   *(.dynbss)
   *(.bss)
   *(COMMON)
  }
)";

/* The variants of the linked (not relocatable) scripts.  */
enum output_kind { out_exec, out_pic, out_shared };

// combreloc selects the relocation layout, paged adds the data segment operators, and relro_now
// moves the end of the relro area behind the first .plt. relro_now has no effect unless paged is
// set.
std::string linked_script(output_kind kind, bool combreloc, bool relro_now, bool paged) {
  // out_pic counts as not shared: it differs from out_exec only in its start address, and keeps
  // .interp and the start-up symbols.
  bool shared = kind == out_shared;
  std::string s = head;
  s += kind == out_exec ? start_exec : start_pic;
  if (!shared) s += interp;
  s += dynamic_tables;
  if (combreloc) {
    s += rela_dyn_open;
    if (!shared) s += rel_iplt_symbols;
    if (!shared) s += rela_iplt_start;
    s += rela_iplt_input;
    if (!shared) s += rela_iplt_end;
    s += rela_iplt_close;
  } else {
    s += rela_separate;
    if (!shared) s += rela_iplt_start;
    s += rela_iplt_input;
    if (!shared) s += rela_iplt_end;
    s += rela_iplt_close;
  }
  s += text;
  if (!shared) s += sdata2;
  s += eh_read_only;
  s += paged ? data_segment_align : no_data_segment_align;
  s += eh_writable;
  s += shared ? arrays_shared : arrays_exec;
  s += ctors_to_got;
  if (paged && !relro_now) s += relro_end;
  s += first_plt;
  if (paged && relro_now) s += relro_end;
  s += data;
  s += shared ? sdata_shared : sdata_exec;
  s += bss;
  if (paged) s += data_segment_end;
  s += debug_sections;
  s += debug_info_linked;
  s += debug_tail;
  s += discard;
  s += "}\n";
  return s;
}

std::string relocatable_script(bool constructors) {
  std::string s = relocatable_head;
  if (constructors) s += relocatable_constructors;
  s += relocatable_tail;
  s += debug_sections;
  s += debug_info_relocatable;
  s += debug_tail;
  s += "}\n";
  return s;
}

// The string owns the text, so pointers into it last as long as the table.
struct script_entry {
  const char *suffix;
  std::string text;
};

// The scripts are all built on the first call and then kept. The suffixes must agree with those
// elf32ppc_script_suffix returns, and the null suffix must stay last because it ends the search.
const script_entry *scripts() {
  static const script_entry table[] = {
      {"xr", relocatable_script(false)},
      {"xu", relocatable_script(true)},
      {"xbn", linked_script(out_exec, false, false, false)},
      {"xn", linked_script(out_exec, false, false, true)},
      {"xdw", linked_script(out_pic, true, true, true)},
      {"xdc", linked_script(out_pic, true, false, true)},
      {"xd", linked_script(out_pic, false, false, true)},
      {"xsw", linked_script(out_shared, true, true, true)},
      {"xsc", linked_script(out_shared, true, false, true)},
      {"xs", linked_script(out_shared, false, false, true)},
      {"xw", linked_script(out_exec, true, true, true)},
      {"xc", linked_script(out_exec, true, false, true)},
      {"x", linked_script(out_exec, false, false, true)},
      {nullptr, std::string()},
  };
  return table;
}

/* The "w" variants: combreloc, relro and immediate binding.  */
const char *by_relocation_options(const char *w, const char *c, const char *plain) {
  constexpr kodo_vma DF_BIND_NOW = 0x8;
  // All three options are needed for the "w" variant. Immediate binding without combreloc still
  // gets the plain one.
  if (link_info.combreloc && link_info.relro && (link_info.dt_flags & DF_BIND_NOW) != 0) return w;
  if (link_info.combreloc) return c;
  return plain;
}

}  // namespace

// The first matching test wins, so relocatable output overrides the rest, and pie is preferred to
// shared if both are set. A demand-paged pie link with read-only text, combreloc, relro and
// immediate binding gives "xdw"; without immediate binding it gives "xdc".
const char *elf32ppc_script_suffix() {
  if (link_info.relocatable) return config.build_constructors ? "xu" : "xr";
  if (!config.text_read_only) return "xbn";
  if (!config.magic_demand_paged) return "xn";
  if (link_info.pie) return by_relocation_options("xdw", "xdc", "xd");
  if (link_info.shared) return by_relocation_options("xsw", "xsc", "xs");
  return by_relocation_options("xw", "xc", "x");
}

// Needs an exact, non-null suffix and returns null for an unknown one. The text belongs to the
// static table, so callers must not free it.
const char *elf32ppc_builtin_script(const char *suffix) {
  for (const script_entry *e = scripts(); e->suffix != nullptr; ++e)
    if (strcmp(e->suffix, suffix) == 0) return e->text.c_str();
  return nullptr;
}
