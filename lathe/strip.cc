// The stripper: each input is copied by the object-copying engine into a new
// file, which then replaces the input (or is written under the -o name).
// The program is the engine with its mode word fixed to strip mode.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "lathe/copy-engine.h"
#include "lathe/lathecomm.h"
#include "quill/filenames.h"
#include "quill/getopt.h"
#include "quill/outputs.h"
#include "quill/quill.h"
#include "quill/replace.h"

#ifndef STRIP_IS_STRIP
#define STRIP_IS_STRIP 1
#endif

namespace {

enum strip_option_code {
  OPTION_FORMATS_INFO = 150,
  OPTION_KEEP_FILE_SYMBOLS,
  OPTION_ONLY_KEEP_DEBUG,
  OPTION_STRIP_UNNEEDED
};

const long_option strip_options[] = {
    {"discard-all", no_argument, nullptr, 'x'},
    {"discard-locals", no_argument, nullptr, 'X'},
    {"format", required_argument, nullptr, 'F'},
    {"help", no_argument, nullptr, 'h'},
    {"info", no_argument, nullptr, OPTION_FORMATS_INFO},
    {"input-format", required_argument, nullptr, 'I'},
    {"input-target", required_argument, nullptr, 'I'},
    {"keep-file-symbols", no_argument, nullptr, OPTION_KEEP_FILE_SYMBOLS},
    {"keep-symbol", required_argument, nullptr, 'K'},
    {"only-keep-debug", no_argument, nullptr, OPTION_ONLY_KEEP_DEBUG},
    {"output-format", required_argument, nullptr, 'O'},
    {"output-target", required_argument, nullptr, 'O'},
    {"output-file", required_argument, nullptr, 'o'},
    {"preserve-dates", no_argument, nullptr, 'p'},
    {"remove-section", required_argument, nullptr, 'R'},
    {"strip-all", no_argument, nullptr, 's'},
    {"strip-debug", no_argument, nullptr, 'S'},
    {"strip-unneeded", no_argument, nullptr, OPTION_STRIP_UNNEEDED},
    {"strip-symbol", required_argument, nullptr, 'N'},
    {"target", required_argument, nullptr, 'F'},
    {"verbose", no_argument, nullptr, 'v'},
    {"version", no_argument, nullptr, 'V'},
    {"wildcard", no_argument, nullptr, 'w'},
    {nullptr, no_argument, nullptr, 0},
};

[[noreturn]] void strip_usage(FILE *stream, int exit_status) {
  fprintf(stream, _("Usage: %s <option(s)> in-file(s)\n"), program_name);
  fprintf(stream, _(" Removes symbols and sections from files\n"));
  fprintf(stream, _(" The options are:\n"));
  fprintf(stream, _("\
  -I --input-target=<kodoname>      Assume input file is in format <kodoname>\n\
  -O --output-target=<kodoname>     Create an output file in format <kodoname>\n\
  -F --target=<kodoname>            Set both input and output format to <kodoname>\n\
  -p --preserve-dates              Copy modified/access timestamps to the output\n\
  -R --remove-section=<name>       Remove section <name> from the output\n\
  -s --strip-all                   Remove all symbol and relocation information\n\
  -g -S -d --strip-debug           Remove all debugging symbols & sections\n\
     --strip-unneeded              Remove all symbols not needed by relocations\n\
     --only-keep-debug             Strip everything but the debug information\n\
  -N --strip-symbol=<name>         Do not copy symbol <name>\n\
  -K --keep-symbol=<name>          Do not strip symbol <name>\n\
     --keep-file-symbols           Do not strip file symbol(s)\n\
  -w --wildcard                    Permit wildcard in symbol comparison\n\
  -x --discard-all                 Remove all non-global symbols\n\
  -X --discard-locals              Remove any compiler-generated symbols\n\
  -v --verbose                     List all object files modified\n\
  -V --version                     Display this program's version number\n\
  -h --help                        Display this output\n\
     --info                        List object formats & architectures supported\n\
  -o <file>                        Place stripped output into <file>\n\
"));
  list_supported_targets(program_name, stream);
  if (exit_status == 0) fprintf(stream, _("Report bugs to %s\n"), LATHE_BUG_ADDRESS);
  xexit(exit_status);
}

}  // namespace

int strip_main(int argc, char **argv) {
  const char *input_target = nullptr;
  const char *output_target = nullptr;
  const char *output_file = nullptr;
  bool show_version = false;
  bool formats_info = false;

  int c;
  while ((c = getopt_long(argc, argv, "I:O:F:K:N:R:o:sSpdgxXHhVvw", strip_options, nullptr)) != -1) {
    switch (c) {
      case 'I': input_target = optarg; break;
      case 'O': output_target = optarg; break;
      case 'F': input_target = output_target = optarg; break;
      case 'R':
        find_section_list(optarg, true)->remove = 1;
        sections_removed = 1;
        break;
      case 's': strip_symbols = STRIP_ALL; break;
      case 'S':
      case 'g':
      case 'd': strip_symbols = STRIP_DEBUG; break;
      case OPTION_STRIP_UNNEEDED: strip_symbols = STRIP_UNNEEDED; break;
      case 'K': add_specific_symbol(optarg, keep_specific_htab); break;
      case 'N': add_specific_symbol(optarg, strip_specific_htab); break;
      case 'o': output_file = optarg; break;
      case 'p': preserve_dates = 1; break;
      case 'x': discard_locals = LOCALS_ALL; break;
      case 'X': discard_locals = LOCALS_START_L; break;
      case 'v': verbose = 1; break;
      case 'V': show_version = true; break;
      case OPTION_FORMATS_INFO: formats_info = true; break;
      case OPTION_ONLY_KEEP_DEBUG: strip_symbols = STRIP_NONDEBUG; break;
      case OPTION_KEEP_FILE_SYMBOLS: keep_file_symbols = 1; break;
      case 'w': wildcard = 1; break;
      case 'H':
      case 'h': strip_usage(stdout, 0);
      default: strip_usage(stderr, 1);
    }
  }

  if (formats_info) xexit(display_info());
  if (show_version) print_version("strip");

  // Naming symbols to keep, or nothing at all, strips everything else.
  if (strip_symbols == STRIP_UNDEF && discard_locals == LOCALS_UNDEF && htab_elements(strip_specific_htab) == 0)
    strip_symbols = STRIP_ALL;
  if (output_target == nullptr) output_target = input_target;

  int i = optind;
  if (i == argc || (output_file != nullptr && i + 1 < argc)) strip_usage(stderr, 1);
  // An option file is read by the run: no output may be one.
  if (output_file != nullptr)
    if (const char *same = outputs_input_named(output_file))
      fatal(_("input file `%s' is the same as output file"), same);

  for (; i < argc; i++) {
    int hold_status = status;
    struct stat statbuf;
    if (get_file_size(argv[i]) < 1) {
      status = 1;
      continue;
    }

    char *tmpname;
    // An output that is the input itself is replaced like the input.  The
    // input is then held from the read to its replacement: another run's
    // update of it waits, and only the file read is replaced.
    replaced_file input;
    if (output_file == nullptr || outputs_same_file(argv[i], output_file)) {
      if (!replaced_open(argv[i], &input)) {
        kodo_set_error(kodo_error_system_call);
        kodo_nonfatal_message(argv[i], nullptr, nullptr, nullptr);
        status = 1;
        continue;
      }
      tmpname = make_tempname(argv[i]);
      if (tmpname == nullptr) {
        replaced_close(&input);
        kodo_set_error(kodo_error_system_call);
        kodo_nonfatal_message(argv[i], nullptr, nullptr, _("could not create temporary file to hold stripped copy"));
        status = 1;
        continue;
      }
      statbuf = input.status;
    } else {
      tmpname = (char *)output_file;
      if (preserve_dates) stat(argv[i], &statbuf);
    }

    status = 0;
    output_shown_as = output_file != nullptr ? output_file : argv[i];
    copy_file(argv[i], tmpname, input_target, output_target, nullptr, &input);
    status = finish_copy(tmpname != output_file ? tmpname : nullptr, output_file != nullptr ? output_file : argv[i],
                         &statbuf, &input);
    if (status == 0) status = hold_status;
    replaced_close(&input);
    if (tmpname != output_file) free(tmpname);
  }
  return status;
}

int main(int argc, char **argv) {
  lathe_start(&argc, &argv);

  is_strip = STRIP_IS_STRIP;
  if (is_strip < 0) {
    size_t len = strlen(program_name);
    is_strip = len > 4 && filename_cmp(program_name + len - 5, "strip") == 0;
  }
  create_symbol_htabs();

  int result = is_strip ? strip_main(argc, argv) : copy_main(argc, argv);
  xexit(result);
}
