// The assembler driver: start-up order, option scanning, assembly of every
// source file into one object, the end-of-assembly steps and the exit status.
#include <clocale>
#include <sys/stat.h>
#include <unistd.h>

#include "config.h"
#include "quill/getopt.h"
#include "quill/getruntime.h"
#include "quill/outputs.h"
#include "quill/xatexit.h"
#include "kodo/elf-kodo.h"
#include "smithy/as.h"

#ifndef REPORT_BUGS_TO
#define REPORT_BUGS_TO "<https://vexa.invalid/bugs>"
#endif

static const char assembler_version[] = "2.20.51";
static const char kodo_version_text[] = "(VEXA Lathe) 2.20.51.20100213";

const char *out_file_name;
kodo_file *stdoutput;
int flag_always_generate_output;
int flag_debug;
int flag_signed_overflow_ok;
int flag_keep_locals;
int flag_mri;
int flag_no_comments;
int flag_no_warnings;
int flag_fatal_warnings;
int flag_readonly_data_in_text;
int flag_print_statistics;
int flag_strip_local_absolute;
int flag_traditional_format;
int flag_execstack;
int flag_noexecstack;
int flag_macro_alternate;
int listing;
const char *listing_filename;
int listing_lhs_width = 1;
int listing_lhs_width_second = 1;
int listing_rhs_width = 100;
int listing_lhs_cont_lines = 4;
int debug_type = DEBUG_UNSPECIFIED;
int use_vexa_debug_info_extensions;
int max_macro_nest = 100;
int chunksize;
int verbose;
const char *myname;
int64_t start_time;
int need_pass_2;
int target_big_endian = 1;

kodo_section *text_section;
kodo_section *data_section;
kodo_section *bss_section;
kodo_section *reg_section;
kodo_section *expr_section;
int64_t abs_section_offset;

kodo_section *absolute_section() { return kodo_abs_section_ptr; }
kodo_section *undefined_section() { return kodo_und_section_ptr; }

bool seg_normal(kodo_section *sec) {
  return sec != absolute_section() && sec != undefined_section() && sec != reg_section && sec != expr_section;
}

struct defsym_entry {
  defsym_entry *next;
  char *name;
  kodo_vma value;
};
static defsym_entry *defsyms;
// The argument vector after response files were read; the operands point into it.
static char **expanded_argv;

void print_version_id() {
  static int printed;
  if (printed) return;
  printed = 1;
  fprintf(stderr, _("VEXA assembler version %s (%s) using KODO version %s\n"), assembler_version, TARGET_TRIPLET,
          kodo_version_text);
}

// One line of the usage text: the option padded to 24 columns and its
// description, a "/" in which starts a new line indented by 26 spaces.
static void usage_line(FILE *stream, const char *option, const char *description) {
  size_t len = strlen(option);
  fprintf(stream, "  %s", option);
  if (strcmp(option, "--reduce-memory-overheads") == 0)
    fprintf(stream, " \n%26s", "");
  else if (len < 24)
    fprintf(stream, "%*s", static_cast<int>(24 - len), "");
  else
    fputs("  ", stream);
  for (const char *p = description; *p; ++p) {
    if (p[0] == ' ' && p[1] == '/' && p[2] == ' ') {
      fprintf(stream, "\n%26s", "");
      p += 2;
    } else {
      putc(*p, stream);
    }
  }
  putc('\n', stream);
}

static void show_usage(FILE *stream) {
  fprintf(stream, _("Usage: %s [option...] [asmfile...]\n"), myname);
  fputs(_("Options:\n"
          "  -a[sub-option...]\t  turn on listings\n"
          "                      \t  Sub-options [default hls]:\n"
          "                      \t  c      omit false conditionals\n"
          "                      \t  d      omit debugging directives\n"
          "                      \t  g      include general info\n"
          "                      \t  h      include high-level source\n"
          "                      \t  l      include assembly\n"
          "                      \t  m      include macro expansions\n"
          "                      \t  n      omit forms processing\n"
          "                      \t  s      include symbols\n"
          "                      \t  =FILE  list to FILE (must be last sub-option)\n"),
        stream);
  static const char *const lines[][2] = {
      {"--alternate", N_("initially turn on alternate macro syntax")},
      {"-D", N_("produce assembler debugging messages")},
      {"--debug-prefix-map OLD=NEW", N_("Map OLD to NEW in debug information")},
      {"--defsym SYM=VAL", N_("define symbol SYM to given value")},
      {"--execstack", N_("require executable stack for this object")},
      {"--noexecstack", N_("don't require executable stack for this object")},
      {"-f", N_("skip whitespace and comment preprocessing")},
      {"-g --gen-debug", N_("generate debugging information")},
      {"--gstabs", N_("generate STABS debugging information")},
      {"--gstabs+", N_("generate STABS debug info with VEXA extensions")},
      {"--gdwarf-2", N_("generate DWARF2 debugging information")},
      {"--hash-size=<value>", N_("set the hash table size close to <value>")},
      {"--help", N_("show this message and exit")},
      {"--target-help", N_("show target specific options")},
      {"-I DIR", N_("add DIR to search list for .include directives")},
      {"-J", N_("don't warn about signed overflow")},
      {"-K", N_("warn when differences altered for long displacements")},
      {"-L,--keep-locals", N_("keep local symbols (e.g. starting with `L')")},
      {"-M,--mri", N_("assemble in MRI compatibility mode")},
      {"--MD FILE", N_("write dependency information in FILE (default none)")},
      {"-nocpp", N_("ignored")},
      {"-o OBJFILE", N_("name the object-file output OBJFILE (default a.out)")},
      {"-R", N_("fold data section into text section")},
      {"--reduce-memory-overheads", N_("prefer smaller memory use at the cost of longer / assembly times")},
      {"--statistics", N_("print various measured statistics from execution")},
      {"--strip-local-absolute", N_("strip local absolute symbols")},
      {"--traditional-format", N_("Use same format as native assembler when possible")},
      {"--version", N_("print assembler version number and exit")},
      {"-W  --no-warn", N_("suppress warnings")},
      {"--warn", N_("don't suppress warnings")},
      {"--fatal-warnings", N_("treat warnings as errors")},
      {"-w", N_("ignored")},
      {"-X", N_("ignored")},
      {"-Z", N_("generate object file even after errors")},
      {"--listing-lhs-width", N_("set the width in words of the output data column of / the listing")},
      {"--listing-lhs-width2", N_("set the width in words of the continuation lines / of the output data column; "
                                  "ignored if smaller than / the width of the first line")},
      {"--listing-rhs-width", N_("set the max width in characters of the lines from / the source file")},
      {"--listing-cont-lines", N_("set the maximum number of continuation lines used / for the output data column "
                                  "of the listing")},
      {"@FILE", N_("read options from FILE")},
  };
  for (const auto &line : lines) usage_line(stream, line[0], _(line[1]));
  md_show_usage(stream);
  fputc('\n', stream);
  if (stream == stdout) fprintf(stream, _("Report bugs to %s\n"), REPORT_BUGS_TO);
}

enum option_codes {
  OPTION_HELP = 150,
  OPTION_NOCPP,
  OPTION_STATISTICS,
  OPTION_VERSION,
  OPTION_DUMPCONFIG,
  OPTION_VERBOSE,
  OPTION_EMULATION,
  OPTION_DEBUG_PREFIX_MAP,
  OPTION_DEFSYM,
  OPTION_LISTING_LHS_WIDTH,
  OPTION_LISTING_LHS_WIDTH2,
  OPTION_LISTING_RHS_WIDTH,
  OPTION_LISTING_CONT_LINES,
  OPTION_DEPFILE,
  OPTION_GSTABS,
  OPTION_GSTABS_PLUS,
  OPTION_GDWARF2,
  OPTION_STRIP_LOCAL_ABSOLUTE,
  OPTION_TRADITIONAL_FORMAT,
  OPTION_WARN,
  OPTION_TARGET_HELP,
  OPTION_EXECSTACK,
  OPTION_NOEXECSTACK,
  OPTION_ALTERNATE,
  OPTION_AL,
  OPTION_HASH_TABLE_SIZE,
  OPTION_REDUCE_MEMORY_OVERHEADS,
  OPTION_WARN_FATAL
};

static const long_option std_longopts[] = {
    {"alternate", no_argument, nullptr, OPTION_ALTERNATE},
    {"a", optional_argument, nullptr, 'a'},
    {"al", optional_argument, nullptr, OPTION_AL},
    {"debug-prefix-map", required_argument, nullptr, OPTION_DEBUG_PREFIX_MAP},
    {"defsym", required_argument, nullptr, OPTION_DEFSYM},
    {"dump-config", no_argument, nullptr, OPTION_DUMPCONFIG},
    {"emulation", required_argument, nullptr, OPTION_EMULATION},
    {"execstack", no_argument, nullptr, OPTION_EXECSTACK},
    {"noexecstack", no_argument, nullptr, OPTION_NOEXECSTACK},
    {"fatal-warnings", no_argument, nullptr, OPTION_WARN_FATAL},
    {"gdwarf-2", no_argument, nullptr, OPTION_GDWARF2},
    {"gdwarf2", no_argument, nullptr, OPTION_GDWARF2},
    {"gen-debug", no_argument, nullptr, 'g'},
    {"gstabs", no_argument, nullptr, OPTION_GSTABS},
    {"gstabs+", no_argument, nullptr, OPTION_GSTABS_PLUS},
    {"hash-size", required_argument, nullptr, OPTION_HASH_TABLE_SIZE},
    {"help", no_argument, nullptr, OPTION_HELP},
    {"keep-locals", no_argument, nullptr, 'L'},
    {"listing-lhs-width", required_argument, nullptr, OPTION_LISTING_LHS_WIDTH},
    {"listing-lhs-width2", required_argument, nullptr, OPTION_LISTING_LHS_WIDTH2},
    {"listing-rhs-width", required_argument, nullptr, OPTION_LISTING_RHS_WIDTH},
    {"listing-cont-lines", required_argument, nullptr, OPTION_LISTING_CONT_LINES},
    {"MD", required_argument, nullptr, OPTION_DEPFILE},
    {"mri", no_argument, nullptr, 'M'},
    {"nocpp", no_argument, nullptr, OPTION_NOCPP},
    {"no-warn", no_argument, nullptr, 'W'},
    {"reduce-memory-overheads", no_argument, nullptr, OPTION_REDUCE_MEMORY_OVERHEADS},
    {"statistics", no_argument, nullptr, OPTION_STATISTICS},
    {"strip-local-absolute", no_argument, nullptr, OPTION_STRIP_LOCAL_ABSOLUTE},
    {"version", no_argument, nullptr, OPTION_VERSION},
    {"verbose", no_argument, nullptr, OPTION_VERBOSE},
    {"target-help", no_argument, nullptr, OPTION_TARGET_HELP},
    {"traditional-format", no_argument, nullptr, OPTION_TRADITIONAL_FORMAT},
    {"warn", no_argument, nullptr, OPTION_WARN},
};

// The last listing file named on the command line holds.
static void set_listing_filename(const char *name) {
  free(const_cast<char *>(listing_filename));
  listing_filename = xstrdup(name);
}

// The listing sub-options of -a, or the target's -a32/-a64.
static void listing_suboptions(char *arg, const char *word) {
  if (arg) {
    // "--a=FILE": the "=" belongs to the argument, so that it names the file.
    if (word && arg > word && arg <= word + strlen(word) && arg[-1] == '=') --arg;
    if (md_parse_option('a', arg)) return;
    for (; *arg; ++arg) {
      switch (*arg) {
        case 'c': listing |= listing_no_false_conds; break;
        case 'd': listing |= listing_no_debug; break;
        case 'g': listing |= listing_general; break;
        case 'h': listing |= listing_high_level; break;
        case 'l': listing |= listing_on; break;
        case 'm': listing |= listing_macro_expansions; break;
        case 'n': listing |= listing_no_forms; break;
        case 's': listing |= listing_symbols; break;
        case '=':
          set_listing_filename(arg + 1);
          arg += strlen(arg) - 1;
          break;
        default: anvil_fatal(_("invalid listing option `%c'"), *arg);
      }
    }
  }
  if (!listing) listing = listing_default;
}

static const char std_shortopts[] = "-JLMRWZa::Dfg::I:o:vwX";

static void parse_args(int *pargc, char ***pargv) {
  int argc = *pargc;
  char **argv = *pargv;

  char *shortopts = concat(std_shortopts, md_shortopts, nullptr);
  size_t n_std = sizeof std_longopts / sizeof std_longopts[0];
  auto *longopts = static_cast<long_option *>(xmalloc((n_std + md_longopts_size + 1) * sizeof(long_option)));
  memcpy(longopts, std_longopts, sizeof std_longopts);
  if (md_longopts_size) memcpy(longopts + n_std, md_longopts, md_longopts_size * sizeof(long_option));
  memset(longopts + n_std + md_longopts_size, 0, sizeof(long_option));

  auto **new_argv = static_cast<char **>(xmalloc((static_cast<size_t>(argc) + 1) * sizeof(char *)));
  int new_argc = 1;
  new_argv[0] = argv[0];

  for (;;) {
    int longind;
    int optc = getopt_long_only(argc, argv, shortopts, longopts, &longind);
    if (optc == -1) break;
    // The option word as written: the element the scanner has just passed.
    const char *word = argv[optind - 1 >= 0 ? optind - 1 : 0];
    if (optarg && optind >= 2 && optarg == argv[optind - 1]) word = argv[optind - 2];

    switch (optc) {
      case 1: new_argv[new_argc++] = strcmp(optarg, "-") == 0 ? const_cast<char *>("") : optarg; break;
      case '?': exit(EXIT_FAILURE);
      case 'J': flag_signed_overflow_ok = 1; break;
      case 'L': flag_keep_locals = 1; break;
      case 'M': flag_mri = 1; break;
      case 'R': flag_readonly_data_in_text = 1; break;
      case 'W': flag_no_warnings = 1; break;
      case 'Z': flag_always_generate_output = 1; break;
      case 'D': flag_debug = 1; break;
      case 'f': flag_no_comments = 1; break;
      case 'w':
      case 'X':
      case OPTION_NOCPP: break;
      case 'I': add_include_dir(xstrdup(optarg)); break;
      case 'o': out_file_name = xstrdup(optarg); break;
      case 'g':
        if (word[0] == '-' && word[1] == 'g' && md_parse_option('g', optarg)) break;
        debug_type = DEBUG_DWARF2;
        break;
      case OPTION_GDWARF2: debug_type = DEBUG_DWARF2; break;
      case OPTION_GSTABS: debug_type = DEBUG_STABS; break;
      case OPTION_GSTABS_PLUS:
        use_vexa_debug_info_extensions = 1;
        debug_type = DEBUG_STABS;
        break;
      case 'v':
      case OPTION_VERBOSE:
        print_version_id();
        verbose = 1;
        break;
      case OPTION_DEFSYM: {
        char *eq = strchr(optarg, '=');
        if (!eq) anvil_fatal(_("bad defsym; format is --defsym name=value"));
        *eq = '\0';
        auto *entry = static_cast<defsym_entry *>(xmalloc(sizeof(defsym_entry)));
        entry->name = optarg;
        entry->value = kodo_scan_vma(eq + 1, nullptr, 0);
        entry->next = defsyms;
        defsyms = entry;
        break;
      }
      case OPTION_DEBUG_PREFIX_MAP: add_debug_prefix_map(optarg); break;
      case OPTION_DEPFILE: start_dependencies(optarg); break;
      case OPTION_EXECSTACK:
        flag_execstack = 1;
        flag_noexecstack = 0;
        break;
      case OPTION_NOEXECSTACK:
        flag_noexecstack = 1;
        flag_execstack = 0;
        break;
      case OPTION_WARN:
        flag_no_warnings = 0;
        flag_fatal_warnings = 0;
        break;
      case OPTION_WARN_FATAL:
        flag_no_warnings = 0;
        flag_fatal_warnings = 1;
        break;
      case OPTION_STATISTICS: flag_print_statistics = 1; break;
      case OPTION_STRIP_LOCAL_ABSOLUTE: flag_strip_local_absolute = 1; break;
      case OPTION_TRADITIONAL_FORMAT: flag_traditional_format = 1; break;
      case OPTION_HASH_TABLE_SIZE: {
        char *end;
        unsigned long size = strtoul(optarg, &end, 0);
        if (*end || size == 0) anvil_fatal(_("--hash-size needs a numeric argument"));
        set_smithy_hash_table_size(size);
        break;
      }
      case OPTION_REDUCE_MEMORY_OVERHEADS: set_smithy_hash_table_size(4051); break;
      case OPTION_LISTING_LHS_WIDTH:
        listing_lhs_width = atoi(optarg);
        if (listing_lhs_width_second < listing_lhs_width) listing_lhs_width_second = listing_lhs_width;
        break;
      case OPTION_LISTING_LHS_WIDTH2: {
        int tmp = atoi(optarg);
        if (tmp > listing_lhs_width) listing_lhs_width_second = tmp;
        break;
      }
      case OPTION_LISTING_RHS_WIDTH: listing_rhs_width = atoi(optarg); break;
      case OPTION_LISTING_CONT_LINES: listing_lhs_cont_lines = atoi(optarg); break;
      case OPTION_EMULATION: anvil_fatal(_("emulations not handled in this configuration"));
      case OPTION_ALTERNATE: {
        const char *w = word;
        while (*w == '-') ++w;
        if (strcmp(w, "alternate") == 0) {
          flag_macro_alternate = 1;
          break;
        }
        // An abbreviation of "alternate" is -a with the rest as sub-options.
        listing_suboptions(const_cast<char *>(w + 1), w + 1);
        break;
      }
      case 'a': listing_suboptions(optarg, word); break;
      case OPTION_AL:
        listing |= listing_on;
        if (optarg) set_listing_filename(optarg);
        break;
      case OPTION_HELP: show_usage(stdout); exit(EXIT_SUCCESS);
      case OPTION_TARGET_HELP: md_show_usage(stdout); exit(EXIT_SUCCESS);
      case OPTION_VERSION:
        printf(_("VEXA assembler %s\n"), kodo_version_text);
        printf(_("Copyright 2010 the makers of the VEXA toolchain.\n"));
        printf(_("This program is free software; it comes with absolutely no warranty.\n"));
        printf(_("This assembler was configured for a target of `%s'.\n"), TARGET_TRIPLET);
        exit(EXIT_SUCCESS);
      case OPTION_DUMPCONFIG:
        fprintf(stderr, _("alias = %s\n"), TARGET_TRIPLET);
        fprintf(stderr, _("canonical = %s\n"), TARGET_TRIPLET);
        fprintf(stderr, _("cpu-type = %s\n"), "powerpc");
        fprintf(stderr, _("kodo-target = %s\n"), ppc_target_format());
        exit(EXIT_SUCCESS);
      default:
        if (md_parse_option(optc, optarg)) break;
        anvil_bad(_("unrecognized option -%c%s"), optc, optarg ? optarg : "");
        exit(EXIT_FAILURE);
    }
  }
  free(shortopts);
  free(longopts);
  new_argv[new_argc] = nullptr;
  *pargc = new_argc;
  *pargv = new_argv;
}

extern "C" char __data_start[];
extern "C" char end[];
static char *brk_at_start;

// Set once the run has come to its end; an exit from anywhere before that
// (an internal error, memory running out) leaves no object behind.
static bool run_ended;

static void close_output_file() {
  if (!run_ended) output_file_remove();
  output_file_close(out_file_name);
}

static void dump_statistics() {
  int64_t run_time = get_run_time() - start_time;
  fprintf(stderr, _("%s: total time in assembly: %ld.%06ld\n"), myname, static_cast<long>(run_time / 1000000),
          static_cast<long>(run_time % 1000000));
  // The program's own data plus what the heap has grown by (the heap need
  // not start right after the data).
  long data_size =
      static_cast<long>(end - __data_start) + static_cast<long>(static_cast<char *>(sbrk(0)) - brk_at_start);
  fprintf(stderr, _("%s: data size %ld\n"), myname, data_size);
  subsegs_print_statistics(stderr);
  write_print_statistics(stderr);
  symbol_print_statistics(stderr);
  read_print_statistics(stderr);
}

size_t macro_expr(const char *emsg, size_t idx, string_buffer *in, int64_t *val) {
  sb_terminate(in);
  char *hold = input_line_pointer;
  input_line_pointer = in->ptr + idx;
  asm_expression ex;
  expression_and_evaluate(&ex);
  idx = static_cast<size_t>(input_line_pointer - in->ptr);
  input_line_pointer = hold;
  if (ex.op != EX_constant) anvil_bad("%s", emsg);
  *val = static_cast<int32_t>(ex.add_number);
  return idx;
}

// Refuses an output (the object, the listing, the dependency file) that is
// one of the inputs or another output, before anything is truncated.
static void check_output_is_not_input(int argc, char **argv) {
  bool stdin_read = argc <= 1;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '\0')
      stdin_read = true;
    else
      outputs_note_input(argv[i]);
  }
  const char *outputs[] = {out_file_name, listing ? listing_filename : nullptr, dependencies_file()};
  for (const char *name : outputs) {
    if (name == nullptr) continue;
    bool output;
    if (const char *same = outputs_claim(name, &output)) {
      if (output) anvil_fatal(_("output file `%s' is the same file as output file `%s'"), name, same);
      anvil_fatal(_("input file `%s' is the same as output file"), same);
    }
    struct stat out, in;
    if (stdin_read && stat(name, &out) == 0 && fstat(STDIN_FILENO, &in) == 0 && S_ISREG(in.st_mode) &&
        in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      anvil_fatal(_("standard input is the same file as output file `%s'"), name);
  }
}

void make_standard_sections() {
  need_pass_2 = 0;
  unsigned applicable = stdoutput->target->section_flag_mask;
  text_section = subseg_new(".text", 0);
  data_section = subseg_new(".data", 0);
  bss_section = subseg_new(".bss", 0);
  kodo_set_section_flags(stdoutput, text_section,
                         applicable & (SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_READONLY | SEC_CODE));
  kodo_set_section_flags(stdoutput, data_section, applicable & (SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_DATA));
  kodo_set_section_flags(stdoutput, bss_section, applicable & SEC_ALLOC);
  seg_info(bss_section)->bss = 1;
  subseg_new("*ABS*", 0);
  subseg_new("*UND*", 0);
  reg_section = subseg_new("*SMITHY `reg' section*", 0);
  expr_section = subseg_new("*SMITHY `expr' section*", 0);
  subseg_set(text_section, 0);
  md_begin();
  elf_begin();
}

void start_modules() {
  symbol_begin();
  frag_init();
  subsegs_begin();
  read_begin();
  input_scrub_begin();
  expr_begin();
}

static void define_defsyms() {
  while (defsyms) {
    defsym_entry *next = defsyms->next;
    asm_symbol *sym = symbol_new(defsyms->name, absolute_section(), defsyms->value, zero_address_frag);
    S_SET_VOLATILE(sym);
    symbol_table_insert(sym);
    free(defsyms);
    defsyms = next;
  }
}

static void write_attributes_section() {
  kodo_vma size = kodo_elf_obj_attr_size(stdoutput);
  if (!size) return;
  const elf_backend_data *bed = get_elf_backend_data(stdoutput);
  const char *name = bed->obj_attrs_section ? bed->obj_attrs_section : ".gnu.attributes";
  kodo_section *sec = subseg_new(name, 0);
  elf_sec_data(sec)->this_hdr.sh_type = bed->obj_attrs_section_type;
  kodo_set_section_flags(stdoutput, sec, SEC_READONLY | SEC_DATA);
  (void)frag_now_fix();
  char *p = frag_more(size);
  kodo_elf_set_obj_attr_contents(stdoutput, reinterpret_cast<unsigned char *>(p), size);
}

int anvil_main(int argc, char **argv) {
  outputs_open_standard_descriptors();
  start_time = get_run_time();
  brk_at_start = static_cast<char *>(sbrk(0));
  setlocale(LC_MESSAGES, "");
  bindtextdomain("smithy", LOCALEDIR);
  textdomain("smithy");

  myname = argv[0];
  xmalloc_set_program_name(myname);
  outputs_init(myname);
  char **unexpanded_argv = argv;
  expandargv(&argc, &argv);
  expanded_argv = argv;
  out_file_name = "a.out";
  hex_init();
  kodo_init();
  kodo_set_error_program_name(myname);

  parse_args(&argc, &argv);

  start_modules();

  xatexit(close_output_file);
  if (flag_print_statistics) xatexit(dump_statistics);

  macro_init(flag_macro_alternate, flag_mri, 0, macro_expr);

  check_output_is_not_input(argc, argv);
  output_file_create(out_file_name);
  anvil_check(stdoutput != nullptr);

  dwarf2_init();
  define_defsyms();
  make_standard_sections();

  if (argc <= 1) {
    read_a_source_file("");
  } else {
    for (int i = 1; i < argc; ++i) read_a_source_file(argv[i]);
  }

  cond_finish_check(-1);
  write_attributes_section();
  if (flag_execstack || flag_noexecstack) {
    kodo_section *gnustack = subseg_new(".note.GNU-stack", 0);
    kodo_set_section_flags(stdoutput, gnustack, SEC_READONLY | (flag_execstack ? SEC_CODE : 0));
  }
  dwarf2_finish();
  cfi_finish();

  bool keep = seen_at_least_1_file() && (flag_always_generate_output || !had_errors());
  subsegs_finish();
  if (keep) write_object_file();

  fflush(stderr);
  listing_print(listing_filename, unexpanded_argv);

  if (flag_fatal_warnings && had_warnings() > 0 && had_errors() == 0)
    anvil_bad(_("%d warnings, treating warnings as errors"), had_warnings());

  if ((had_errors() > 0 && !flag_always_generate_output) || !keep) output_file_remove();

  input_scrub_end();

  if (had_errors() > 0) {
    run_ended = true;
    xexit(EXIT_FAILURE);
  }
  print_dependencies();
  run_ended = true;
  xexit(EXIT_SUCCESS);
}
