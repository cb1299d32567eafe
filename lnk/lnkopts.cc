/* Command-line options: one table drives the option scanner and --help.  */
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "lnk/lnk.h"
#include "lnk/lnkemul.h"
#include "lnk/lnkexp.h"
#include "lnk/lnkfile.h"
#include "lnk/lnkgram.h"
#include "lnk/lnklang.h"
#include "lnk/lnklex.h"
#include "lnk/lnkmisc.h"
#include "quill/demangle.h"
#include "quill/getopt.h"
#include "quill/quill.h"
#include "quill/safe-ctype.h"

namespace {

// Turns the command line into linker settings, with one table of rows describing every option.
// parse_args builds getopt's tables from the rows, rewrites two ambiguous spellings in argv, then
// handles the arguments strictly in order, storing into shared globals such as config, link_info
// and command_line, or calling the script parser and the lang_ and lnkfile_ functions at once.
// Defaults that depend on the whole line are settled after that loop. help prints the same rows.
// The codes here start at 150 to stay clear of option letters, which serve as codes themselves.
enum option_values : int {
  OPTION_ASSERT = 150,
  OPTION_CALL_SHARED,
  OPTION_CREF,
  OPTION_DEFSYM,
  OPTION_DEMANGLE,
  OPTION_DYNAMIC_LINKER,
  OPTION_SYSROOT,
  OPTION_EB,
  OPTION_EL,
  OPTION_EMBEDDED_RELOCS,
  OPTION_EXPORT_DYNAMIC,
  OPTION_NO_EXPORT_DYNAMIC,
  OPTION_HELP,
  OPTION_IGNORE,
  OPTION_MAP,
  OPTION_NO_DEMANGLE,
  OPTION_NO_KEEP_MEMORY,
  OPTION_NO_WARN_MISMATCH,
  OPTION_NO_WARN_SEARCH_MISMATCH,
  OPTION_NOINHIBIT_EXEC,
  OPTION_NON_SHARED,
  OPTION_NO_WHOLE_ARCHIVE,
  OPTION_OFORMAT,
  OPTION_RELAX,
  OPTION_NO_RELAX,
  OPTION_RETAIN_SYMBOLS_FILE,
  OPTION_RPATH,
  OPTION_RPATH_LINK,
  OPTION_SHARED,
  OPTION_SONAME,
  OPTION_SORT_COMMON,
  OPTION_SORT_SECTION,
  OPTION_STATS,
  OPTION_SYMBOLIC,
  OPTION_SYMBOLIC_FUNCTIONS,
  OPTION_TASK_LINK,
  OPTION_TBSS,
  OPTION_TDATA,
  OPTION_TTEXT,
  OPTION_TTEXT_SEGMENT,
  OPTION_TRADITIONAL_FORMAT,
  OPTION_UR,
  OPTION_VERBOSE,
  OPTION_VERSION,
  OPTION_VERSION_SCRIPT,
  OPTION_VERSION_EXPORTS_SECTION,
  OPTION_DYNAMIC_LIST,
  OPTION_DYNAMIC_LIST_CPP_NEW,
  OPTION_DYNAMIC_LIST_CPP_TYPEINFO,
  OPTION_DYNAMIC_LIST_DATA,
  OPTION_WARN_COMMON,
  OPTION_WARN_CONSTRUCTORS,
  OPTION_WARN_FATAL,
  OPTION_NO_WARN_FATAL,
  OPTION_WARN_MULTIPLE_GP,
  OPTION_WARN_ONCE,
  OPTION_WARN_SECTION_ALIGN,
  OPTION_SPLIT_BY_RELOC,
  OPTION_SPLIT_BY_FILE,
  OPTION_WHOLE_ARCHIVE,
  OPTION_ADD_NEEDED,
  OPTION_NO_ADD_NEEDED,
  OPTION_AS_NEEDED,
  OPTION_NO_AS_NEEDED,
  OPTION_WRAP,
  OPTION_FORCE_EXE_SUFFIX,
  OPTION_GC_SECTIONS,
  OPTION_NO_GC_SECTIONS,
  OPTION_PRINT_GC_SECTIONS,
  OPTION_NO_PRINT_GC_SECTIONS,
  OPTION_HASH_SIZE,
  OPTION_CHECK_SECTIONS,
  OPTION_NO_CHECK_SECTIONS,
  OPTION_NO_UNDEFINED,
  OPTION_INIT,
  OPTION_FINI,
  OPTION_SECTION_START,
  OPTION_UNIQUE,
  OPTION_TARGET_HELP,
  OPTION_ALLOW_SHLIB_UNDEFINED,
  OPTION_NO_ALLOW_SHLIB_UNDEFINED,
  OPTION_ALLOW_MULTIPLE_DEFINITION,
  OPTION_NO_UNDEFINED_VERSION,
  OPTION_DEFAULT_SYMVER,
  OPTION_DEFAULT_IMPORTED_SYMVER,
  OPTION_DISCARD_NONE,
  OPTION_SPARE_DYNAMIC_TAGS,
  OPTION_NO_DEFINE_COMMON,
  OPTION_NOSTDLIB,
  OPTION_NO_OMAGIC,
  OPTION_STRIP_DISCARDED,
  OPTION_NO_STRIP_DISCARDED,
  OPTION_ACCEPT_UNKNOWN_INPUT_ARCH,
  OPTION_NO_ACCEPT_UNKNOWN_INPUT_ARCH,
  OPTION_PIE,
  OPTION_UNRESOLVED_SYMBOLS,
  OPTION_WARN_UNRESOLVED_SYMBOLS,
  OPTION_ERROR_UNRESOLVED_SYMBOLS,
  OPTION_WARN_SHARED_TEXTREL,
  OPTION_WARN_ALTERNATE_EM,
  OPTION_REDUCE_MEMORY_OVERHEADS,
  OPTION_DEFAULT_SCRIPT
};

// Says how a long name is accepted and shown. ONE_DASH and TWO_DASHES differ just in what help
// prints, as both go into the table that getopt_long_only searches for one dash or two.
// EXACTLY_TWO_DASHES names go into a second table that is searched for two dashes alone, which
// keeps -omagic meaning -o with the file name magic. NO_HELP names parse like the first two but
// are left out of the help.
enum option_control { ONE_DASH = 0, TWO_DASHES = 1, EXACTLY_TWO_DASHES = 2, NO_HELP = 3 };

// One row of the table. A long name yields opt.val while a letter yields shortopt itself, so one
// row can produce two codes: -h gives 'h' but --soname gives OPTION_SONAME, and parse_args needs a
// case for both.
struct lnk_option {
  long_option opt;
  // '\0' when the row has no letter; such a row adds nothing to the short option string.
  char shortopt;
  const char *arg;
  // Null joins the row to the nearest one above that has a text, so that help shows them together
  // as spellings of one option.
  const char *doc;
  option_control control;
};

// Row order matters to help, since a row with a null doc is printed with the rows above it. Names
// such as hash-size=<NUMBER> carry their argument for the help's sake; getopt compares just the
// part typed before '=', so --hash-size=1021 still finds its row as an abbreviation. Rows with a
// null long name are not copied into the long tables, so their val plays no part and the letter is
// the code.
const lnk_option lnk_options[] = {
    {{nullptr, required_argument, nullptr, 'a'},
     'a',
     N_("KEYWORD"),
     N_("Shared library control for HP/UX compatibility"),
     ONE_DASH},
    {{"architecture", required_argument, nullptr, 'A'}, 'A', N_("ARCH"), N_("Set architecture"), TWO_DASHES},
    {{"format", required_argument, nullptr, 'b'},
     'b',
     N_("TARGET"),
     N_("Specify target for following input files"),
     TWO_DASHES},
    {{"mri-script", required_argument, nullptr, 'c'}, 'c', N_("FILE"), N_("Read MRI format linker script"), TWO_DASHES},
    {{"dc", no_argument, nullptr, 'd'}, 'd', nullptr, N_("Force common symbols to be defined"), ONE_DASH},
    {{"dp", no_argument, nullptr, 'd'}, '\0', nullptr, nullptr, ONE_DASH},
    {{"entry", required_argument, nullptr, 'e'}, 'e', N_("ADDRESS"), N_("Set start address"), TWO_DASHES},
    {{"export-dynamic", no_argument, nullptr, OPTION_EXPORT_DYNAMIC},
     'E',
     nullptr,
     N_("Export all dynamic symbols"),
     TWO_DASHES},
    {{"no-export-dynamic", no_argument, nullptr, OPTION_NO_EXPORT_DYNAMIC},
     '\0',
     nullptr,
     N_("Undo the effect of --export-dynamic"),
     TWO_DASHES},
    {{"EB", no_argument, nullptr, OPTION_EB}, '\0', nullptr, N_("Link big-endian objects"), ONE_DASH},
    {{"EL", no_argument, nullptr, OPTION_EL}, '\0', nullptr, N_("Link little-endian objects"), ONE_DASH},
    {{"auxiliary", required_argument, nullptr, 'f'},
     'f',
     N_("SHLIB"),
     N_("Auxiliary filter for shared object symbol table"),
     TWO_DASHES},
    {{"filter", required_argument, nullptr, 'F'},
     'F',
     N_("SHLIB"),
     N_("Filter for shared object symbol table"),
     TWO_DASHES},
    {{nullptr, no_argument, nullptr, '\0'}, 'g', nullptr, N_("Ignored"), ONE_DASH},
    {{"gpsize", required_argument, nullptr, 'G'},
     'G',
     N_("SIZE"),
     N_("Small data size (if no size, same as --shared)"),
     TWO_DASHES},
    {{"soname", required_argument, nullptr, OPTION_SONAME},
     'h',
     N_("FILENAME"),
     N_("Set internal name of shared library"),
     ONE_DASH},
    {{"dynamic-linker", required_argument, nullptr, OPTION_DYNAMIC_LINKER},
     'I',
     N_("PROGRAM"),
     N_("Set PROGRAM as the dynamic linker to use"),
     TWO_DASHES},
    {{"library", required_argument, nullptr, 'l'}, 'l', N_("LIBNAME"), N_("Search for library LIBNAME"), TWO_DASHES},
    {{"library-path", required_argument, nullptr, 'L'},
     'L',
     N_("DIRECTORY"),
     N_("Add DIRECTORY to library search path"),
     TWO_DASHES},
    {{"sysroot=<DIRECTORY>", required_argument, nullptr, OPTION_SYSROOT},
     '\0',
     nullptr,
     N_("Override the default sysroot location"),
     TWO_DASHES},
    {{nullptr, required_argument, nullptr, '\0'}, 'm', N_("EMULATION"), N_("Set emulation"), ONE_DASH},
    {{"print-map", no_argument, nullptr, 'M'}, 'M', nullptr, N_("Print map file on standard output"), TWO_DASHES},
    {{"nmagic", no_argument, nullptr, 'n'}, 'n', nullptr, N_("Do not page align data"), TWO_DASHES},
    {{"omagic", no_argument, nullptr, 'N'},
     'N',
     nullptr,
     N_("Do not page align data, do not make text readonly"),
     EXACTLY_TWO_DASHES},
    {{"no-omagic", no_argument, nullptr, OPTION_NO_OMAGIC},
     '\0',
     nullptr,
     N_("Page align data, make text readonly"),
     EXACTLY_TWO_DASHES},
    {{"output", required_argument, nullptr, 'o'}, 'o', N_("FILE"), N_("Set output file name"), EXACTLY_TWO_DASHES},
    {{nullptr, required_argument, nullptr, '\0'}, 'O', nullptr, N_("Optimize output file"), ONE_DASH},
    {{"Qy", no_argument, nullptr, OPTION_IGNORE}, '\0', nullptr, N_("Ignored for SVR4 compatibility"), ONE_DASH},
    {{"emit-relocs", no_argument, nullptr, 'q'}, 'q', nullptr, N_("Generate relocations in final output"), TWO_DASHES},
    {{"relocatable", no_argument, nullptr, 'r'}, 'r', nullptr, N_("Generate relocatable output"), TWO_DASHES},
    {{nullptr, no_argument, nullptr, '\0'}, 'i', nullptr, nullptr, ONE_DASH},
    {{"just-symbols", required_argument, nullptr, 'R'},
     'R',
     N_("FILE"),
     N_("Just link symbols (if directory, same as --rpath)"),
     TWO_DASHES},
    {{"strip-all", no_argument, nullptr, 's'}, 's', nullptr, N_("Strip all symbols"), TWO_DASHES},
    {{"strip-debug", no_argument, nullptr, 'S'}, 'S', nullptr, N_("Strip debugging symbols"), TWO_DASHES},
    {{"strip-discarded", no_argument, nullptr, OPTION_STRIP_DISCARDED},
     '\0',
     nullptr,
     N_("Strip symbols in discarded sections"),
     TWO_DASHES},
    {{"no-strip-discarded", no_argument, nullptr, OPTION_NO_STRIP_DISCARDED},
     '\0',
     nullptr,
     N_("Do not strip symbols in discarded sections"),
     TWO_DASHES},
    {{"trace", no_argument, nullptr, 't'}, 't', nullptr, N_("Trace file opens"), TWO_DASHES},
    {{"script", required_argument, nullptr, 'T'}, 'T', N_("FILE"), N_("Read linker script"), TWO_DASHES},
    {{"default-script", required_argument, nullptr, OPTION_DEFAULT_SCRIPT},
     '\0',
     N_("FILE"),
     N_("Read default linker script"),
     TWO_DASHES},
    {{"dT", required_argument, nullptr, OPTION_DEFAULT_SCRIPT}, '\0', nullptr, nullptr, ONE_DASH},
    {{"undefined", required_argument, nullptr, 'u'},
     'u',
     N_("SYMBOL"),
     N_("Start with undefined reference to SYMBOL"),
     TWO_DASHES},
    {{"unique", optional_argument, nullptr, OPTION_UNIQUE},
     '\0',
     N_("[=SECTION]"),
     N_("Don't merge input [SECTION | orphan] sections"),
     TWO_DASHES},
    {{"Ur", no_argument, nullptr, OPTION_UR},
     '\0',
     nullptr,
     N_("Build global constructor/destructor tables"),
     ONE_DASH},
    {{"version", no_argument, nullptr, OPTION_VERSION}, 'v', nullptr, N_("Print version information"), TWO_DASHES},
    {{nullptr, no_argument, nullptr, '\0'}, 'V', nullptr, N_("Print version and emulation information"), ONE_DASH},
    {{"discard-all", no_argument, nullptr, 'x'}, 'x', nullptr, N_("Discard all local symbols"), TWO_DASHES},
    {{"discard-locals", no_argument, nullptr, 'X'},
     'X',
     nullptr,
     N_("Discard temporary local symbols (default)"),
     TWO_DASHES},
    {{"discard-none", no_argument, nullptr, OPTION_DISCARD_NONE},
     '\0',
     nullptr,
     N_("Don't discard any local symbols"),
     TWO_DASHES},
    {{"trace-symbol", required_argument, nullptr, 'y'}, 'y', N_("SYMBOL"), N_("Trace mentions of SYMBOL"), TWO_DASHES},
    {{nullptr, required_argument, nullptr, '\0'},
     'Y',
     N_("PATH"),
     N_("Default search path for Solaris compatibility"),
     ONE_DASH},
    {{"start-group", no_argument, nullptr, '('}, '(', nullptr, N_("Start a group"), TWO_DASHES},
    {{"end-group", no_argument, nullptr, ')'}, ')', nullptr, N_("End a group"), TWO_DASHES},
    {{"accept-unknown-input-arch", no_argument, nullptr, OPTION_ACCEPT_UNKNOWN_INPUT_ARCH},
     '\0',
     nullptr,
     N_("Accept input files whose architecture cannot be determined"),
     TWO_DASHES},
    {{"no-accept-unknown-input-arch", no_argument, nullptr, OPTION_NO_ACCEPT_UNKNOWN_INPUT_ARCH},
     '\0',
     nullptr,
     N_("Reject input files whose architecture is unknown"),
     TWO_DASHES},
    {{"add-needed", no_argument, nullptr, OPTION_ADD_NEEDED}, '\0', nullptr, nullptr, NO_HELP},
    {{"no-add-needed", no_argument, nullptr, OPTION_NO_ADD_NEEDED}, '\0', nullptr, nullptr, NO_HELP},
    {{"as-needed", no_argument, nullptr, OPTION_AS_NEEDED},
     '\0',
     nullptr,
     N_("Only set DT_NEEDED for following dynamic libs if used"),
     TWO_DASHES},
    {{"no-as-needed", no_argument, nullptr, OPTION_NO_AS_NEEDED},
     '\0',
     nullptr,
     N_("Always set DT_NEEDED for dynamic libraries mentioned on\n"
        "                                the command line"),
     TWO_DASHES},
    {{"assert", required_argument, nullptr, OPTION_ASSERT},
     '\0',
     N_("KEYWORD"),
     N_("Ignored for SunOS compatibility"),
     ONE_DASH},
    {{"Bdynamic", no_argument, nullptr, OPTION_CALL_SHARED},
     '\0',
     nullptr,
     N_("Link against shared libraries"),
     ONE_DASH},
    {{"dy", no_argument, nullptr, OPTION_CALL_SHARED}, '\0', nullptr, nullptr, ONE_DASH},
    {{"call_shared", no_argument, nullptr, OPTION_CALL_SHARED}, '\0', nullptr, nullptr, ONE_DASH},
    {{"Bstatic", no_argument, nullptr, OPTION_NON_SHARED},
     '\0',
     nullptr,
     N_("Do not link against shared libraries"),
     ONE_DASH},
    {{"dn", no_argument, nullptr, OPTION_NON_SHARED}, '\0', nullptr, nullptr, ONE_DASH},
    {{"non_shared", no_argument, nullptr, OPTION_NON_SHARED}, '\0', nullptr, nullptr, ONE_DASH},
    {{"static", no_argument, nullptr, OPTION_NON_SHARED}, '\0', nullptr, nullptr, ONE_DASH},
    {{"Bsymbolic", no_argument, nullptr, OPTION_SYMBOLIC},
     '\0',
     nullptr,
     N_("Bind global references locally"),
     ONE_DASH},
    {{"Bsymbolic-functions", no_argument, nullptr, OPTION_SYMBOLIC_FUNCTIONS},
     '\0',
     nullptr,
     N_("Bind global function references locally"),
     ONE_DASH},
    {{"check-sections", no_argument, nullptr, OPTION_CHECK_SECTIONS},
     '\0',
     nullptr,
     N_("Check section addresses for overlaps (default)"),
     TWO_DASHES},
    {{"no-check-sections", no_argument, nullptr, OPTION_NO_CHECK_SECTIONS},
     '\0',
     nullptr,
     N_("Do not check section addresses for overlaps"),
     TWO_DASHES},
    {{"copy-dt-needed-entries", no_argument, nullptr, OPTION_ADD_NEEDED},
     '\0',
     nullptr,
     N_("Copy DT_NEEDED links mentioned inside DSOs that follow"),
     TWO_DASHES},
    {{"no-copy-dt-needed-entries", no_argument, nullptr, OPTION_NO_ADD_NEEDED},
     '\0',
     nullptr,
     N_("Do not copy DT_NEEDED links mentioned inside DSOs that follow"),
     TWO_DASHES},
    {{"cref", no_argument, nullptr, OPTION_CREF}, '\0', nullptr, N_("Output cross reference table"), TWO_DASHES},
    {{"defsym", required_argument, nullptr, OPTION_DEFSYM},
     '\0',
     N_("SYMBOL=EXPRESSION"),
     N_("Define a symbol"),
     TWO_DASHES},
    {{"demangle", optional_argument, nullptr, OPTION_DEMANGLE},
     '\0',
     N_("[=STYLE]"),
     N_("Demangle symbol names [using STYLE]"),
     TWO_DASHES},
    {{"embedded-relocs", no_argument, nullptr, OPTION_EMBEDDED_RELOCS},
     '\0',
     nullptr,
     N_("Generate embedded relocs"),
     TWO_DASHES},
    {{"fatal-warnings", no_argument, nullptr, OPTION_WARN_FATAL},
     '\0',
     nullptr,
     N_("Treat warnings as errors"),
     TWO_DASHES},
    {{"no-fatal-warnings", no_argument, nullptr, OPTION_NO_WARN_FATAL},
     '\0',
     nullptr,
     N_("Do not treat warnings as errors (default)"),
     TWO_DASHES},
    {{"fini", required_argument, nullptr, OPTION_FINI}, '\0', N_("SYMBOL"), N_("Call SYMBOL at unload-time"), ONE_DASH},
    {{"force-exe-suffix", no_argument, nullptr, OPTION_FORCE_EXE_SUFFIX},
     '\0',
     nullptr,
     N_("Force generation of file with .exe suffix"),
     TWO_DASHES},
    {{"gc-sections", no_argument, nullptr, OPTION_GC_SECTIONS},
     '\0',
     nullptr,
     N_("Remove unused sections (on some targets)"),
     TWO_DASHES},
    {{"no-gc-sections", no_argument, nullptr, OPTION_NO_GC_SECTIONS},
     '\0',
     nullptr,
     N_("Don't remove unused sections (default)"),
     TWO_DASHES},
    {{"print-gc-sections", no_argument, nullptr, OPTION_PRINT_GC_SECTIONS},
     '\0',
     nullptr,
     N_("List removed unused sections on stderr"),
     TWO_DASHES},
    {{"no-print-gc-sections", no_argument, nullptr, OPTION_NO_PRINT_GC_SECTIONS},
     '\0',
     nullptr,
     N_("Do not list removed unused sections"),
     TWO_DASHES},
    {{"hash-size=<NUMBER>", required_argument, nullptr, OPTION_HASH_SIZE},
     '\0',
     nullptr,
     N_("Set default hash table size close to <NUMBER>"),
     TWO_DASHES},
    {{"help", no_argument, nullptr, OPTION_HELP}, '\0', nullptr, N_("Print option help"), TWO_DASHES},
    {{"init", required_argument, nullptr, OPTION_INIT}, '\0', N_("SYMBOL"), N_("Call SYMBOL at load-time"), ONE_DASH},
    {{"Map", required_argument, nullptr, OPTION_MAP}, '\0', N_("FILE"), N_("Write a map file"), ONE_DASH},
    {{"no-define-common", no_argument, nullptr, OPTION_NO_DEFINE_COMMON},
     '\0',
     nullptr,
     N_("Do not define Common storage"),
     TWO_DASHES},
    {{"no-demangle", no_argument, nullptr, OPTION_NO_DEMANGLE},
     '\0',
     nullptr,
     N_("Do not demangle symbol names"),
     TWO_DASHES},
    {{"no-keep-memory", no_argument, nullptr, OPTION_NO_KEEP_MEMORY},
     '\0',
     nullptr,
     N_("Use less memory and more disk I/O"),
     TWO_DASHES},
    {{"no-undefined", no_argument, nullptr, OPTION_NO_UNDEFINED},
     '\0',
     nullptr,
     N_("Do not allow unresolved references in object files"),
     TWO_DASHES},
    {{"allow-shlib-undefined", no_argument, nullptr, OPTION_ALLOW_SHLIB_UNDEFINED},
     '\0',
     nullptr,
     N_("Allow unresolved references in shared libaries"),
     TWO_DASHES},
    {{"no-allow-shlib-undefined", no_argument, nullptr, OPTION_NO_ALLOW_SHLIB_UNDEFINED},
     '\0',
     nullptr,
     N_("Do not allow unresolved references in shared libs"),
     TWO_DASHES},
    {{"allow-multiple-definition", no_argument, nullptr, OPTION_ALLOW_MULTIPLE_DEFINITION},
     '\0',
     nullptr,
     N_("Allow multiple definitions"),
     TWO_DASHES},
    {{"no-undefined-version", no_argument, nullptr, OPTION_NO_UNDEFINED_VERSION},
     '\0',
     nullptr,
     N_("Disallow undefined version"),
     TWO_DASHES},
    {{"default-symver", no_argument, nullptr, OPTION_DEFAULT_SYMVER},
     '\0',
     nullptr,
     N_("Create default symbol version"),
     TWO_DASHES},
    {{"default-imported-symver", no_argument, nullptr, OPTION_DEFAULT_IMPORTED_SYMVER},
     '\0',
     nullptr,
     N_("Create default symbol version for imported symbols"),
     TWO_DASHES},
    {{"no-warn-mismatch", no_argument, nullptr, OPTION_NO_WARN_MISMATCH},
     '\0',
     nullptr,
     N_("Don't warn about mismatched input files"),
     TWO_DASHES},
    {{"no-warn-search-mismatch", no_argument, nullptr, OPTION_NO_WARN_SEARCH_MISMATCH},
     '\0',
     nullptr,
     N_("Don't warn on finding an incompatible library"),
     TWO_DASHES},
    {{"no-whole-archive", no_argument, nullptr, OPTION_NO_WHOLE_ARCHIVE},
     '\0',
     nullptr,
     N_("Turn off --whole-archive"),
     TWO_DASHES},
    {{"noinhibit-exec", no_argument, nullptr, OPTION_NOINHIBIT_EXEC},
     '\0',
     nullptr,
     N_("Create an output file even if errors occur"),
     TWO_DASHES},
    {{"noinhibit_exec", no_argument, nullptr, OPTION_NOINHIBIT_EXEC}, '\0', nullptr, nullptr, NO_HELP},
    {{"nostdlib", no_argument, nullptr, OPTION_NOSTDLIB},
     '\0',
     nullptr,
     N_("Only use library directories specified on\n"
        "                                the command line"),
     ONE_DASH},
    {{"oformat", required_argument, nullptr, OPTION_OFORMAT},
     '\0',
     N_("TARGET"),
     N_("Specify target of output file"),
     EXACTLY_TWO_DASHES},
    {{"qmagic", no_argument, nullptr, OPTION_IGNORE}, '\0', nullptr, N_("Ignored for Linux compatibility"), ONE_DASH},
    {{"reduce-memory-overheads", no_argument, nullptr, OPTION_REDUCE_MEMORY_OVERHEADS},
     '\0',
     nullptr,
     N_("Reduce memory overheads, possibly taking much longer"),
     TWO_DASHES},
    {{"relax", no_argument, nullptr, OPTION_RELAX},
     '\0',
     nullptr,
     N_("Reduce code size by using target specific optimizations"),
     TWO_DASHES},
    {{"no-relax", no_argument, nullptr, OPTION_NO_RELAX},
     '\0',
     nullptr,
     N_("Do not use relaxation techniques to reduce code size"),
     TWO_DASHES},
    {{"retain-symbols-file", required_argument, nullptr, OPTION_RETAIN_SYMBOLS_FILE},
     '\0',
     N_("FILE"),
     N_("Keep only symbols listed in FILE"),
     TWO_DASHES},
    {{"rpath", required_argument, nullptr, OPTION_RPATH},
     '\0',
     N_("PATH"),
     N_("Set runtime shared library search path"),
     ONE_DASH},
    {{"rpath-link", required_argument, nullptr, OPTION_RPATH_LINK},
     '\0',
     N_("PATH"),
     N_("Set link time shared library search path"),
     ONE_DASH},
    {{"shared", no_argument, nullptr, OPTION_SHARED}, '\0', nullptr, N_("Create a shared library"), ONE_DASH},
    {{"Bshareable", no_argument, nullptr, OPTION_SHARED}, '\0', nullptr, nullptr, ONE_DASH},
    {{"pie", no_argument, nullptr, OPTION_PIE},
     '\0',
     nullptr,
     N_("Create a position independent executable"),
     ONE_DASH},
    {{"pic-executable", no_argument, nullptr, OPTION_PIE}, '\0', nullptr, nullptr, TWO_DASHES},
    {{"sort-common", optional_argument, nullptr, OPTION_SORT_COMMON},
     '\0',
     N_("[=ascending|descending]"),
     N_("Sort common symbols by alignment [in specified order]"),
     TWO_DASHES},
    {{"sort_common", no_argument, nullptr, OPTION_SORT_COMMON}, '\0', nullptr, nullptr, NO_HELP},
    {{"sort-section", required_argument, nullptr, OPTION_SORT_SECTION},
     '\0',
     N_("name|alignment"),
     N_("Sort sections by name or maximum alignment"),
     TWO_DASHES},
    {{"spare-dynamic-tags", required_argument, nullptr, OPTION_SPARE_DYNAMIC_TAGS},
     '\0',
     N_("COUNT"),
     N_("How many tags to reserve in .dynamic section"),
     TWO_DASHES},
    {{"split-by-file", optional_argument, nullptr, OPTION_SPLIT_BY_FILE},
     '\0',
     N_("[=SIZE]"),
     N_("Split output sections every SIZE octets"),
     TWO_DASHES},
    {{"split-by-reloc", optional_argument, nullptr, OPTION_SPLIT_BY_RELOC},
     '\0',
     N_("[=COUNT]"),
     N_("Split output sections every COUNT relocs"),
     TWO_DASHES},
    {{"stats", no_argument, nullptr, OPTION_STATS}, '\0', nullptr, N_("Print memory usage statistics"), TWO_DASHES},
    {{"target-help", no_argument, nullptr, OPTION_TARGET_HELP},
     '\0',
     nullptr,
     N_("Display target specific options"),
     TWO_DASHES},
    {{"task-link", required_argument, nullptr, OPTION_TASK_LINK},
     '\0',
     N_("SYMBOL"),
     N_("Do task level linking"),
     TWO_DASHES},
    {{"traditional-format", no_argument, nullptr, OPTION_TRADITIONAL_FORMAT},
     '\0',
     nullptr,
     N_("Use same format as native linker"),
     TWO_DASHES},
    {{"section-start", required_argument, nullptr, OPTION_SECTION_START},
     '\0',
     N_("SECTION=ADDRESS"),
     N_("Set address of named section"),
     TWO_DASHES},
    {{"Tbss", required_argument, nullptr, OPTION_TBSS},
     '\0',
     N_("ADDRESS"),
     N_("Set address of .bss section"),
     ONE_DASH},
    {{"Tdata", required_argument, nullptr, OPTION_TDATA},
     '\0',
     N_("ADDRESS"),
     N_("Set address of .data section"),
     ONE_DASH},
    {{"Ttext", required_argument, nullptr, OPTION_TTEXT},
     '\0',
     N_("ADDRESS"),
     N_("Set address of .text section"),
     ONE_DASH},
    {{"Ttext-segment", required_argument, nullptr, OPTION_TTEXT_SEGMENT},
     '\0',
     N_("ADDRESS"),
     N_("Set address of text segment"),
     ONE_DASH},
    {{"unresolved-symbols=<method>", required_argument, nullptr, OPTION_UNRESOLVED_SYMBOLS},
     '\0',
     nullptr,
     N_("How to handle unresolved symbols.  <method> is:\n"
        "                                ignore-all, report-all, ignore-in-object-files,\n"
        "                                ignore-in-shared-libs"),
     TWO_DASHES},
    {{"verbose", no_argument, nullptr, OPTION_VERBOSE},
     '\0',
     nullptr,
     N_("Output lots of information during link"),
     TWO_DASHES},
    {{"dll-verbose", no_argument, nullptr, OPTION_VERBOSE}, '\0', nullptr, nullptr, NO_HELP},
    {{"version-script", required_argument, nullptr, OPTION_VERSION_SCRIPT},
     '\0',
     N_("FILE"),
     N_("Read version information script"),
     TWO_DASHES},
    {{"version-exports-section", required_argument, nullptr, OPTION_VERSION_EXPORTS_SECTION},
     '\0',
     N_("SYMBOL"),
     N_("Take export symbols list from .exports, using\n"
        "                                SYMBOL as the version."),
     TWO_DASHES},
    {{"dynamic-list-data", no_argument, nullptr, OPTION_DYNAMIC_LIST_DATA},
     '\0',
     nullptr,
     N_("Add data symbols to dynamic list"),
     TWO_DASHES},
    {{"dynamic-list-cpp-new", no_argument, nullptr, OPTION_DYNAMIC_LIST_CPP_NEW},
     '\0',
     nullptr,
     N_("Use C++ operator new/delete dynamic list"),
     TWO_DASHES},
    {{"dynamic-list-cpp-typeinfo", no_argument, nullptr, OPTION_DYNAMIC_LIST_CPP_TYPEINFO},
     '\0',
     nullptr,
     N_("Use C++ typeinfo dynamic list"),
     TWO_DASHES},
    {{"dynamic-list", required_argument, nullptr, OPTION_DYNAMIC_LIST},
     '\0',
     N_("FILE"),
     N_("Read dynamic list"),
     TWO_DASHES},
    {{"warn-common", no_argument, nullptr, OPTION_WARN_COMMON},
     '\0',
     nullptr,
     N_("Warn about duplicate common symbols"),
     TWO_DASHES},
    {{"warn-constructors", no_argument, nullptr, OPTION_WARN_CONSTRUCTORS},
     '\0',
     nullptr,
     N_("Warn if global constructors/destructors are seen"),
     TWO_DASHES},
    {{"warn-multiple-gp", no_argument, nullptr, OPTION_WARN_MULTIPLE_GP},
     '\0',
     nullptr,
     N_("Warn if the multiple GP values are used"),
     TWO_DASHES},
    {{"warn-once", no_argument, nullptr, OPTION_WARN_ONCE},
     '\0',
     nullptr,
     N_("Warn only once per undefined symbol"),
     TWO_DASHES},
    {{"warn-section-align", no_argument, nullptr, OPTION_WARN_SECTION_ALIGN},
     '\0',
     nullptr,
     N_("Warn if start of section changes due to alignment"),
     TWO_DASHES},
    {{"warn-shared-textrel", no_argument, nullptr, OPTION_WARN_SHARED_TEXTREL},
     '\0',
     nullptr,
     N_("Warn if shared object has DT_TEXTREL"),
     TWO_DASHES},
    {{"warn-alternate-em", no_argument, nullptr, OPTION_WARN_ALTERNATE_EM},
     '\0',
     nullptr,
     N_("Warn if an object has alternate ELF machine code"),
     TWO_DASHES},
    {{"warn-unresolved-symbols", no_argument, nullptr, OPTION_WARN_UNRESOLVED_SYMBOLS},
     '\0',
     nullptr,
     N_("Report unresolved symbols as warnings"),
     TWO_DASHES},
    {{"error-unresolved-symbols", no_argument, nullptr, OPTION_ERROR_UNRESOLVED_SYMBOLS},
     '\0',
     nullptr,
     N_("Report unresolved symbols as errors"),
     TWO_DASHES},
    {{"whole-archive", no_argument, nullptr, OPTION_WHOLE_ARCHIVE},
     '\0',
     nullptr,
     N_("Include all objects from following archives"),
     TWO_DASHES},
    {{"wrap", required_argument, nullptr, OPTION_WRAP},
     '\0',
     N_("SYMBOL"),
     N_("Use wrapper functions for SYMBOL"),
     TWO_DASHES},
};

constexpr unsigned int option_count = sizeof lnk_options / sizeof lnk_options[0];
// Adding or removing a row means changing this number too. The buffers in parse_args are sized
// from option_count and follow by themselves.
static_assert(option_count == 151);

// Prints an option's argument name after the option (joined to it when the
// argument is optional); the number of columns it took.
static size_t print_option_arg(const lnk_option &o) {
  if (o.arg == nullptr) return 0;
  // An optional argument's text brings its own bracket, as in [=STYLE], and must touch the name; a
  // required one is set off by a blank. For -a this prints a blank and KEYWORD, and the result is
  // 1 + 7 = 8.
  const char *blank = o.opt.has_arg != optional_argument ? " " : "";
  printf("%s%s", blank, _(o.arg));
  return strlen(blank) + strlen(_(o.arg));
}

// Prints the rows in groups, each made of a row with a text and the rows without one that follow
// it. A group is walked twice, first for letters and then for long names, so the letters lead. The
// rows of dc and dp come out as "-d, -dc, -dp", which with the two leading blanks makes 14
// columns. After the table come the targets and emulations, as reported by the libraries at the
// time of the call.
void help() {
  printf(_("Usage: %s [options] file...\n"), program_name);
  printf(_("Options:\n"));
  for (unsigned int i = 0; i < option_count; ++i) {
    // The first row of the table has a text, so a row without one has already been dealt with in
    // the group above it.
    if (lnk_options[i].doc == nullptr) continue;
    printf("  ");
    // Counts the columns used so far, beginning with the two blanks just printed; the padding
    // below depends on it.
    size_t len = 2;
    bool comma = false;
    unsigned int j = i;
    do {
      const lnk_option &o = lnk_options[j];
      if (o.shortopt != '\0' && o.control != NO_HELP) {
        printf("%s-%c", comma ? ", " : "", o.shortopt);
        len += (comma ? 2 : 0) + 2;
        len += print_option_arg(o);
        comma = true;
      }
      ++j;
    } while (j < option_count && lnk_options[j].doc == nullptr);
    // Back to the start of the group for the long names. comma is not reset, so the first long
    // name is separated from the letters before it.
    j = i;
    do {
      const lnk_option &o = lnk_options[j];
      // The add-needed rows show why control is tested as well: they fall into the group of the
      // option above them by having no text, yet must not appear there.
      if (o.opt.name != nullptr && o.control != NO_HELP) {
        const char *dashes = o.control == ONE_DASH ? "-" : "--";
        printf("%s%s%s", comma ? ", " : "", dashes, o.opt.name);
        len += (comma ? 2 : 0) + strlen(dashes) + strlen(o.opt.name);
        len += print_option_arg(o);
        comma = true;
      }
      ++j;
    } while (j < option_count && lnk_options[j].doc == nullptr);
    // The descriptions start after column 30. --accept-unknown-input-arch ends at column 29 and
    // gets one blank; --no-accept-unknown-input-arch ends at 32, so its description goes on a new
    // line behind 30 blanks. The loop below may print before testing because len is under 30 here
    // in both cases.
    if (len >= 30) {
      putchar('\n');
      len = 0;
    }
    do {
      putchar(' ');
      ++len;
    } while (len < 30);
    printf("%s\n", _(lnk_options[i].doc));
  }
  // This form has no row in the table, so its line is laid out by hand to the same width: 7
  // characters and 23 blanks.
  printf("  @FILE");
  for (size_t len = strlen("  @FILE"); len < 30; ++len) putchar(' ');
  printf(_("Read options from FILE\n"));

  printf(_("%s: supported targets:"), program_name);
  // The array is freed here but not the strings in it. A null array prints as an empty list.
  const char **targets = kodo_target_list();
  for (const char **t = targets; t != nullptr && *t != nullptr; ++t) printf(" %s", *t);
  free(targets);
  printf("\n");

  printf(_("%s: supported emulations: "), program_name);
  lnkemul_list_emulations(stdout);
  printf("\n");

  printf(_("%s: emulation specific options:\n"), program_name);
  lnkemul_list_emulation_options(stdout);
  printf("\n");

  printf(_("Report bugs to %s\n"), "the maintainers of the VEXA toolchain");
}

// Reads an address as hexadecimal whether or not it has a prefix, so 1000 means 4096. The whole
// text must be used up: for 10g the scan stops at the g and the text is reported as invalid.
kodo_vma hex_address(const char *text) {
  const char *end;
  kodo_vma value = kodo_scan_vma(text, &end, 16);
  if (*end != '\0') einfo(_("%P%F: invalid hex number `%s'\n"), text);
  return value;
}

// Places one named section. The null third argument marks that no segment entry stands behind the
// address, unlike in set_segment_start.
void set_section_start(const char *sect, const char *valstr) {
  lang_section_start(sect, exp_intop(hex_address(valstr)), nullptr);
}

// Splits the colon-separated list in place, so dirlist must be writable and is changed by the
// call. Empty parts are skipped: "/a::/b" adds /a and /b. The loop ends after the part that has no
// colon behind it, which also covers an empty list.
void set_default_dirlist(char *dirlist) {
  for (char *p = dirlist;;) {
    char *sep = strchr(p, ':');
    if (sep != nullptr) *sep = '\0';
    if (*p != '\0') lnkfile_add_library_path(p, true);
    if (sep == nullptr) break;
    p = sep + 1;
  }
}

// Opens and parses a file in the middle of option handling. kind selects the grammar and has to be
// stored in parser_input before yyparse starts.
void parse_script_option(const char *file, int kind, bool keep_handle) {
  FILE *hold = saved_script_handle;
  lnkfile_open_command_file(file);
  // Undoes what opening this file did to the saved script handle, so that a version script or
  // dynamic list is not taken for the linker script that a later -T picks up as
  // previous_script_handle.
  if (keep_handle) saved_script_handle = hold;
  parser_input = kind;
  yyparse();
}

// Run after an option has added entries to the dynamic list. The broader dynamic_list_data setting
// is kept if it was chosen before. Full symbolic binding is taken back, while symbolic_functions
// stays as it is; a -Bsymbolic given later on the line sets it again.
void after_dynamic_list() {
  if (command_line.dynamic_list != dynamic_list_data) command_line.dynamic_list = dynamic_list;
  if (command_line.symbolic == symbolic) command_line.symbolic = symbolic_unset;
}

}  // namespace

// Adds text to a list joined by config.rpath_separator unless it is there already. The list owns
// its string: the first text is copied, and later ones are joined into a new allocation stored
// back through list.
void append_unique_component(char **list, const char *text) {
  if (*list == nullptr) {
    *list = xstrdup(text);
    return;
  }
  size_t text_len = strlen(text);
  for (const char *cp = *list; cp != nullptr;) {
    // A match must start a component and end at a separator or at the end of the list. With
    // "/lib64:/usr/lib" in the list, /lib is not found: the first component goes on with 6, and
    // the second starts with /usr. Reading cp[text_len] stays inside the string because the
    // strncmp before it has matched that many characters.
    if (strncmp(text, cp, text_len) == 0 && (cp[text_len] == '\0' || cp[text_len] == config.rpath_separator)) return;
    cp = strchr(cp, config.rpath_separator);
    // Step over the separator to the next component; after the last one strchr gives null and the
    // loop ends.
    if (cp != nullptr) ++cp;
  }
  // reconcat takes a string to free and then the pieces to join. The old list is passed as both,
  // since it may be released only after it has been copied.
  char sep[2] = {config.rpath_separator, '\0'};
  *list = reconcat(*list, *list, sep, text, nullptr);
}

// Handles -Ttext and its relatives, which set a segment value as well as a section address. The
// first use for a name creates the segment entry and registers the section start tied to it. A
// repeat only updates the value in the existing entry and adds no second section start.
void set_segment_start(const char *section, const char *valstr) {
  kodo_vma val = hex_address(valstr);
  // The segment name is the section name without its dot, so ".text-segment" gives "text-segment".
  // It points into section, which must therefore outlive the segments list; the calls in
  // parse_args pass string literals.
  const char *name = section + 1;
  for (segment_type *seg = segments; seg != nullptr; seg = seg->next)
    if (strcmp(seg->name, name) == 0) {
      seg->value = val;
      return;
    }
  segment_type *seg = static_cast<segment_type *>(stat_alloc(sizeof *seg));
  seg->name = name;
  seg->value = val;
  seg->used = false;
  seg->next = segments;
  segments = seg;
  // The entry itself is handed over along with the address, so the section start and the segment
  // value remain connected.
  lang_section_start(section, exp_intop(val), seg);
}

// Sets up getopt, then works through argv once. Options act as they are met, so for most simple
// settings the last one given wins, and files, libraries and scripts are taken in the order
// written. argv is changed in place, and many settings keep optarg itself without a copy, so the
// argument strings must live as long as the link.
void parse_args(unsigned int argc, char **argv) {
  int ingroup = 0;
  char *default_dirlist = nullptr;
  // What an unresolved symbol leads to when it is reported. It applies to options still to come
  // and to the defaults after the loop; the cases that change it also convert settings already
  // made.
  kodo_report_method how_to_report = RM_GENERATE_ERROR;

  // Room for the worst case: a letter and two colons for each row, plus the leading '-' and the
  // final zero, which is 151 * 3 + 2 = 455 bytes. Each long table could receive all the rows and
  // needs one more entry as terminator.
  char *shortopts = static_cast<char *>(xmalloc(option_count * 3 + 2));
  long_option *longopts = static_cast<long_option *>(xmalloc(sizeof(long_option) * (option_count + 1)));
  long_option *really_longopts = static_cast<long_option *>(xmalloc(sizeof(long_option) * (option_count + 1)));
  // A leading '-' makes getopt return file names in their place among the options, with code 1,
  // rather than moving them to the end. Position-dependent options such as --whole-archive and the
  // groups rely on this.
  shortopts[0] = '-';
  int is = 1, il = 0, irl = 0;
  for (const lnk_option &o : lnk_options) {
    if (o.shortopt != '\0') {
      shortopts[is++] = o.shortopt;
      // One colon tells getopt that an argument must follow, two that it may. The string begins
      // "-a:A:b:c:d", since -d is the first letter without an argument.
      if (o.opt.has_arg == required_argument || o.opt.has_arg == optional_argument) {
        shortopts[is++] = ':';
        if (o.opt.has_arg == optional_argument) shortopts[is++] = ':';
      }
    }
    if (o.opt.name != nullptr) {
      // Names kept for two dashes must stay out of longopts, or getopt_long_only would accept them
      // with one and take -output for the long name instead of -o utput.
      if (o.control == EXACTLY_TWO_DASHES)
        really_longopts[irl++] = o.opt;
      else
        longopts[il++] = o.opt;
    }
  }
  shortopts[is] = '\0';
  // getopt_long finds the end of a table by an entry of zeros, so both tables need one before they
  // are handed on.
  memset(&longopts[il], 0, sizeof(long_option));
  memset(&really_longopts[irl], 0, sizeof(long_option));
  // The emulation adds its own options at the given positions. It receives the addresses of the
  // three pointers and may replace the buffers, so nothing may hold on to the old addresses, and
  // the calls to free at the end use whatever the pointers then contain.
  lnkemul_add_options(is, &shortopts, il, &longopts, irl, &really_longopts);

  /* The texts replaced here may be the response files' copies, which live
     as long as the program: they are kept.  */
  static std::vector<char *> *replaced = new std::vector<char *>;
  // -G either takes a size or stands for --shared, and the next argument decides. "-G 8" is left
  // alone; -G at the end of the line or before a word that does not start with a digit becomes
  // --shared. -G8 is not equal to -G and keeps its size. This must be done before getopt runs, as
  // it would take the next word as the argument.
  for (unsigned int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "-G") == 0 && (i + 1 >= argc || !ISDIGIT(static_cast<unsigned char>(argv[i + 1][0])))) {
      replaced->push_back(argv[i]);
      argv[i] = const_cast<char *>("--shared");
    }
  /* -lNAME becomes --library=NAME, so that a library name never reads as
     an abbreviation of a long option.  */
  for (unsigned int i = 1; i < argc; ++i)
    if (argv[i][0] == '-' && argv[i][1] == 'l' && argv[i][2] != '\0') {
      replaced->push_back(argv[i]);
      // -lbz2 becomes --library=bz2. A lone -l with its name in the next argument does not get
      // here and is left to getopt.
      argv[i] = concat("--library=", argv[i] + 2, nullptr);
    }

  // No real index is -1, so the emulation is offered the very first argument too.
  int last_optind = -1;
  int iargc = static_cast<int>(argc);
  for (;;) {
    int longind;
    // The emulation gets the first look at an argument, but not again while getopt is still inside
    // it: for -xM the 'x' comes back with optind unmoved, and the 'M' must come from getopt. A
    // handler that returns true has to have moved optind, or it would be asked about the same
    // argument forever.
    if (optind != last_optind && lnkemul_parse_args(iargc, argv)) continue;
    // getopt's own messages are turned off because a failure in the first table may still be a
    // match in the second. The '?' case reports the real ones.
    opterr = 0;
    last_optind = optind;
    int optc = getopt_long_only(iargc, argv, shortopts, longopts, &longind);
    if (optc == '?') {
      // Go back to the same argument and try the names that need two dashes. The option string is
      // a bare '-', so no letters are recognised on this attempt, and a second '?' means that the
      // option is unknown.
      optind = last_optind;
      optc = getopt_long(iargc, argv, "-", really_longopts, &longind);
    }
    // The emulation sees each code before the switch does, including '?' and -1. It must refuse
    // -1, since the test that ends the loop comes after this one.
    if (lnkemul_handle_option(optc)) continue;
    if (optc == -1) break;

    switch (optc) {
      case '?':
        // last_optind still names the argument that both attempts failed on, whereas optind may
        // have moved past it.
        einfo(_("%P: unrecognized option '%s'\n"), argv[last_optind]);
        einfo(_("%P%F: use the --help option for usage information\n"));
        break;
      // Code 1 is a plain argument, taken as the name of an input file.
      case 1: lang_add_input_file(optarg, lang_input_file_is_file_enum, nullptr); break;
      case 'a':
        // Writes the same flag as -Bstatic and -Bdynamic, so the latest of them holds for what
        // follows.
        if (strcmp(optarg, "archive") == 0)
          config.dynamic_link = false;
        else if (strcmp(optarg, "shared") == 0 || strcmp(optarg, "default") == 0)
          config.dynamic_link = true;
        else
          einfo(_("%P%F: unrecognized -a option `%s'\n"), optarg);
        break;
      case OPTION_ASSERT:
        // The four known keywords are accepted and have no effect; others are an error.
        if (strcmp(optarg, "definitions") != 0 && strcmp(optarg, "nodefinitions") != 0 &&
            strcmp(optarg, "nosymbolic") != 0 && strcmp(optarg, "pure-text") != 0)
          einfo(_("%P%F: unrecognized -assert option `%s'\n"), optarg);
        break;
      case 'A': lnkfile_add_arch(optarg); break;
      case 'b': lang_add_target(optarg); break;
      case 'c':
        // The script is parsed on the spot, so its commands take effect between those of the
        // options before and after it.
        lnkfile_open_command_file(optarg);
        parser_input = input_mri_script;
        yyparse();
        break;
      case OPTION_CALL_SHARED: config.dynamic_link = true; break;
      case OPTION_NON_SHARED: config.dynamic_link = false; break;
      case OPTION_CREF:
        command_line.cref = true;
        link_info.notice_all = 1;
        break;
      case 'd': command_line.force_common_definition = true; break;
      case OPTION_DEFSYM:
        // The parser reads the option's own text here instead of a file. lex_string and
        // parsing_defsym describe this one parse and must be reset after it, because later options
        // may parse real files.
        lex_string = optarg;
        lex_redirect(optarg);
        parser_input = input_defsym;
        parsing_defsym = true;
        yyparse();
        parsing_defsym = false;
        lex_string = nullptr;
        break;
      case OPTION_DEMANGLE:
        demangling = true;
        // Without a style the one in force is kept and demangling is just switched on.
        if (optarg != nullptr) {
          demangling_style style = cplus_demangle_name_to_style(optarg);
          if (style == unknown_demangling) einfo(_("%F%P: unknown demangling style `%s'"), optarg);
          cplus_demangle_set_style(style);
        }
        break;
      case 'I':
      case OPTION_DYNAMIC_LINKER: command_line.interpreter = optarg; break;
      // These are accepted without doing anything in this loop, so that they are not reported as
      // unknown.
      case OPTION_SYSROOT:
      case 'g':
      case 'm':
      case OPTION_IGNORE: break;
      case OPTION_EB: command_line.endian = ENDIAN_BIG; break;
      case OPTION_EL: command_line.endian = ENDIAN_LITTLE; break;
      case OPTION_EMBEDDED_RELOCS: command_line.embedded_relocs = true; break;
      case OPTION_EXPORT_DYNAMIC:
      case 'E': link_info.export_dynamic = 1; break;
      case OPTION_NO_EXPORT_DYNAMIC: link_info.export_dynamic = 0; break;
      case 'e': lang_add_entry(optarg, true); break;
      case 'f': {
        // Appends to a null-terminated array, so the filters already there are counted first. The
        // new size is the old entries, the new one and the null: with two filters present, c is 2
        // and four slots are requested. The first -f starts from a null array, which xrealloc
        // treats as a new allocation.
        size_t c = 0;
        if (command_line.auxiliary_filters != nullptr)
          while (command_line.auxiliary_filters[c] != nullptr) ++c;
        command_line.auxiliary_filters =
            static_cast<const char **>(xrealloc(command_line.auxiliary_filters, (c + 2) * sizeof(char *)));
        command_line.auxiliary_filters[c] = optarg;
        command_line.auxiliary_filters[c + 1] = nullptr;
      } break;
      case 'F': command_line.filter_shlib = optarg; break;
      case OPTION_FORCE_EXE_SUFFIX: command_line.force_exe_suffix = true; break;
      case 'G': {
        char *end;
        // Base 0 lets the size be decimal, octal or hexadecimal, so 0x10 is 16. Characters left
        // over make the number invalid.
        g_switch_value = static_cast<unsigned int>(strtoul(optarg, &end, 0));
        if (*end != '\0') einfo(_("%P%F: invalid number `%s'\n"), optarg);
      } break;
      case OPTION_GC_SECTIONS: link_info.gc_sections = 1; break;
      case OPTION_NO_GC_SECTIONS: link_info.gc_sections = 0; break;
      case OPTION_PRINT_GC_SECTIONS: link_info.print_gc_sections = 1; break;
      case OPTION_NO_PRINT_GC_SECTIONS: link_info.print_gc_sections = 0; break;
      // There is no break after this, so xexit must not return; the next case would use an optarg
      // that --help does not have.
      case OPTION_HELP: help(); xexit(0);
      case 'L': lnkfile_add_library_path(optarg, true); break;
      // Takes both -l with a separate name and the --library= form made from -lNAME above.
      case 'l': lang_add_input_file(optarg, lang_input_file_is_l_enum, nullptr); break;
      // The name "-" stands for standard output. --print-map and -Map write the same field, so the
      // later one decides.
      case 'M': config.map_filename = "-"; break;
      case OPTION_MAP: config.map_filename = optarg; break;
      case 'N':
        // Text becomes writable, demand paging goes off and shared libraries are no longer looked
        // for. -n differs by leaving text_read_only alone.
        config.text_read_only = false;
        config.magic_demand_paged = false;
        config.dynamic_link = false;
        break;
      case OPTION_NO_OMAGIC:
        // Reverses the first two settings of -N but not dynamic_link, so after -N --no-omagic the
        // link stays static unless -Bdynamic follows.
        config.text_read_only = true;
        config.magic_demand_paged = true;
        break;
      case 'n':
        config.magic_demand_paged = false;
        config.dynamic_link = false;
        break;
      case OPTION_NO_DEFINE_COMMON: command_line.inhibit_common_definition = true; break;
      case OPTION_NO_DEMANGLE: demangling = false; break;
      case OPTION_NO_KEEP_MEMORY: link_info.keep_memory = 0; break;
      case OPTION_NO_UNDEFINED: link_info.unresolved_in_objects = how_to_report; break;
      case OPTION_ALLOW_SHLIB_UNDEFINED: link_info.unresolved_in_shared_libs = RM_IGNORE; break;
      case OPTION_NO_ALLOW_SHLIB_UNDEFINED: link_info.unresolved_in_shared_libs = how_to_report; break;
      case OPTION_UNRESOLVED_SYMBOLS:
        // Sets both places at once, where --no-undefined and the shlib options set one each.
        // Reported kinds take how_to_report, so they follow the warning or error choice made so
        // far, and later changes convert them as well.
        if (strcmp(optarg, "ignore-all") == 0) {
          link_info.unresolved_in_objects = RM_IGNORE;
          link_info.unresolved_in_shared_libs = RM_IGNORE;
        } else if (strcmp(optarg, "report-all") == 0) {
          link_info.unresolved_in_objects = how_to_report;
          link_info.unresolved_in_shared_libs = how_to_report;
        } else if (strcmp(optarg, "ignore-in-object-files") == 0) {
          link_info.unresolved_in_objects = RM_IGNORE;
          link_info.unresolved_in_shared_libs = how_to_report;
        } else if (strcmp(optarg, "ignore-in-shared-libs") == 0) {
          link_info.unresolved_in_objects = how_to_report;
          link_info.unresolved_in_shared_libs = RM_IGNORE;
        } else
          einfo(_("%P%F: bad --unresolved-symbols option: %s\n"), optarg);
        break;
      case OPTION_WARN_UNRESOLVED_SYMBOLS:
        // Makes the order of options irrelevant: the new method serves later options, and settings
        // already made as errors are turned into warnings. --no-undefined before or after this
        // option gives RM_GENERATE_WARNING either way. Values that are ignored or not yet set are
        // left alone, so an explicit ignore survives.
        how_to_report = RM_GENERATE_WARNING;
        if (link_info.unresolved_in_objects == RM_GENERATE_ERROR) link_info.unresolved_in_objects = RM_GENERATE_WARNING;
        if (link_info.unresolved_in_shared_libs == RM_GENERATE_ERROR)
          link_info.unresolved_in_shared_libs = RM_GENERATE_WARNING;
        break;
      case OPTION_ERROR_UNRESOLVED_SYMBOLS:
        // The mirror image of the case above: reported warnings become errors again, and ignored
        // kinds stay ignored.
        how_to_report = RM_GENERATE_ERROR;
        if (link_info.unresolved_in_objects == RM_GENERATE_WARNING) link_info.unresolved_in_objects = RM_GENERATE_ERROR;
        if (link_info.unresolved_in_shared_libs == RM_GENERATE_WARNING)
          link_info.unresolved_in_shared_libs = RM_GENERATE_ERROR;
        break;
      case OPTION_ALLOW_MULTIPLE_DEFINITION: link_info.allow_multiple_definition = 1; break;
      case OPTION_NO_UNDEFINED_VERSION: link_info.allow_undefined_version = 0; break;
      case OPTION_DEFAULT_SYMVER: link_info.default_symver = 1; break;
      case OPTION_DEFAULT_IMPORTED_SYMVER: link_info.default_imported_symver = 1; break;
      case OPTION_NO_WARN_MISMATCH: command_line.warn_mismatch = false; break;
      case OPTION_NO_WARN_SEARCH_MISMATCH: command_line.warn_search_mismatch = false; break;
      case OPTION_NOINHIBIT_EXEC: force_make_executable = true; break;
      case OPTION_NOSTDLIB: config.only_cmd_line_lib_dirs = true; break;
      // Like the as-needed switches, this is a global that changes as the line is read; the help
      // text describes these options as covering what follows them.
      case OPTION_NO_WHOLE_ARCHIVE: whole_archive = false; break;
      // Any nonzero number turns optimizing on; -O0 or a word that is not a number gives zero and
      // turns it off.
      case 'O': link_info.optimize = strtoul(optarg, nullptr, 0) != 0; break;
      case 'o': lang_add_output(optarg, false); break;
      case OPTION_OFORMAT: lang_add_output_format(optarg, nullptr, nullptr, false); break;
      case 'q': link_info.emit_relocs = 1; break;
      case 'i':
      case 'r':
        // optind has not moved when letters are left in the same argument, as in -rx. That is
        // taken as a misspelt -rpath and refused, so -r has to be the last letter of its argument.
        if (optind == last_optind) einfo(_("%P%F: bad -rpath option\n"));
        link_info.relocatable = 1;
        // A relocatable link here leaves constructor tables unbuilt; -Ur makes the same settings
        // except that it builds them.
        config.build_constructors = false;
        config.magic_demand_paged = false;
        config.text_read_only = false;
        config.dynamic_link = false;
        break;
      case 'R': {
        // -R has two meanings, and the file system decides. An existing path that is not a
        // directory is read for its symbols only, and the break leaves the switch. A directory, or
        // a path that cannot be examined, goes on to the line below and is treated like -rpath.
        struct stat s;
        if (stat(optarg, &s) >= 0 && !S_ISDIR(s.st_mode)) {
          lang_add_input_file(optarg, lang_input_file_is_symbols_only_enum, nullptr);
          break;
        }
      }
        append_unique_component(&command_line.rpath, optarg);
        break;
      case OPTION_RPATH: append_unique_component(&command_line.rpath, optarg); break;
      case OPTION_RPATH_LINK:
        // Joined like the run-time path but without looking for duplicates, so a directory given
        // twice is listed twice. The first value is copied because reconcat later frees the old
        // string, and optarg must not be freed.
        if (command_line.rpath_link == nullptr)
          command_line.rpath_link = xstrdup(optarg);
        else {
          char sep[2] = {config.rpath_separator, '\0'};
          command_line.rpath_link = reconcat(command_line.rpath_link, command_line.rpath_link, sep, optarg, nullptr);
        }
        break;
      case OPTION_RELAX: command_line.relax = 0; break;
      case OPTION_NO_RELAX: command_line.relax = 1; break;
      case OPTION_RETAIN_SYMBOLS_FILE: add_keepsyms_file(optarg); break;
      // -S and -s share one field, so -s -S strips just the debugging symbols.
      case 'S': link_info.strip = strip_debugger; break;
      case 's': link_info.strip = strip_all; break;
      case OPTION_STRIP_DISCARDED: link_info.strip_discarded = 1; break;
      case OPTION_NO_STRIP_DISCARDED: link_info.strip_discarded = 0; break;
      case OPTION_SHARED:
        if (!config.has_shared) einfo(_("%P%F: -shared not supported\n"));
        link_info.shared = 1;
        // A shared library may leave symbols unresolved by default, but a choice made earlier on
        // the line is kept. --no-undefined works on either side of -shared: before it the field is
        // already set, after it the field is overwritten.
        if (link_info.unresolved_in_objects == RM_NOT_YET_SET) link_info.unresolved_in_objects = RM_IGNORE;
        if (link_info.unresolved_in_shared_libs == RM_NOT_YET_SET) link_info.unresolved_in_shared_libs = RM_IGNORE;
        break;
      case OPTION_PIE:
        if (!config.has_shared) einfo(_("%P%F: -pie not supported\n"));
        // Also counts as shared, but leaves the unresolved settings untouched. Unless another
        // option sets them, the defaults after the loop make missing symbols in such a link
        // reported, not ignored.
        link_info.shared = 1;
        link_info.pie = 1;
        break;
      case 'h':
      case OPTION_SONAME: command_line.soname = optarg; break;
      case OPTION_SORT_COMMON:
        // The plain option means descending; optarg is null for it and for the spelling
        // sort_common, which takes no argument. N_ marks a word for translation without
        // translating it, so the comparison is with the English words in every locale.
        if (optarg == nullptr || strcmp(optarg, N_("descending")) == 0)
          config.sort_common = sort_common_descending;
        else if (strcmp(optarg, N_("ascending")) == 0)
          config.sort_common = sort_common_ascending;
        else
          einfo(_("%P%F: invalid common section sorting option: %s\n"), optarg);
        break;
      case OPTION_SORT_SECTION:
        if (strcmp(optarg, N_("name")) == 0)
          sort_section = by_name;
        else if (strcmp(optarg, N_("alignment")) == 0)
          sort_section = by_alignment;
        else
          einfo(_("%P%F: invalid section sorting option: %s\n"), optarg);
        break;
      case OPTION_STATS: config.stats = true; break;
      case OPTION_SYMBOLIC: command_line.symbolic = symbolic; break;
      case OPTION_SYMBOLIC_FUNCTIONS: command_line.symbolic = symbolic_functions; break;
      case 't': trace_files = true; break;
      case 'T':
        // While this script is parsed, the handle saved before it remains reachable as
        // previous_script_handle. It is cleared again below, as it has no meaning outside this
        // parse.
        previous_script_handle = saved_script_handle;
        lnkfile_open_command_file(optarg);
        parser_input = input_script;
        yyparse();
        previous_script_handle = nullptr;
        break;
      // Just remembers the name, so the last one wins; unlike with -T, nothing is opened or parsed
      // at this point.
      case OPTION_DEFAULT_SCRIPT: command_line.default_script = optarg; break;
      case OPTION_SECTION_START: {
        const char *eq = strchr(optarg, '=');
        // The lines below read through eq, so they depend on this report not returning when there
        // is no '='.
        if (eq == nullptr) einfo(_("%P%F: invalid argument to option \"--section-start\"\n"));
        if (eq == optarg || eq[1] == '\0') einfo(_("%P%F: missing argument(s) to option \"--section-start\"\n"));
        size_t len = static_cast<size_t>(eq - optarg);
        // The name ends at '=' and not at a zero byte, so it needs a terminated copy. For
        // .foo=1000, len is 4, the copy is ".foo" and the address is 4096. The copy is handed to
        // lang_section_start and not freed here.
        char *sec_name = static_cast<char *>(xmalloc(len + 1));
        memcpy(sec_name, optarg, len);
        sec_name[len] = '\0';
        set_section_start(sec_name, eq + 1);
      } break;
      // As with --help, the missing break relies on xexit not returning.
      case OPTION_TARGET_HELP: lnkemul_list_emulation_options(stdout); xexit(0);
      // The address forms differ just in the section name they pass; the argument is hexadecimal
      // in all of them.
      case OPTION_TBSS: set_segment_start(".bss", optarg); break;
      case OPTION_TDATA: set_segment_start(".data", optarg); break;
      case OPTION_TTEXT: set_segment_start(".text", optarg); break;
      case OPTION_TTEXT_SEGMENT: set_segment_start(".text-segment", optarg); break;
      case OPTION_TRADITIONAL_FORMAT: link_info.traditional_format = 1; break;
      // Does everything that -Ur does and also marks the link as task level.
      case OPTION_TASK_LINK: link_info.task_link = 1; [[fallthrough]];
      case OPTION_UR:
        link_info.relocatable = 1;
        config.build_constructors = true;
        config.magic_demand_paged = false;
        config.text_read_only = false;
        config.dynamic_link = false;
        break;
      case 'u': lnklang_add_undef(optarg); break;
      case OPTION_UNIQUE:
        // With a name, sections matching it are registered as unique; without one the setting is
        // for orphan sections. getopt takes an optional argument only when it is joined by '=', so
        // in "--unique .foo" the second word is a file name.
        if (optarg != nullptr)
          lang_add_unique(optarg);
        else
          config.unique_orphan_sections = true;
        break;
      case OPTION_VERBOSE:
        // Prints the same version text as -V and also turns on the trace of attempts to open
        // files. version_printed records for other code that a version has been shown.
        lnkversion(1);
        version_printed = true;
        trace_file_tries = true;
        overflow_cutoff_limit = -2;
        break;
      case 'v':
        // -v prints and lets the link go on, whereas --version below prints its own form and ends
        // the run.
        lnkversion(0);
        version_printed = true;
        break;
      case 'V':
        lnkversion(1);
        version_printed = true;
        break;
      case OPTION_VERSION: lnkversion(2); xexit(0);
      case OPTION_VERSION_SCRIPT: parse_script_option(optarg, input_version_script, true); break;
      case OPTION_VERSION_EXPORTS_SECTION: command_line.version_exports_section = optarg; break;
      case OPTION_DYNAMIC_LIST_DATA:
        // Chooses all data symbols and overrides an ordinary dynamic list; after_dynamic_list
        // takes care not to undo this. Full symbolic binding is dropped here too, as it is for the
        // other list options.
        command_line.dynamic_list = dynamic_list_data;
        if (command_line.symbolic == symbolic) command_line.symbolic = symbolic_unset;
        break;
      case OPTION_DYNAMIC_LIST_CPP_TYPEINFO:
        lang_append_dynamic_list_cpp_typeinfo();
        after_dynamic_list();
        break;
      case OPTION_DYNAMIC_LIST_CPP_NEW:
        lang_append_dynamic_list_cpp_new();
        after_dynamic_list();
        break;
      case OPTION_DYNAMIC_LIST:
        parse_script_option(optarg, input_dynamic_list, true);
        // Has to follow the parse, so that command_line.dynamic_list picks up the list as the
        // parse left it.
        after_dynamic_list();
        break;
      case OPTION_WARN_COMMON: config.warn_common = true; break;
      case OPTION_WARN_CONSTRUCTORS: config.warn_constructors = true; break;
      case OPTION_WARN_FATAL: config.fatal_warnings = true; break;
      case OPTION_NO_WARN_FATAL: config.fatal_warnings = false; break;
      case OPTION_WARN_MULTIPLE_GP: config.warn_multiple_gp = true; break;
      case OPTION_WARN_ONCE: config.warn_once = true; break;
      case OPTION_WARN_SECTION_ALIGN: config.warn_section_align = true; break;
      case OPTION_WARN_SHARED_TEXTREL: link_info.warn_shared_textrel = 1; break;
      case OPTION_WARN_ALTERNATE_EM: link_info.warn_alternate_em = 1; break;
      case OPTION_WHOLE_ARCHIVE: whole_archive = true; break;
      // Reached by --add-needed and by --copy-dt-needed-entries, which share one code. It is a
      // separate flag from the one that --as-needed sets.
      case OPTION_ADD_NEEDED: add_DT_NEEDED_for_dynamic = true; break;
      case OPTION_NO_ADD_NEEDED: add_DT_NEEDED_for_dynamic = false; break;
      case OPTION_AS_NEEDED: add_DT_NEEDED_for_regular = true; break;
      case OPTION_NO_AS_NEEDED: add_DT_NEEDED_for_regular = false; break;
      case OPTION_WRAP: add_wrap(optarg); break;
      // The three discard options write one field, so the last of them decides.
      case OPTION_DISCARD_NONE: link_info.discard = discard_none; break;
      case 'X': link_info.discard = discard_l; break;
      case 'x': link_info.discard = discard_all; break;
      case 'Y': {
        const char *path = optarg;
        // An optional "P," in front of the path is skipped, so "P,/a:/b" and "/a:/b" mean the
        // same.
        if (strncmp(path, "P,", 2) == 0) path += 2;
        // A later -Y replaces an earlier one. The copy is needed because set_default_dirlist
        // writes into the string, and it is used after the loop, once every -L has been passed on.
        free(default_dirlist);
        default_dirlist = xstrdup(path);
      } break;
      case 'y': add_ysym(optarg); break;
      case OPTION_SPARE_DYNAMIC_TAGS:
        link_info.spare_dynamic_tags = static_cast<unsigned int>(strtoul(optarg, nullptr, 0));
        break;
      case OPTION_SPLIT_BY_RELOC:
        // Without a count the limit is 32768 relocations. Base 0 again accepts decimal, octal and
        // hexadecimal.
        config.split_by_reloc = optarg != nullptr ? static_cast<uint32_t>(strtoul(optarg, nullptr, 0)) : 32768;
        break;
      case OPTION_SPLIT_BY_FILE:
        // Without a size the limit is 1 octet.
        config.split_by_file = optarg != nullptr ? kodo_scan_vma(optarg, nullptr, 0) : 1;
        break;
      case OPTION_CHECK_SECTIONS: command_line.check_section_addresses = 1; break;
      case OPTION_NO_CHECK_SECTIONS: command_line.check_section_addresses = 0; break;
      case OPTION_ACCEPT_UNKNOWN_INPUT_ARCH: command_line.accept_unknown_input_arch = true; break;
      case OPTION_NO_ACCEPT_UNKNOWN_INPUT_ARCH: command_line.accept_unknown_input_arch = false; break;
      case '(':
        lang_enter_group();
        // Counts open groups so that a stray end is noticed and those left open can be closed
        // after the loop.
        ++ingroup;
        break;
      case ')':
        if (ingroup == 0) einfo(_("%P%F: group ended before it began (--help for usage)\n"));
        lang_leave_group();
        --ingroup;
        break;
      case OPTION_INIT: link_info.init_function = optarg; break;
      case OPTION_FINI: link_info.fini_function = optarg; break;
      case OPTION_REDUCE_MEMORY_OVERHEADS:
        link_info.reduce_memory_overheads = 1;
        // Supplies a table size only if none was chosen. An earlier --hash-size is kept, and a
        // later one replaces 1021.
        if (config.hash_table_size == 0) config.hash_table_size = 1021;
        break;
      case OPTION_HASH_SIZE: {
        // strtoul gives 0 when the text has no number, so 0 itself is refused along with it, and
        // the size in force is kept.
        unsigned long new_size = strtoul(optarg, nullptr, 0);
        if (new_size != 0)
          config.hash_table_size = new_size;
        else
          einfo(_("%P%X: --hash-size needs a numeric argument\n"));
      } break;
      // Reached by codes that the table or the emulation lets getopt return but that have no case
      // here. A new row in the table needs its case as well.
      default: einfo(_("%P%F: use the --help option for usage information\n"));
    }
  }

  // Groups still open at the end of the line are closed, innermost first, so each lang_enter_group
  // gets its lang_leave_group.
  while (ingroup > 0) {
    lang_leave_group();
    --ingroup;
  }
  if (default_dirlist != nullptr) {
    // Done after the loop so that the -Y directories are handed over behind those of -L, wherever
    // -Y stood on the line.
    set_default_dirlist(default_dirlist);
    free(default_dirlist);
  }
  // Whatever no option has set takes the final reporting method. With just
  // --warn-unresolved-symbols on the line both fields become RM_GENERATE_WARNING, and with no such
  // option RM_GENERATE_ERROR. This must wait for the whole line, because -shared tests for
  // RM_NOT_YET_SET.
  if (link_info.unresolved_in_objects == RM_NOT_YET_SET) link_info.unresolved_in_objects = how_to_report;
  if (link_info.unresolved_in_shared_libs == RM_NOT_YET_SET) link_info.unresolved_in_shared_libs = how_to_report;
  // Only getopt's tables are released. The argument strings and the texts put into argv are kept,
  // since settings such as soname and the map file name point into them.
  free(shortopts);
  free(longopts);
  free(really_longopts);
}
