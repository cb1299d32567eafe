"""ELF and PowerPC directives, options and start-up: sections with flags,
types, entity sizes and groups, the section stack, symbol types, sizes,
bindings, visibility and versions, common symbols, notes, APUinfo, code
alignment, dialect changes and the output format the options select."""

import struct

import harness

SHF_WRITE, SHF_ALLOC, SHF_EXECINSTR, SHF_MERGE, SHF_STRINGS, SHF_GROUP, SHF_TLS = 1, 2, 4, 0x10, 0x20, 0x200, 0x400
SHF_EXCLUDE = 0x80000000


def ok(source, args=(), name="t.s"):
    r = harness.assemble(source, args, name)
    harness.check(r.rc == 0 and r.obj is not None, "%r: failed: %s" % (source, r.stderr))
    return r if r.obj else None


def sections(r, name):
    return [s for s in r.elf.iter_sections() if s.name == name]


def flags(r, name):
    return r.section(name)["sh_flags"]


def test_section_flags_and_types():
    r = ok("\t.section .text.hot,\"ax\",@progbits\n\tnop\n"
           "\t.section .rodata.str1.1,\"aMS\",@progbits,1\n\t.string \"hi\"\n"
           "\t.section .rodata.cst8,\"aM\",@progbits,8\n\t.quad 1\n"
           "\t.section .ex,\"ae\"\n"
           "\t.section .ord,\"a\",@ordered\n"
           "\t.section .sdata\n\t.long 1\n"
           "\t.section .sbss,\"aw\",@nobits\n\t.space 4\n"
           "\t.section .bss.x,\"aw\",@nobits\n\t.space 8\n"
           "\t.section .tdata,\"awT\",@progbits\n\t.long 0\n"
           "\t.section .note.GNU-stack,\"\",@progbits\n"
           "\t.section .note.x,\"a\",@note\n"
           "\t.section \"quoted name\",\"a\"\n"
           "\t.section .init_array,\"aw\",%init_array\n\t.long 0\n"
           "\t.rodata\n\t.long 2\n")
    if not r:
        return
    harness.equal(harness.messages(r), [], "section flags: messages")
    want = [(".text.hot", "SHT_PROGBITS", SHF_ALLOC | SHF_EXECINSTR, 0),
            (".rodata.str1.1", "SHT_PROGBITS", SHF_ALLOC | SHF_MERGE | SHF_STRINGS, 1),
            (".rodata.cst8", "SHT_PROGBITS", SHF_ALLOC | SHF_MERGE, 8),
            (".ex", "SHT_PROGBITS", SHF_ALLOC | SHF_EXCLUDE, 0),
            (".ord", 0x7fffffff, SHF_ALLOC, 0),
            (".sdata", "SHT_PROGBITS", SHF_ALLOC | SHF_WRITE, 0),
            (".sbss", "SHT_NOBITS", SHF_ALLOC | SHF_WRITE, 0),
            (".bss.x", "SHT_NOBITS", SHF_ALLOC | SHF_WRITE, 0),
            (".tdata", "SHT_PROGBITS", SHF_ALLOC | SHF_WRITE | SHF_TLS, 0),
            (".note.GNU-stack", "SHT_PROGBITS", 0, 0),
            (".note.x", "SHT_NOTE", SHF_ALLOC, 0),
            ("quoted name", "SHT_PROGBITS", SHF_ALLOC, 0),
            (".init_array", "SHT_INIT_ARRAY", SHF_ALLOC | SHF_WRITE, 0),
            (".rodata", "SHT_PROGBITS", SHF_ALLOC, 0)]
    for name, type_, fl, es in want:
        s = r.section(name)
        if harness.check(s is not None, "section %s missing" % name):
            harness.equal((s["sh_type"], s["sh_flags"], s["sh_entsize"]), (type_, fl, es), name)
    harness.equal(r.section(".bss.x")["sh_size"], 8, ".bss.x size")
    harness.equal(r.data(".rodata.str1.1"), b"hi\0", ".rodata.str1.1 contents")
    # The array sections take their type and flags from the name alone.
    want = [(".preinit_array", "SHT_PREINIT_ARRAY"), (".init_array", "SHT_INIT_ARRAY"),
            (".fini_array", "SHT_FINI_ARRAY")]
    r = ok("".join("\t.section %s\n\t.long 0\n" % name for name, _ in want))
    for name, type_ in want if r else []:
        s = r.section(name)
        harness.equal((s["sh_type"], s["sh_flags"]) if s else None, (type_, SHF_ALLOC | SHF_WRITE),
                      name + " without flags")


def test_section_words():
    # "#" starts a comment for this target, so these need the -f form.
    r = ok(".section .w1,#alloc,#exclude\n.section .w2,#alloc,#progbits\n.section .w3,#write,#execinstr,#tls\n"
           ".section .w4,#alloc,#nobits\n.space 4\n", ["-f"])
    if r:
        harness.equal(flags(r, ".w1"), SHF_ALLOC | SHF_EXCLUDE, ".w1 flags")
        harness.equal(r.section(".w2")["sh_type"], "SHT_PROGBITS", ".w2 type")
        harness.equal(flags(r, ".w3"), SHF_WRITE | SHF_EXECINSTR | SHF_TLS, ".w3 flags")
        harness.equal(r.section(".w4")["sh_type"], "SHT_NOBITS", ".w4 type")


def test_section_warnings():
    cases = [
        ("\t.section .text.hot,\"ax\",@progbits\n\t.section .text.hot,\"aw\"\n",
         ["t.s:2: Warning: ignoring changed section attributes for .text.hot"]),
        ("\t.section .a,\"a\",@progbits\n\t.section .a,\"a\",@nobits\n",
         ["t.s:2: Warning: ignoring changed section type for .a",
          "t.s:2: Warning: ignoring changed section attributes for .a"]),
        ("\t.section .m,\"aM\",@progbits,4\n\t.section .m,\"aM\",@progbits,8\n",
         ["t.s:2: Warning: ignoring changed section entity size for .m"]),
        ("\t.section .rodata.x,\"aM\",@progbits\n", ["t.s:1: Warning: entity size for SHF_MERGE not specified"]),
        ("\t.section .rodata.x,\"aM\",@progbits,-1\n", ["t.s:1: Warning: invalid merge entity size"]),
        ("\t.section .g,\"aG\",@progbits\n", ["t.s:1: Warning: group name for SHF_GROUP not specified"]),
        ("\t.section .s,\"a\",@bogus\n", ["t.s:1: Warning: unrecognized section type"]),
        ("\t.section .init_array,\"aw\",@progbits\n", ["t.s:1: Warning: ignoring incorrect section type for .init_array"]),
        ("\t.section .sbss,\"aw\",@progbits\n", ["t.s:1: Warning: setting incorrect section type for .sbss"]),
        ("\t.section .sdata2,\"ax\"\n", ["t.s:1: Warning: setting incorrect section attributes for .sdata2"]),
        ("\t.popsection\n", ["t.s:1: Warning: .popsection without corresponding .pushsection; ignored"]),
        ("\t.previous\n", ["t.s:1: Warning: .previous without corresponding .section; ignored"]),
    ]
    for source, want in cases:
        r = ok(source)
        if r:
            harness.equal(harness.messages(r), want, "%r: messages" % source)
    r = ok(".section .w,#bogus\n", ["-f"])
    if r:
        harness.equal(harness.messages(r), ["t.s:1: Warning: unrecognized section attribute"], "#bogus")
    for source, want in [("\t.section .foo,\"aq\"\n",
                          ["t.s:1: Fatal error: Bad .section directive: want a,e,w,x,M,S,G,T in string"]),
                         (".section .foo,bar\n", ["t.s:1: Error: character following name is not '#'"]),
                         ("\t.section ,\"a\"\n", ["t.s:1: Error: missing name"])]:
        r = harness.assemble(source)
        harness.equal((harness.messages(r), r.rc, r.obj), (want, 1, None), "%r" % source)


def test_section_stack():
    r = ok("\t.long 1\n\t.pushsection .data, 2\n\t.long 2\n\t.pushsection .foo,\"aw\"\n\t.long 3\n"
           "\t.popsection\n\t.long 4\n\t.popsection\n\t.long 5\n"
           "\t.data\n\t.long 6\n\t.section .bar,\"a\"\n\t.long 7\n\t.previous\n\t.long 8\n\t.previous\n\t.long 9\n"
           "\t.text\n\t.subsection 2\n\t.long 10\n\t.subsection 1\n\t.long 11\n\t.previous\n\t.long 12\n")
    if not r:
        return
    words = lambda name: list(struct.unpack(">%dI" % (len(r.data(name)) // 4), r.data(name)))
    harness.equal(words(".text"), [1, 5, 11, 10, 12], ".text words")
    harness.equal(words(".data"), [6, 8, 2, 4], ".data words (subsection 2 last)")
    harness.equal(words(".foo"), [3], ".foo words")
    harness.equal(words(".bar"), [7, 9], ".bar words")


def test_groups():
    r = ok("\t.section .foo,\"axG\",@progbits,grp,comdat\n\tnop\n"
           "\t.section .foo,\"axG\",@progbits,grp2,comdat\n\tnop\n\tnop\n"
           "\t.section .bar,\"awG\",@progbits,grp,comdat\n\t.long 1\n"
           "\t.section .gnu.linkonce.t.x,\"axG\",@progbits,lo\n\tnop\n"
           "\t.section .plain,\"aG\",@progbits,pg\n\t.long 2\n")
    if not r:
        return
    secs = list(r.elf.iter_sections())
    at = lambda name: [i for i, s in enumerate(secs) if s.name == name]
    foos = sections(r, ".foo")
    harness.equal([s["sh_size"] for s in foos], [4, 8], "two .foo sections in two groups")
    groups = {s.name: s for s in secs if s["sh_type"] == "SHT_GROUP"}
    harness.equal(sorted(groups), ["grp", "grp2", "lo", "pg"], "group sections named after the groups")
    word = lambda s: list(struct.unpack(">%dI" % (s["sh_size"] // 4), s.data()))
    foo_at, bar = at(".foo"), at(".bar")[0]
    if "grp" in groups:
        harness.equal(word(groups["grp"]), [1, foo_at[0], bar], "grp members")
        harness.equal(groups["grp"]["sh_addralign"], 4, "group alignment")
    if "grp2" in groups:
        harness.equal(word(groups["grp2"]), [1, foo_at[1]], "grp2 members")
    if "lo" in groups:
        harness.equal(word(groups["lo"])[0], 1, ".gnu.linkonce is COMDAT")
    if "pg" in groups:
        harness.equal(word(groups["pg"])[0], 0, "a plain group is not COMDAT")
    for s in foos:
        harness.check(s["sh_flags"] & SHF_GROUP, "members carry SHF_GROUP")

    # A symbol of the group's name signs the group, whose section is ".group".
    r = ok("\t.section .text.f,\"axG\",@progbits,f,comdat\n\t.globl f\nf:\tblr\n")
    if r:
        g = [s for s in r.elf.iter_sections() if s["sh_type"] == "SHT_GROUP"]
        if harness.check(len(g) == 1, "one group"):
            harness.equal(g[0].name, ".group", "group section name with a signature symbol")
            harness.equal(r.section(".symtab").get_symbol(g[0]["sh_info"]).name, "f", "signature symbol")

    r = ok("\t.section .a,\"axG\",@progbits,mixed,comdat\n\t.section .b,\"axG\",@progbits,mixed\n")
    if r:
        harness.equal(harness.messages(r), ["t.s:2: Warning: assuming all members of group `mixed' are COMDAT"],
                      "mixed group warning")


def test_symbol_types_and_sizes():
    r = ok("\t.type f1,@function\n\t.type f2,%function\n\t.type f3,\"function\"\n\t.type f4,2\n"
           "\t.type f5,STT_FUNC\n\t.type o1,@object\n\t.type o2,1\n\t.type t1,@tls_object\n\t.type n1,@notype\n"
           "\t.type i1,@gnu_indirect_function\n\t.type u1,@gnu_unique_object\n\t.type c1,@common\n"
           "\t.globl f1,f2,f3,f4,f5,o1,o2,n1,i1,u1\n"
           "f1: f2: f3: f4: f5:\tnop\n\tnop\n\t.size f1, .-f1\n\t.size f2, 16\n"
           "\t.data\no1: o2: n1: i1: u1:\t.long 0\n\t.size o1, 4\n"
           "\t.section .tdata,\"awT\"\nt1:\t.long 0\nt2:\t.long 0\n")
    if not r:
        return
    syms = r.symbols()
    want = {"f1": "STT_FUNC", "f2": "STT_FUNC", "f3": "STT_FUNC", "f4": "STT_FUNC", "f5": "STT_FUNC",
            "o1": "STT_OBJECT", "o2": "STT_OBJECT", "t1": "STT_TLS", "n1": "STT_NOTYPE", "i1": "STT_LOOS",
            "u1": "STT_OBJECT", "c1": "STT_OBJECT",
            "t2": "STT_TLS"}  # an untyped label in a thread-local section
    for name, type_ in want.items():
        if harness.check(name in syms, "symbol %s missing" % name):
            harness.equal(syms[name]["st_info"]["type"], type_, name + " type")
    harness.equal(syms["u1"]["st_info"]["bind"], "STB_LOOS", "unique binding")
    harness.equal(r.elf["e_ident"]["EI_OSABI"], "ELFOSABI_LINUX", "OS ABI of unique symbols")
    harness.equal(syms["c1"]["st_shndx"], "SHN_COMMON", ".type common makes a common symbol")
    harness.equal((syms["f1"]["st_size"], syms["f2"]["st_size"], syms["o1"]["st_size"]), (8, 16, 4), "sizes")

    r = ok("\t.type f,@function\nf:\tnop\n")
    if r:
        harness.equal(r.elf["e_ident"]["EI_OSABI"], "ELFOSABI_SYSV", "OS ABI without unique symbols")

    # a size known only after relaxation
    r = ok("f:\tnop\n\t.p2align 4\n\tnop\n\t.size f, .-f\n\t.globl f\n")
    if r:
        harness.equal(r.symbols()["f"]["st_size"], 20, "size over an alignment")
    for source, want in [
        ("\t.type x,@bogus\n", ["t.s:1: Error: unrecognized symbol type \"bogus\""]),
        ("x:\t.type x,@common\n", ["t.s:1: Error: symbol 'x' is already defined"]),
        ("\t.size f\n", ["t.s:1: Error: expected comma after name `f' in .size directive"]),
        ("\t.size f,\n", ["t.s:1: Error: missing expression in .size directive"]),
        ("f:\tnop\n\t.size f, g\n", ["t.s:2: Error: .size expression too complicated to fix up"]),
    ]:
        r = harness.assemble(source)
        harness.equal((harness.messages(r), r.rc, r.obj), (want, 1, None), "%r" % source)


def test_bindings_and_visibility():
    r = ok("\t.weak w1, w2\n\t.globl g\n\t.hidden h\n\t.protected p\n\t.internal q\n\t.globl h, p, q\n"
           "\t.local l\n\t.globl l\n\t.weak unused\n"
           "w1: w2: g: h: p: q: l:\tnop\n\t.long ref\n\t.weak ref\n")
    if not r:
        return
    syms = r.symbols()
    harness.equal(syms["w1"]["st_info"]["bind"], "STB_WEAK", "weak")
    harness.equal(syms["w2"]["st_info"]["bind"], "STB_WEAK", "second weak name")
    harness.equal(syms["ref"]["st_info"]["bind"], "STB_WEAK", "weak reference kept")
    harness.check("unused" not in syms, "an unused weak undefined symbol is dropped")
    harness.equal([syms[n]["st_other"]["visibility"] for n in "hpq"],
                  ["STV_HIDDEN", "STV_PROTECTED", "STV_INTERNAL"], "visibility")
    harness.equal(syms["g"]["st_other"]["visibility"], "STV_DEFAULT", "default visibility")
    # An alias keeps its own visibility, whatever the symbol it names has.
    r = ok("\t.hidden h\n\t.protected p\n\t.globl h, p, d\nh:\tnop\n\t.set d, h\n\t.set p, h\n")
    if r:
        syms = r.symbols()
        harness.equal([syms[n]["st_other"]["visibility"] for n in "hdp"],
                      ["STV_HIDDEN", "STV_DEFAULT", "STV_PROTECTED"], ".set keeps the alias's visibility")


def test_symver():
    r = ok("\t.globl foo\nfoo:\tnop\n\t.symver foo, foo@VERS_1\n\t.symver foo, foo@VERS_1\n"
           "\t.symver baz, baz@@@V3\nbaz:\tnop\n\t.symver qux, qux@@@V4\n\tbl qux\n")
    if r:
        syms = r.symbols()
        harness.check("foo" in syms and "foo@VERS_1" in syms, "both foo and foo@VERS_1: %s" % sorted(syms))
        if "foo@VERS_1" in syms:
            harness.equal((syms["foo@VERS_1"]["st_value"], syms["foo@VERS_1"]["st_info"]["bind"]),
                          (0, "STB_GLOBAL"), "alias")
        harness.check("baz@@V3" in syms, "@@@ on a definition names it @@")
        harness.equal(r.relocs(".text"), [(8, 10, "qux@V4", 0)], "@@@ on a reference names it @")
    # The versioned name takes the value, section, binding and type of the
    # symbol it names, wherever the directive stands: first, between labels,
    # last, and before the named symbol is defined.
    def fields(sym):
        return (sym["st_value"], sym["st_shndx"], sym["st_info"]["bind"], sym["st_info"]["type"], sym["st_size"])
    head = "\t.text\n\tnop\n\t.globl old_foo\n\t.type old_foo,@function\n"
    body = "old_foo:\tnop\n\tblr\n\t.size old_foo, 8\n"
    for where, source in [("first", "\t.symver old_foo, %s\n" + head + body),
                          ("before the label", head + "\t.symver old_foo, %s\n" + body),
                          ("between labels", head + body + "\t.symver old_foo, %s\nbar:\tnop\n"),
                          ("last", head + body + "\t.symver old_foo, %s\n"),
                          ("last, in another section", head + body + "\t.data\n\t.long 1\n\t.symver old_foo, %s\n")]:
        for version, name in [("foo@V1", "foo@V1"), ("foo@@V1", "foo@@V1")]:
            r = ok(source % version)
            if not r:
                continue
            syms = r.symbols()
            harness.check(name in syms and "old_foo" in syms, "%s, %s: symbols %s" % (where, version, sorted(syms)))
            if name in syms and "old_foo" in syms:
                harness.equal(fields(syms[name]), fields(syms["old_foo"]), "%s, %s: the alias is the symbol" % (where, version))
                harness.equal(syms[name]["st_value"], 4, "%s, %s: value" % (where, version))
        r = ok((source % "foo@@@V1").replace("old_foo", "foo"))
        if r:
            syms = r.symbols()
            harness.check("foo@@V1" in syms and "foo" not in syms, "%s, @@@: %s" % (where, sorted(syms)))
            if "foo@@V1" in syms:
                harness.equal((syms["foo@@V1"]["st_value"], syms["foo@@V1"]["st_info"]["bind"]), (4, "STB_GLOBAL"),
                              "%s, @@@: the definition itself is renamed" % where)
    for source, want in [
        ("\t.symver bar, bar@@VERS_2\n\tbl bar\n",
         ["t.s:2: Error: invalid attempt to declare external version name as default in symbol `bar@@VERS_2'"]),
        ("\t.symver a, b\n", ["t.s:1: Error: missing version name in `b' for symbol `a'"]),
        ("\t.symver a, a@X\n\t.symver a, a@Y\n", ["t.s:2: Error: multiple versions [`a@Y'|`a@X'] for symbol `a'"]),
        ("\t.symver a a@X\n", ["t.s:1: Error: expected comma after name in .symver"]),
    ]:
        r = harness.assemble(source)
        got = [m for m in harness.messages(r) if "generating" not in m]
        harness.equal((got, r.rc, r.obj), (want, 1, None), "%r" % source)


def test_common_symbols():
    r = ok("\t.local x\n\t.comm x, 8, 4\n\t.comm y, 8, 16\n\t.comm z, 8, \"bss\"\n\t.comm z2, 4, \".data\"\n"
           "\t.weak w\n\t.comm w, 4\n\t.tls_common t, 4, 4\n\t.common cc, 12, 8\n"
           "\t.lcomm buf, 100\n\t.lcomm buf2, 4, 16\n\t.comm big, 40\n")
    if not r:
        return
    syms = r.symbols()
    bss = [i for i, s in enumerate(r.elf.iter_sections()) if s.name == ".bss"][0]
    harness.equal((syms["x"]["st_shndx"], syms["x"]["st_info"]["bind"], syms["x"]["st_size"],
                   syms["x"]["st_value"] % 4), (bss, "STB_LOCAL", 8, 0), ".local then .comm is in .bss")
    harness.equal((syms["y"]["st_shndx"], syms["y"]["st_value"], syms["y"]["st_size"]), ("SHN_COMMON", 16, 8),
                  "common with alignment")
    harness.equal((syms["z"]["st_shndx"], syms["z"]["st_size"]), ("SHN_COMMON", 8), "segment name form")
    harness.equal(syms["z2"]["st_shndx"], "SHN_COMMON", "\".data\" segment name")
    harness.equal((syms["w"]["st_shndx"], syms["w"]["st_info"]["bind"]), (bss, "STB_WEAK"), "weak then .comm")
    harness.equal((syms["t"]["st_shndx"], syms["t"]["st_info"]["type"]), ("SHN_COMMON", "STT_TLS"), ".tls_common")
    harness.equal((syms["cc"]["st_shndx"], syms["cc"]["st_value"]), ("SHN_COMMON", 8), ".common")
    harness.equal((syms["buf"]["st_shndx"], syms["buf"]["st_size"], syms["buf"]["st_value"] % 8),
                  (bss, 100, 0), ".lcomm aligns to 8")
    harness.equal((syms["buf2"]["st_size"], syms["buf2"]["st_value"] % 16), (4, 0), ".lcomm with alignment")
    harness.equal((syms["big"]["st_shndx"], syms["big"]["st_value"]), ("SHN_COMMON", 16),
                  "common of 16 bytes or more without alignment")
    # A one-byte .lcomm still takes 8 bytes' alignment: the next one is at 8.
    r = ok("\t.lcomm a, 1\n\t.lcomm b, 4\n")
    if r:
        harness.equal((r.symbols()["b"]["st_value"], r.section(".bss")["sh_addralign"]), (8, 8),
                      ".lcomm aligns to 8 by default")
    for source, want in [
        ("\t.comm x, 8, \"text\"\n", ["t.s:1: Error: bad .common segment text"]),
        # the next line is still read after the ignored rest
        ("\t.comm x, 8, \"text\"\n\tfoo\n", ["t.s:1: Error: bad .common segment text",
                                           "t.s:2: Error: Unrecognized opcode: `foo'"]),
        ("\t.comm x, 8, 3\n", None),
        ("\t.local y\n\t.comm y, 8, 3\n", ["t.s:2: Error: alignment not a power of 2"]),
        ("\t.comm x, 8,\n\tfoo\n", ["t.s:1: Error: expected alignment after size",
                                   "t.s:2: Error: Unrecognized opcode: `foo'"]),
    ]:
        r = harness.assemble(source)
        if want is not None:
            harness.equal((harness.messages(r), r.rc, r.obj), (want, 1, None), "%r" % source)
    r = harness.assemble("\t.comm x, 4\n\t.weak x\n")
    harness.equal((harness.messages(r)[-1:], r.rc), (["t.s:2: Error: symbol `x' can not be both weak and common"], 1),
                  "weak and common")
    r = harness.assemble("\t.lcomm b, -1\n")
    harness.equal(harness.messages(r), ["t.s:1: Warning: .COMMon length (-1.) <0! Ignored."], ".lcomm negative")
    r = harness.assemble("\t.lcomm b, 4, 0\n")
    harness.equal(harness.messages(r), ["t.s:1: Warning: ignoring bad alignment"], ".lcomm alignment 0")


def test_notes_and_ident():
    r = ok("\t.ident \"a\"\n\t.ident \"a\"\n\t.version \"1.0\"\n\t.version \"ab\\n\"\n\t.text\n\tnop\n")
    if not r:
        return
    c = r.section(".comment")
    harness.equal((c.data(), c["sh_flags"], c["sh_entsize"]), (b"\0a\0a\0", SHF_MERGE | SHF_STRINGS, 1), ".comment")
    n = r.section(".note")
    harness.equal((n["sh_type"], n.data()),
                  ("SHT_NOTE", struct.pack(">III", 4, 0, 1) + b"1.0\0" + struct.pack(">III", 4, 0, 1) + b"ab\n\0"),
                  ".note")
    r = harness.assemble("\t.version 1\n")
    harness.equal(harness.messages(r), ["t.s:1: Error: expected quoted string"], ".version without string")


def test_file_and_line():
    r = ok("\t.file \"x.c\"\n\tnop\n")
    if r:
        first = r.symbol_list()[1]
        harness.equal((first.name, first["st_info"]["type"], first["st_shndx"]), ("x.c", "STT_FILE", "SHN_ABS"),
                      ".file symbol first")
    r = harness.assemble("\t.file \"x.c\"\n\t.line 20\n\tfoo\n")
    harness.equal(harness.messages(r), ["x.c:21: Error: Unrecognized opcode: `foo'"], ".line")


def test_ppc_data_directives():
    r = ok("\t.byte \"a\"\"b\"\n\t.byte 1,2\n\t.short 0x1234\n\t.word 0x5678\n\t.long 0x9abcdef0\n"
           "\t.quad 0x1122334455667788\n\t.llong 1\n\t.long\n")
    if r:
        harness.equal(r.data(".text").hex(),
                      "612262" "0102" "1234" "5678" "9abcdef0" "1122334455667788" "0000000000000001", "data bytes")
    r = ok("\t.data\n\t.byte 1\n\t.tc sym[TC], sym\n\t.tc x[TC]\n")
    if r:
        harness.equal((r.data(".data").hex(), r.relocs(".data")), ("01000000" "00000000", [(4, 1, "sym", 0)]),
                      ".tc aligns and emits the value")
    r = ok("\t.data\n\t.byte 1\n\t.tc sym[TC], sym\n", ["-a64"])
    if r:
        harness.equal((len(r.data(".data")), r.relocs(".data")), (16, [(8, 38, "sym", 0)]), ".tc in 64-bit output")


def test_apuinfo():
    r = harness.assemble("\tevaddw 3,4,5\n\tisel 3,4,5,2\n\tefsadd 3,4,5\n\tevaddw 3,4,5\n", ["-me500"])
    if not harness.check(r.rc == 0 and r.obj, "apuinfo: " + r.stderr):
        return
    note = lambda words: struct.pack(">III", 8, 4 * len(words), 2) + b"APUinfo\0" + b"".join(
        struct.pack(">I", w) for w in words)
    s = r.section(".PPC.EMB.apuinfo")
    harness.equal((s["sh_type"], s["sh_flags"], s.data()), ("SHT_NOTE", 0, note([0x01000001, 0x00400001, 0x01010001])),
                  "APUinfo note")
    # Two source files: one note each, the second repeating the words so far.
    import os
    import subprocess
    d = r.workdir
    with open(os.path.join(d, "b.s"), "w") as f:
        f.write("\tmbar\n\tevor 3,4,5\n")
    p = subprocess.run([harness.ANVIL, "-me500", "-o", "two.o", "t.s", "b.s"], cwd=d, capture_output=True)
    harness.equal(p.returncode, 0, "two files")
    two = harness.Result(0, "", "", os.path.join(d, "two.o"), d)
    words = [0x01000001, 0x00400001, 0x01010001]
    harness.equal(two.section(".PPC.EMB.apuinfo").data(), note(words) + note(words), "APUinfo of two files")
    # Other dialects record nothing.
    r = ok("\tisel 3,4,5,2\n", ["-mpower7"])
    if r:
        harness.check(r.section(".PPC.EMB.apuinfo") is None, "no APUinfo without e500")


def test_code_alignment():
    src = "\tnop\n\tnop\n\t.p2align 4\n\tnop\n\t.data\n\t.byte 1\n\t.p2align 2\n"
    for args, last in [([], 0x60000000), (["-mpower6"], 0x60210000), (["-mpower7"], 0x60420000)]:
        r = ok(src, args)
        if r:
            harness.equal(r.words(), [0x60000000, 0x60000000, 0x60000000, last, 0x60000000],
                          "%s code padding" % args)
            harness.equal(r.data(".data").hex(), "01000000", "data padding")
    r = ok("\tnop\n\t.p2align 3\n\tnop\n", ["-mpower7"])
    if r:
        harness.equal(r.words(), [0x60000000, 0x60000000, 0x60000000], "one padding word is a plain nop")


def test_dialects_and_machine():
    r = harness.assemble("\tlq 4,16(3)\n", ["-mpower4"])
    harness.equal(r.rc, 0, "-mpower4 has lq")
    r = harness.assemble("\t.machine push\n\t.machine ppc\n\tlq 4,16(3)\n\t.machine pop\n\tlq 4,16(3)\n", ["-mpower4"])
    harness.equal(harness.messages(r), ["t.s:3: Error: Unrecognized opcode: `lq'"], ".machine push/pop")
    r = ok("\t.machine \"power7\"\n\txxlor 1,2,3\n\t.machine POWER7\n\t.machine altivec\n\tvor 1,2,3\n")
    r = ok("\tvaddubm 1,2,3\n\tlq 4,16(3)\n\tmfcr 3\n", ["-many", "-maltivec"])
    if r:
        harness.equal(r.words()[2], 0x7c600026, "-many: mfcr from the default dialect's row")
    r = ok("\tcmpi 0,3,5\n\tcal 3,8(4)\n", ["-m601"])
    if r:
        harness.equal(r.words(), [0x2c030005, 0x38640008], "-m601 mixes both mnemonic sets")
    r = ok("\tmtcrf 128,3\n", ["-m603"])
    if r:
        harness.equal(r.words(), [0x7c680120], "mtcrf keeps its mask without POWER4")
    r = ok("\tmtcrf 128,3\n", ["-mpower4"])
    if r:
        harness.equal(r.words(), [0x7c780120], "mtcrf becomes mtocrf with POWER4")
    r = harness.assemble("\tmfcr 3,129\n", ["-mpower4"])
    harness.equal(harness.messages(r), ["t.s:1: Error: ignoring invalid mfcr mask"], "mfcr mask")


def test_registers_and_cr_names():
    r = ok("\tcmpwi %r3,5\n\tcmpw %cr1,%r3,%r4\n\tlfd %f1,8(%r1)\n\tcmpw cr1,3,4\n\tbt 4*cr2+eq,.+8\n"
           "\tcrand lt,gt,eq\n")
    if r:
        harness.equal(r.words(), [0x2c030005, 0x7c832000, 0xc8210008, 0x7c832000, 0x418a0008, 0x4c011202],
                      "register and CR names")
    r = ok("\tcmpwi r3,5\n\tadd sp,rtoc,r.5\n\tcmpw cr1,r3,r4\n", ["-mregnames"])
    if r:
        harness.equal(r.words(), [0x2c030005, 0x7c222a14, 0x7c832000], "-mregnames")


def test_options_and_format():
    for args, cls, data, machine in [([], "ELFCLASS32", "ELFDATA2MSB", "EM_PPC"),
                                     (["-mlittle"], "ELFCLASS32", "ELFDATA2LSB", "EM_PPC"),
                                     (["-le"], "ELFCLASS32", "ELFDATA2LSB", "EM_PPC"),
                                     (["-a64"], "ELFCLASS64", "ELFDATA2MSB", "EM_PPC64"),
                                     (["-a64", "-mlittle-endian"], "ELFCLASS64", "ELFDATA2LSB", "EM_PPC64"),
                                     (["-mlittle", "-mbig"], "ELFCLASS32", "ELFDATA2MSB", "EM_PPC")]:
        r = ok("\tli 3,1\n", args)
        if r:
            harness.equal((r.elf["e_ident"]["EI_CLASS"], r.elf["e_ident"]["EI_DATA"], r.elf["e_machine"]),
                          (cls, data, machine), "%s format" % args)
            harness.equal(r.words(), [0x38600001], "%s word order" % args)
    for args, want in [(["-mrelocatable"], 0x10000), (["-mrelocatable-lib"], 0x8000), (["-memb"], 0x80000000),
                       (["-K", "PIC"], 0x8000), (["-memb", "-msolaris"], 0)]:
        r = ok("\tnop\n", args)
        if r:
            harness.equal(r.elf["e_flags"], want, "%s e_flags" % args)
    r = ok("\tnop\n", ["-u", "-Qy", "-V"])
    if r:
        harness.check(r.stderr.startswith("VEXA assembler version"), "-V prints the version")
    r = ok("\tnop\t! comment\n", ["-msolaris"])
    ok("\t.section .got2,\"aw\"\n\t.long sym\n\t.section .fixup,\"aw\"\n\t.long sym\n", ["-mrelocatable"])
    r = harness.assemble("\t.data\n\t.long sym\n", ["-mrelocatable"])
    harness.equal(harness.messages(r), ["t.s:2: Error: Relocation cannot be done when using -mrelocatable"],
                  "-mrelocatable data")
    import subprocess
    p = subprocess.run([harness.ANVIL, "--target-help"], capture_output=True, text=True)
    lines = p.stdout.splitlines()
    harness.equal(lines[:3], ["PowerPC options:", "-a32                    generate ELF32/XCOFF32",
                              "-a64                    generate ELF64/XCOFF64"], "--target-help head")
    harness.check("-mppc, -mppc32, -m603, -m604" in lines and
                  "                        generate code for PowerPC 603/604" in lines, "long option names wrap")
    harness.equal(lines[-1], "-Qy, -Qn                ignored", "--target-help tail")


def test_rdata_and_cfi():
    r = ok("\t.rdata\n\t.long 1\n\t.text\n\t.cfi_startproc\n\tstwu 1,-16(1)\n\t.cfi_def_cfa_offset 16\n"
           "\t.cfi_offset lr, 4\n\t.cfi_endproc\n")
    if r:
        harness.equal(r.data(".rodata").hex(), "00000001", ".rdata")
        eh = r.section(".eh_frame")
        harness.check(eh is not None and eh["sh_size"] > 0, "call-frame information written")


def test_64bit_symbols():
    r = ok("\t.weak foo\n\t.weak bar\n\tbl .foo\n\t.section .opd,\"aw\"\n\t.quad .TOC.@tocbase\n"
           "\t.section .toc,\"aw\"\n\t.space 0x10001\n", ["-a64"])
    if not r:
        return
    syms = r.symbols()
    harness.check("foo" in syms and "bar" not in syms, "a weak name whose code entry is used stays: %s" % sorted(syms))
    harness.check(".TOC." not in syms, ".TOC. is left out")
    harness.equal([(o, t, a) for o, t, _, a in r.relocs(".opd")], [(0, 51, 0)], ".TOC.@tocbase")
    harness.equal(harness.messages(r), ["t.s:7: Warning: TOC section size exceeds 64k"], "big TOC")


for test in [test_section_flags_and_types, test_64bit_symbols, test_section_words, test_section_warnings, test_section_stack,
             test_groups, test_symbol_types_and_sizes, test_bindings_and_visibility, test_symver,
             test_common_symbols, test_notes_and_ident, test_file_and_line, test_ppc_data_directives,
             test_apuinfo, test_code_alignment, test_dialects_and_machine, test_registers_and_cr_names,
             test_options_and_format, test_rdata_and_cfi]:
    test()
harness.finish()
