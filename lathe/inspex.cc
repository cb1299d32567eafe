// inspex: the object dumper's driver: options, the walk over files and
// archive members, and the order of one file's reports.
#include "lathe/inspex.h"

#include <cstdlib>
#include <cstring>

#include "lathe/debug.h"
#include "lathe/dwarf.h"
#include "quill/getopt.h"
#include "quill/quill.h"

// Command-line options are turned into a set of run-wide switches, and each input file is then
// opened and reported on as those switches ask. Control runs from main to display_file, which
// either walks an archive's members or takes the file whole, then to display_kodo, which settles
// the format, and to dump_kodo, which loads symbol tables and calls the reports in a fixed order.
// The switches stay as the options left them for the whole run, while the symbol globals belong to
// one file at a time and must be released before the next. Failures on one file mostly just mark
// exit_status, so the remaining files still get their turn.
int dump_file_header;
int dump_private_headers;
int dump_section_headers;
int dump_ar_hdrs;
int dump_symtab;
int dump_dynamic_symtab;
int dump_reloc_info;
int dump_dynamic_reloc_info;
int dump_section_contents;
int dump_stab_section_info;
int dump_dwarf_section_info;
int dump_debugging;
int dump_debugging_tags;
int disassemble;
int disassemble_all;

int do_demangle;
int wide_output;
int display_file_offsets;
int with_line_numbers;
int with_source_code;
int disassemble_zeroes;
int prefix_addresses;
// Three states: 0 when neither option was given, 1 from --show-raw-insn and -1 from
// --no-show-raw-insn, so a reader can tell an explicit refusal from silence.
int show_raw_insn;
int dump_special_syms;
int file_start_context;
int insn_width;

const char *machine;
// Owned heap string, unlike machine, which points straight at the argument text; repeated -M
// options rebuild it and free the old one.
char *disassembler_options;
// Neither -E nor --endian stores 2; they store 0 for big and 1 for little, so this value survives
// only when no byte order was asked for.
kodo_endian endian = (kodo_endian)2;
// no_address marks a bound as not given; the option checks in main compare against it before they
// compare the two bounds.
kodo_vma start_address = no_address;
kodo_vma stop_address = no_address;
const char *prefix;
int prefix_length;
int prefix_strip;
const char **include_paths;
int include_path_count;

// Starts at 0 and is raised to 1 by failures that do not stop the run; main returns it at the end.
int exit_status;

// The tables below hold one file's symbols. They start out null and zero, and free_symbol_state
// puts them back to that, so it can be called whichever of them were filled.
kodo_symbol **syms;
long symcount;
kodo_symbol **dynsyms;
long dynsymcount;
kodo_symbol *synthsyms;
long synthcount;

namespace {

int formats_info;
int show_version;
kodo_vma adjust_section_vma;

// --- The -j filter -------------------------------------------------------

struct only_list_entry {
  // Borrowed from the argument text, so it is not freed with the entry.
  const char *name;
  // Set by process_section_p on the first match in any input file and not cleared between files.
  bool seen;
  only_list_entry *next;
};

only_list_entry *only_list;

// Dropping duplicates lets process_section_p stop at its first match. New names go to the front,
// so after -j .text -j .data the list, and any report made from it, has .data first.
void add_only(const char *name) {
  for (only_list_entry *e = only_list; e != nullptr; e = e->next)
    if (strcmp(e->name, name) == 0) return;
  only_list = new only_list_entry{name, false, only_list};
}

// Reports the -j names no file had, unless one of them was seen, and frees
// the list.
void free_only_list(void) {
  // A full pass comes first because the decision covers the whole list: one name seen anywhere
  // silences the report for all the others.
  bool any_seen = false;
  for (only_list_entry *e = only_list; e != nullptr; e = e->next)
    if (e->seen) any_seen = true;
  for (only_list_entry *e = only_list; e != nullptr;) {
    if (!any_seen) {
      non_fatal(_("Section '%s' mentioned in a -j option, but not found in any input file"), e->name);
      exit_status = 1;
    }
    // The link must be read before the entry is deleted.
    only_list_entry *next = e->next;
    delete e;
    e = next;
  }
  only_list = nullptr;
}

// Grows the array by one slot per call, starting from null, and keeps the caller's pointer, so the
// path must live as long as the run. Order of the options is kept. An empty path is ignored.
void add_include_path(const char *path) {
  if (path[0] == '\0') return;
  include_paths = (const char **)xrealloc(include_paths, (include_path_count + 1) * sizeof(const char *));
  include_paths[include_path_count++] = path;
}

// --- Help ------------------------------------------------------------------

[[noreturn]] void usage(FILE *stream, int status) {
  fprintf(stream, _("Usage: %s <option(s)> <file(s)>\n"), program_name);
  fprintf(stream, _(" Display information from object <file(s)>.\n"));
  fprintf(stream, _(" At least one of the following switches must be given:\n"));
  static const usage_row actions[] = {
      {"-a, --archive-headers", N_("Display archive header information")},
      {"-f, --file-headers", N_("Display the contents of the overall file header")},
      {"-p, --private-headers", N_("Display object format specific file header contents")},
      {"-h, --[section-]headers", N_("Display the contents of the section headers")},
      {"-x, --all-headers", N_("Display the contents of all headers")},
      {"-d, --disassemble", N_("Display assembler contents of executable sections")},
      {"-D, --disassemble-all", N_("Display assembler contents of all sections")},
      {"-S, --source", N_("Intermix source code with disassembly")},
      {"-s, --full-contents", N_("Display the full contents of all sections requested")},
      {"-g, --debugging", N_("Display debug information in object file")},
      {"-e, --debugging-tags", N_("Display debug information using ctags style")},
      {"-G, --stabs", N_("Display (in raw form) any STABS info in the file")},
  };
  print_usage_rows(stream, 25, actions);
  fprintf(stream, _("  -W[lLiaprmfFsoRt] or\n"
                    "  --dwarf[=rawline,=decodedline,=info,=abbrev,=pubnames,=aranges,=macro,=frames,\n"
                    "          =frames-interp,=str,=loc,=Ranges,=pubtypes]\n"
                    "                           Display DWARF info in the file\n"));
  static const usage_row more_actions[] = {
      {"-t, --syms", N_("Display the contents of the symbol table(s)")},
      {"-T, --dynamic-syms", N_("Display the contents of the dynamic symbol table")},
      {"-r, --reloc", N_("Display the relocation entries in the file")},
      {"-R, --dynamic-reloc", N_("Display the dynamic relocation entries in the file")},
      {"@<file>", N_("Read options from <file>")},
      {"-v, --version", N_("Display this program's version number")},
      {"-i, --info", N_("List object formats and architectures supported")},
      {"-H, --help", N_("Display this information")},
  };
  print_usage_rows(stream, 25, more_actions);

  // Status 2 skips the optional switches and the lists of targets, architectures and disassembler
  // options, which keeps the reminder about a missing action short.
  if (status != 2) {
    fprintf(stream, _("\n The following switches are optional:\n"));
    static const usage_row options[] = {
        {"-b, --target=KODONAME", N_("Specify the target object format as KODONAME")},
        {"-m, --architecture=MACHINE", N_("Specify the target architecture as MACHINE")},
        {"-j, --section=NAME", N_("Only display information for section NAME")},
        {"-M, --disassembler-options=OPT", N_("Pass text OPT on to the disassembler")},
        {"-EB --endian=big", N_("Assume big endian format when disassembling")},
        {"-EL --endian=little", N_("Assume little endian format when disassembling")},
        {"    --file-start-context", N_("Include context from start of file (with -S)")},
        {"-I, --include=DIR", N_("Add DIR to search list for source files")},
        {"-l, --line-numbers", N_("Include line numbers and filenames in output")},
        {"-F, --file-offsets", N_("Include file offsets when displaying information")},
        {"-C, --demangle[=STYLE]",
         N_("Decode mangled/processed symbol names\n"
            "                                  The STYLE, if specified, can be `auto', `vexa',\n"
            "                                  `lucid', `arm', `hp', `edg', `vexa-v3', `java'\n"
            "                                  or `ravel'")},
        {"-w, --wide", N_("Format output for more than 80 columns")},
        {"-z, --disassemble-zeroes", N_("Do not skip blocks of zeroes when disassembling")},
        {"    --start-address=ADDR", N_("Only process data whose address is >= ADDR")},
        {"    --stop-address=ADDR", N_("Only process data whose address is <= ADDR")},
        {"    --prefix-addresses", N_("Print complete address alongside disassembly")},
        {"    --[no-]show-raw-insn", N_("Display hex alongside symbolic disassembly")},
        {"    --insn-width=WIDTH", N_("Display WIDTH bytes on a signle line for -d")},
        {"    --adjust-vma=OFFSET", N_("Add OFFSET to all displayed section addresses")},
        {"    --special-syms", N_("Include special symbols in symbol dumps")},
        {"    --prefix=PREFIX", N_("Add PREFIX to absolute paths for -S")},
        {"    --prefix-strip=LEVEL", N_("Strip initial directory names for -S")},
    };
    print_usage_rows(stream, 31, options);
    fprintf(stream, "\n");
    list_supported_targets(program_name, stream);
    list_supported_architectures(program_name, stream);
    disassembler_usage(stream);
  }
  if (status == 0) fprintf(stream, _("Report bugs to %s.\n"), LATHE_BUG_ADDRESS);
  exit(status);
}

// --- One file ---------------------------------------------------------------

void adjust_addresses(kodo_file *file, kodo_section *section, void *arg) {
  bool relocatable = *(const bool *)arg;
  if (section->flags & SEC_DEBUGGING) return;
  section->vma += adjust_section_vma;
  if (relocatable) section->lma += adjust_section_vma;
  (void)file;
}

// Reads the file's symbol table; false after a report when the library
// cannot give it.
bool slurp_symtab(kodo_file *file) {
  // An empty table is still a terminated array: the line lookups walk it.
  symcount = 0;
  // This one zeroed slot is the terminator of an empty table. It stays in use when the file has no
  // symbols or when the library asks for no storage.
  syms = (kodo_symbol **)xcalloc(1, sizeof(kodo_symbol *));
  if ((file->flags & HAS_SYMS) == 0) return true;
  // The bound is a size in bytes, not a count of symbols, so it goes to xmalloc unscaled; a
  // negative value means failure.
  long storage = file->target->get_symtab_upper_bound(file);
  if (storage < 0) {
    nonfatal(file->filename);
    return false;
  }
  if (storage > 0) {
    free(syms);
    syms = (kodo_symbol **)xmalloc(storage);
  }
  symcount = file->target->canonicalize_symtab(file, syms);
  if (symcount < 0) {
    // The count is put back to 0 so that a negative value never reaches code that loops over the
    // table. The array itself is left for free_symbol_state.
    symcount = 0;
    nonfatal(file->filename);
    return false;
  }
  return true;
}

// Works like slurp_symtab, except that an empty result leaves dynsyms null rather than pointing to
// a terminated array.
bool slurp_dynamic_symtab(kodo_file *file) {
  dynsymcount = 0;
  dynsyms = nullptr;
  long storage = file->target->get_dynamic_symtab_upper_bound(file);
  if (storage < 0) {
    // A file that is simply not dynamic gets a message but still counts as success, with a count
    // of 0, so dump_kodo goes on to the other reports. Only a dynamic file whose table cannot be
    // sized gives false.
    if ((file->flags & DYNAMIC) == 0) {
      non_fatal(_("%s: not a dynamic object"), file->filename);
      return true;
    }
    nonfatal(file->filename);
    return false;
  }
  if (storage > 0) dynsyms = (kodo_symbol **)xmalloc(storage);
  dynsymcount = file->target->canonicalize_dynamic_symtab(file, dynsyms);
  if (dynsymcount < 0) {
    dynsymcount = 0;
    nonfatal(file->filename);
    return false;
  }
  return true;
}

// Must run once per file on each way out of dump_kodo after the tables are loaded; the next load
// overwrites the pointers without freeing them. Resetting them to null also makes a second call
// harmless.
void free_symbol_state(void) {
  free(syms);
  syms = nullptr;
  symcount = 0;
  free(dynsyms);
  dynsyms = nullptr;
  dynsymcount = 0;
  free(synthsyms);
  synthsyms = nullptr;
  synthcount = 0;
}

// Prints through the generic debugging reader when it yields a handle, and otherwise falls back to
// the DWARF dump. The fallback is skipped when dump_dwarf_section_info is set, since dump_kodo has
// already printed that dump for this file.
void dump_debugging_info(kodo_file *file) {
  debug_handle *handle = read_debugging_info(file, syms, symcount, true);
  if (handle != nullptr) {
    if (!print_debugging_info(stdout, handle, file, syms, kodo_demangle, dump_debugging_tags)) {
      non_fatal(_("%s: printing debugging information failed"), file->filename);
      exit_status = 1;
    }
    debug_free(handle);
  } else if (!dump_dwarf_section_info)
    dump_dwarf(file);
}

// Expects a file whose format has already been matched by display_kodo. Headers come first because
// they need no symbols; the tables are then loaded once and shared by the reports that follow.
void dump_kodo(kodo_file *file) {
  // The shift has to come before the first report, or the headers and the later dumps would show
  // different addresses for one section.
  if (adjust_section_vma != 0) {
    bool relocatable = (file->flags & HAS_RELOC) != 0;
    kodo_map_over_sections(file, adjust_addresses, &relocatable);
  }
  // Tag output leaves out the heading and the blank line below, so that they do not mix with the
  // tags.
  if (!dump_debugging_tags) printf(_("\n%s:     file format %s\n"), file->filename, file->target->name);
  if (dump_ar_hdrs) print_arelt_descr(stdout, file, true);
  if (dump_file_header) dump_kodo_header(file);
  if (dump_private_headers) file->target->print_private_kodo_data(file, stdout);
  if (!dump_debugging_tags) putchar('\n');
  if (dump_section_headers) dump_headers(file);

  bool ok = true;
  // The table is loaded only for reports that use it. When only the dynamic symbols or raw
  // contents are wanted, syms stays null and symcount 0.
  if (dump_symtab || dump_reloc_info || disassemble || dump_debugging || dump_dwarf_section_info)
    ok = slurp_symtab(file);
  // For disassembly alone the bound is tried first, so a file without dynamic symbols does not
  // draw the "not a dynamic object" message. An explicit -T or -R goes straight to the load and
  // does get it.
  if (ok && (dump_dynamic_symtab || dump_dynamic_reloc_info ||
             (disassemble && file->target->get_dynamic_symtab_upper_bound(file) > 0)))
    ok = slurp_dynamic_symtab(file);
  // A failed load abandons the remaining reports for this file only; what was already allocated is
  // still released.
  if (!ok) {
    free_symbol_state();
    return;
  }
  if (disassemble) {
    // Needs both tables, so it follows the two loads. A negative result is treated as no synthetic
    // symbols rather than as a failure of the file.
    synthcount = file->target->get_synthetic_symtab(file, symcount, syms, dynsymcount, dynsyms, &synthsyms);
    if (synthcount < 0) synthcount = 0;
  }

  if (dump_symtab) dump_symbols(file, false);
  if (dump_dynamic_symtab) dump_symbols(file, true);
  if (dump_dwarf_section_info) dump_dwarf(file);
  if (dump_stab_section_info) dump_stabs(file);
  // With disassembly on, neither stand-alone relocation report is printed, even when -r or -R was
  // given.
  if (dump_reloc_info && !disassemble) dump_relocs(file);
  if (dump_dynamic_reloc_info && !disassemble) dump_dynamic_relocs(file);
  if (dump_section_contents) dump_data(file);
  if (disassemble) disassemble_data(file);
  if (dump_debugging) dump_debugging_info(file);

  free_symbol_state();
}

// Tries the file as an object and then as a core file, and dumps it on the first match. The core
// attempt is made only when the object attempt ended in "not recognized"; any other error is
// reported at once, since a second guess would hide it.
void display_kodo(kodo_file *file) {
  char **matching = nullptr;
  if (kodo_check_format_matches(file, kodo_object, &matching)) {
    dump_kodo(file);
    return;
  }
  // Several formats fit equally well, so nothing is dumped; the candidates are listed so the user
  // can choose one with -b. The list belongs to this function and is freed after printing.
  if (kodo_get_error() == kodo_error_file_ambiguously_recognized) {
    nonfatal(file->filename);
    list_matching_formats(matching);
    free(matching);
    return;
  }
  if (kodo_get_error() != kodo_error_file_not_recognized) {
    nonfatal(file->filename);
    return;
  }
  if (kodo_check_format_matches(file, kodo_core, &matching)) {
    dump_kodo(file);
    return;
  }
  nonfatal(file->filename);
  if (kodo_get_error() == kodo_error_file_ambiguously_recognized) {
    list_matching_formats(matching);
    free(matching);
  }
}

// Opens, reports on and closes one named file. A file with a size below 1, which includes an empty
// one, is not opened at all but still makes the run fail.
void display_file(const char *filename, const char *target) {
  if (get_file_size(filename) < 1) {
    exit_status = 1;
    return;
  }
  kodo_file *file = kodo_openr(filename, target);
  if (file == nullptr) {
    nonfatal(filename);
    return;
  }
  // The archive test comes first because members are opened through the archive. A member goes to
  // display_kodo and not back here, so an archive inside an archive is not walked.
  if (kodo_check_format(file, kodo_archive)) {
    printf(_("In archive %s:\n"), file->filename);
    kodo_file *member = nullptr;
    kodo_file *last = nullptr;
    for (;;) {
      // Clears any error left by the previous member, so that the check after a null result judges
      // this call alone. Reaching the end of the archive is also an error code and is the one that
      // is not reported.
      kodo_set_error(kodo_error_no_error);
      member = kodo_openr_next_archived_file(file, member);
      if (member == nullptr) {
        if (kodo_get_error() != kodo_error_no_more_archived_files) nonfatal(file->filename);
        break;
      }
      display_kodo(member);
      // The previous member is the library's position in the archive, so it must stay open until
      // the next one has been fetched. With members A, B and C, A is closed after B is displayed,
      // B after C, and C once the loop has ended.
      if (last != nullptr) kodo_close(last);
      last = member;
    }
    if (last != nullptr) kodo_close(last);
  } else
    display_kodo(file);
  // Closed last, after the members opened from it.
  kodo_close(file);
}

// --- Options -------------------------------------------------------------

enum long_only_option {
  // Starts above the ASCII range, so these values cannot collide with the option letters handled
  // in the same switch.
  OPTION_ENDIAN = 150,
  OPTION_START_ADDRESS,
  OPTION_STOP_ADDRESS,
  OPTION_DWARF,
  OPTION_PREFIX,
  OPTION_PREFIX_STRIP,
  OPTION_INSN_WIDTH,
  OPTION_ADJUST_VMA,
};

// A row with a null third field makes getopt_long return the fourth, so a long name can share the
// case of its letter, as both headers and section-headers do with 'h'. A row with a pointer stores
// the value there and returns 0. The null row ends the table and must stay last.
const long_option long_options[] = {
    {"adjust-vma", required_argument, nullptr, OPTION_ADJUST_VMA},
    {"all-headers", no_argument, nullptr, 'x'},
    {"private-headers", no_argument, nullptr, 'p'},
    {"architecture", required_argument, nullptr, 'm'},
    {"archive-headers", no_argument, nullptr, 'a'},
    {"debugging", no_argument, nullptr, 'g'},
    {"debugging-tags", no_argument, nullptr, 'e'},
    {"demangle", optional_argument, nullptr, 'C'},
    {"disassemble", no_argument, nullptr, 'd'},
    {"disassemble-all", no_argument, nullptr, 'D'},
    {"disassembler-options", required_argument, nullptr, 'M'},
    {"disassemble-zeroes", no_argument, nullptr, 'z'},
    {"dynamic-reloc", no_argument, nullptr, 'R'},
    {"dynamic-syms", no_argument, nullptr, 'T'},
    {"endian", required_argument, nullptr, OPTION_ENDIAN},
    {"file-headers", no_argument, nullptr, 'f'},
    {"file-offsets", no_argument, nullptr, 'F'},
    {"file-start-context", no_argument, &file_start_context, 1},
    {"full-contents", no_argument, nullptr, 's'},
    {"headers", no_argument, nullptr, 'h'},
    {"help", no_argument, nullptr, 'H'},
    {"info", no_argument, nullptr, 'i'},
    {"line-numbers", no_argument, nullptr, 'l'},
    {"no-show-raw-insn", no_argument, &show_raw_insn, -1},
    {"prefix-addresses", no_argument, &prefix_addresses, 1},
    {"reloc", no_argument, nullptr, 'r'},
    {"section", required_argument, nullptr, 'j'},
    {"section-headers", no_argument, nullptr, 'h'},
    {"show-raw-insn", no_argument, &show_raw_insn, 1},
    {"source", no_argument, nullptr, 'S'},
    {"special-syms", no_argument, &dump_special_syms, 1},
    {"include", required_argument, nullptr, 'I'},
    {"dwarf", optional_argument, nullptr, OPTION_DWARF},
    {"stabs", no_argument, nullptr, 'G'},
    {"start-address", required_argument, nullptr, OPTION_START_ADDRESS},
    {"stop-address", required_argument, nullptr, OPTION_STOP_ADDRESS},
    {"syms", no_argument, nullptr, 't'},
    {"target", required_argument, nullptr, 'b'},
    {"version", no_argument, nullptr, 'V'},
    {"wide", no_argument, nullptr, 'w'},
    {"prefix", required_argument, nullptr, OPTION_PREFIX},
    {"prefix-strip", required_argument, nullptr, OPTION_PREFIX_STRIP},
    {"insn-width", required_argument, nullptr, OPTION_INSN_WIDTH},
    {nullptr, no_argument, nullptr, 0},
};

// True when text is a prefix of word, so "l" and "lit" both stand for "little", while "bigger"
// does not match "big". Case matters.
bool is_leading_part(const char *text, const char *word) { return strncmp(word, text, strlen(text)) == 0; }

}  // namespace

// For errors recorded by the library: the message is printed and the run goes on, with only its
// final status changed. Code that prints its own text through non_fatal sets exit_status
// separately where it counts as a failure.
void nonfatal(const char *text) {
  kodo_nonfatal(text);
  exit_status = 1;
}

bool file_read_failed(const kodo_file *file) {
  // Remembers the file of the last failed read, so a series of failing sections in one file gives
  // one message. A failure in another file replaces it.
  static const kodo_file *told;
  if (!kodo_lookup_failed_reading()) return false;
  if (told != file) nonfatal(kodo_get_archive_filename(file));
  told = file;
  return true;
}

bool only_list_given(void) { return only_list != nullptr; }

// Names must match exactly. Calling this has a side effect: the seen mark it sets decides whether
// free_only_list complains at the end, so a report that skips this call can make a -j name look
// absent. A null section passes only when no filter was given.
bool process_section_p(const kodo_section *section) {
  if (only_list == nullptr) return true;
  if (section == nullptr) return false;
  for (only_list_entry *e = only_list; e != nullptr; e = e->next)
    if (strcmp(e->name, section->name) == 0) {
      e->seen = true;
      return true;
    }
  return false;
}

// Parses all options before touching a file, so their position relative to each other rarely
// matters; where an option holds a single value, the last one given wins.
int main(int argc, char **argv) {
  // Gets the addresses of argc and argv and runs before getopt_long, so any change it makes to the
  // argument list is what gets parsed.
  lathe_start(&argc, &argv);

  const char *target = nullptr;
  bool seen_action = false;
  int c;
  // The double colon after W makes its argument optional, and such an argument must be attached:
  // -Wl selects by letter, whereas in "-W l" the l is a separate argument. C takes none here, so a
  // style can be given only with --demangle=STYLE.
  while ((c = getopt_long(argc, argv, "pib:m:M:VvCdDlfFaHhrRtTxsSI:j:wE:zgeGW::", long_options, nullptr)) != -1) {
    switch (c) {
      // A long option with a flag pointer has already stored its value.
      case 0: break;
      case 'm': machine = optarg; break;
      case 'M':
        if (disassembler_options == nullptr)
          disassembler_options = xstrdup(optarg);
        else {
          // Repeated -M options add up: -M a -M b gives "a,b". The joined copy is made before the
          // old string, which it reads, is freed.
          char *joined = concat(disassembler_options, ",", optarg, (const char *)nullptr);
          free(disassembler_options);
          disassembler_options = joined;
        }
        break;
      case 'j': add_only(optarg); break;
      case 'F': display_file_offsets = 1; break;
      case 'l': with_line_numbers = 1; break;
      case 'b': target = optarg; break;
      // Serves both -C and --demangle; optarg is null when no style was given, and the current
      // style is then kept.
      case 'C':
        do_demangle = 1;
        if (optarg != nullptr) set_demangling_style(optarg);
        break;
      case 'w': wide_output = 1; break;
      case OPTION_ADJUST_VMA: adjust_section_vma = parse_vma(optarg, "--adjust-vma"); break;
      case OPTION_START_ADDRESS:
        start_address = parse_vma(optarg, "--start-address");
        // Each bound checks itself against the other only if that one is already known, so the
        // pair is tested once whichever comes first. Equal bounds are refused: 0x2000 with 0x2000
        // ends the run.
        if (stop_address != no_address && stop_address <= start_address)
          fatal(_("error: the start address should be before the end address"));
        break;
      case OPTION_STOP_ADDRESS:
        stop_address = parse_vma(optarg, "--stop-address");
        if (start_address != no_address && stop_address <= start_address)
          fatal(_("error: the stop address should be after the start address"));
        break;
      case OPTION_PREFIX:
        prefix = optarg;
        // Trailing slashes are left out of the length, not cut from the string: "/src/root//" has
        // 11 characters but gives 9. Users of prefix must therefore go by prefix_length and not by
        // the terminator.
        prefix_length = (int)strlen(optarg);
        while (prefix_length > 0 && optarg[prefix_length - 1] == '/') prefix_length--;
        break;
      case OPTION_PREFIX_STRIP:
        // atoi gives 0 for text that is not a number, which passes as stripping nothing.
        prefix_strip = atoi(optarg);
        if (prefix_strip < 0) fatal(_("error: prefix strip must be non-negative"));
        break;
      case OPTION_INSN_WIDTH:
        // Base 0 accepts the C notations, so 16 and 0x10 mean the same. Text without a number
        // gives 0 and is refused below.
        insn_width = (int)strtoul(optarg, nullptr, 0);
        if (insn_width <= 0) fatal(_("error: instruction width must be positive"));
        break;
      case 'E':
        if (strcmp(optarg, "B") == 0)
          endian = (kodo_endian)0;
        else if (strcmp(optarg, "L") == 0)
          endian = (kodo_endian)1;
        else {
          non_fatal(_("unrecognized -E option"));
          usage(stderr, 1);
        }
        break;
      case OPTION_ENDIAN:
        if (is_leading_part(optarg, "big"))
          endian = (kodo_endian)0;
        else if (is_leading_part(optarg, "little"))
          endian = (kodo_endian)1;
        else {
          non_fatal(_("unrecognized --endian type `%s'"), optarg);
          usage(stderr, 1);
        }
        break;
      case 'f':
        dump_file_header = 1;
        seen_action = true;
        break;
      case 'i':
        formats_info = 1;
        seen_action = true;
        break;
      case 'I': add_include_path(optarg); break;
      case 'p':
        dump_private_headers = 1;
        seen_action = true;
        break;
      case 'x':
        // Turns on several reports at once but neither disassembly nor the dynamic tables, which
        // still need their own switches.
        dump_private_headers = 1;
        dump_symtab = 1;
        dump_reloc_info = 1;
        dump_file_header = 1;
        dump_ar_hdrs = 1;
        dump_section_headers = 1;
        seen_action = true;
        break;
      case 't':
        dump_symtab = 1;
        seen_action = true;
        break;
      case 'T':
        dump_dynamic_symtab = 1;
        seen_action = true;
        break;
      case 'd':
        disassemble = 1;
        seen_action = true;
        break;
      case 'z': disassemble_zeroes = 1; break;
      case 'D':
        disassemble = 1;
        disassemble_all = 1;
        seen_action = true;
        break;
      case 'S':
        // Source lines are shown within the disassembly, so -S implies it and works without -d.
        disassemble = 1;
        with_source_code = 1;
        seen_action = true;
        break;
      case 'g':
        dump_debugging = 1;
        seen_action = true;
        break;
      case 'e':
        dump_debugging = 1;
        dump_debugging_tags = 1;
        // Tag output turns on demangling without a separate -C.
        do_demangle = 1;
        seen_action = true;
        break;
      case 'W':
        dump_dwarf_section_info = 1;
        seen_action = true;
        if (optarg != nullptr)
          dwarf_select_sections_by_letters(optarg);
        else
          dwarf_select_sections_all();
        break;
      case OPTION_DWARF:
        dump_dwarf_section_info = 1;
        seen_action = true;
        if (optarg != nullptr)
          dwarf_select_sections_by_names(optarg);
        else
          dwarf_select_sections_all();
        break;
      case 'G':
        dump_stab_section_info = 1;
        seen_action = true;
        break;
      case 's':
        dump_section_contents = 1;
        seen_action = true;
        break;
      case 'r':
        dump_reloc_info = 1;
        seen_action = true;
        break;
      case 'R':
        dump_dynamic_reloc_info = 1;
        seen_action = true;
        break;
      case 'a':
        dump_ar_hdrs = 1;
        seen_action = true;
        break;
      case 'h':
        dump_section_headers = 1;
        seen_action = true;
        break;
      // usage does not return, so control cannot fall into the version case.
      case 'H': usage(stdout, 0);
      case 'v':
      case 'V':
        show_version = 1;
        seen_action = true;
        break;
      default: usage(stderr, 1);
    }
  }

  if (show_version) print_version("inspex");
  // Switches that only shape the output, such as -C or -w, do not count as an action; alone they
  // lead to the short help and status 2.
  if (!seen_action) usage(stderr, 2);

  // With -i any file arguments are ignored, and the result of display_info replaces the exit
  // status.
  if (formats_info)
    exit_status = display_info();
  else if (optind == argc)
    display_file("a.out", target);
  else
    for (; optind < argc; optind++) display_file(argv[optind], target);

  // Must follow the last file, because a -j name counts as found if any file had it, and must
  // precede the return, because it can still set exit_status.
  free_only_list();
  return exit_status;
}
