"""The emulation part of --help and --target-help: the three PowerPC
emulations share one option list, which is shown once under all three
names, with every line exactly as written."""

import lnkutil as u

d = u.Dir()

PPC_OPTIONS = (
    "  --build-id[=STYLE]          Generate build ID note\n"
    "  --audit=AUDITLIB            Specify a library to use for auditing\n"
    "  -P AUDITLIB, --depaudit=AUDITLIB\n"
    "                              Specify a library to use for auditing dependencies\n"
    "  -Bgroup                     Selects group name lookup rules for DSO\n"
    "  --disable-new-dtags         Disable new dynamic tags\n"
    "  --enable-new-dtags          Enable new dynamic tags\n"
    "  --eh-frame-hdr              Create .eh_frame_hdr section\n"
    "  --hash-style=STYLE          Set hash style to sysv, gnu or both\n"
    "  -z combreloc                Merge dynamic relocs into one section and sort\n"
    "  -z defs                     Report unresolved symbols in object files.\n"
    "  -z execstack                Mark executable as requiring executable stack\n"
    "  -z initfirst                Mark DSO to be initialized first at runtime\n"
    "  -z interpose                Mark object to interpose all DSOs but executable\n"
    "  -z lazy                     Mark object lazy runtime binding (default)\n"
    "  -z loadfltr                 Mark object requiring immediate process\n"
    "  -z muldefs                  Allow multiple definitions\n"
    "  -z nocombreloc              Don't merge dynamic relocs into one section\n"
    "  -z nocopyreloc              Don't create copy relocs\n"
    "  -z nodefaultlib             Mark object not to use default search paths\n"
    "  -z nodelete                 Mark DSO non-deletable at runtime\n"
    "  -z nodlopen                 Mark DSO not available to dlopen\n"
    "  -z nodump                   Mark DSO not available to dldump\n"
    "  -z noexecstack              Mark executable as not requiring executable stack\n"
    "  -z norelro                  Don't create RELRO program header\n"
    "  -z now                      Mark object non-lazy runtime binding\n"
    "  -z origin                   Mark object requiring immediate $ORIGIN\n"
    "                                processing at runtime\n"
    "  -z relro                    Create RELRO program header\n"
    "  -z max-page-size=SIZE       Set maximum page size to SIZE\n"
    "  -z common-page-size=SIZE    Set common page size to SIZE\n"
    "  -z KEYWORD                  Ignored for Solaris compatibility\n"
    "  --emit-stub-syms            Label linker stubs with a symbol.\n"
    "  --no-emit-stub-syms         Don't label linker stubs with a symbol.\n"
    "  --no-tls-optimize           Don't try to optimize TLS accesses.\n"
    "  --no-tls-get-addr-optimize  Don't use a special __tls_get_addr call.\n"
    "  --secure-plt                Use new-style PLT if possible.\n"
    "  --bss-plt                   Force old-style BSS PLT.\n"
    "  --sdata-got                 Force GOT location just before .sdata.\n")

EMULATION_OPTIONS = "elf32ppc elf32ppclinux elf32ppcsim: \n" + PPC_OPTIONS

rc, out, err = d.lnk("--help")
u.equal((rc, err), (0, ""), "--help status")
tail = out[out.find("lnk: supported emulations: "):]
u.equal(tail,
        "lnk: supported emulations: elf32ppc elf32ppclinux elf32ppcsim\n"
        "lnk: emulation specific options:\n" + EMULATION_OPTIONS + "\n"
        "Report bugs to the maintainers of the VEXA toolchain\n", "--help from the emulation list on")
u.equal(out.count("  --secure-plt "), 1, "--help shows the PowerPC options once")

# --target-help shows the same block and nothing else, whichever emulation
# is selected.
for args in ((), ("-m", "elf32ppclinux"), ("-m", "elf32ppcsim")):
    rc, out, err = d.lnk(*args, "--target-help")
    u.equal((rc, out, err), (0, EMULATION_OPTIONS, ""), "--target-help %s" % " ".join(args))

u.finish()
