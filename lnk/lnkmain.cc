/* The linker's entry point: settings, emulation choice, the script, the
   link and the decision whether the output is kept.  */
#include <fcntl.h>
#include <libintl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "config.h"
#include "kodo/kodo.h"
#include "lnk/lnk.h"
#include "lnk/lnkcref.h"
#include "lnk/lnkemul.h"
#include "lnk/lnkfile.h"
#include "lnk/lnkgram.h"
#include "lnk/lnklang.h"
#include "lnk/lnklex.h"
#include "lnk/lnkmisc.h"
#include "quill/getruntime.h"
#include "quill/outputs.h"
#include "quill/quill.h"
#include "quill/xatexit.h"

lnk_config config;
lnk_command_line command_line;
kodo_link_info link_info;

const char *program_name;
const char *output_filename = "a.out";
const char *default_target;
bool demangling;
bool trace_files;
bool trace_file_tries;
bool version_printed;
bool force_make_executable;
int overflow_cutoff_limit = 10;
const char *lnk_sysroot = "";
char *lnk_canon_sysroot;
int lnk_canon_sysroot_len = -1;
unsigned int g_switch_value = 8;
bool add_DT_NEEDED_for_dynamic = true;
bool add_DT_NEEDED_for_regular;
bool whole_archive;
int sort_section;
FILE *saved_script_handle;
FILE *previous_script_handle;
int parser_input;
const char *lex_string;
bool parsing_defsym;

namespace {

const char separator[] = "\n==================================================\n";

void *data_start;

/* The emulation named by LNKEMULATION and the -m options; the last wins.  */
const char *get_emulation(int argc, char **argv) {
  const char *emulation = getenv("LNKEMULATION");
  if (emulation == nullptr) emulation = "elf32ppc";
  static const char *const left_alone[] = {
      "-mips1", "-mips2", "-mips3", "-mips4", "-mips5", "-mips32", "-mips32r2", "-mips64", "-mips64r2", "-m486",
  };
  for (int i = 1; i < argc; i++) {
    if (strncmp(argv[i], "-m", 2) != 0) continue;
    if (argv[i][2] == '\0') {
      if (i + 1 < argc) {
        emulation = argv[i + 1];
        i++;
      } else
        einfo(_("%P%F: missing argument to -m\n"));
      continue;
    }
    bool skip = false;
    for (const char *name : left_alone)
      if (strcmp(argv[i], name) == 0) skip = true;
    if (!skip) emulation = &argv[i][2];
  }
  return emulation;
}

const char *get_sysroot(int argc, char **argv) {
  for (int i = 1; i < argc; i++)
    if (strncmp(argv[i], "--sysroot=", 10) == 0) return argv[i] + 10;
  const char *path = get_relative_sysroot(BINDIR);
  if (path != nullptr) return path;
  path = get_relative_sysroot(TOOLBINDIR);
  if (path != nullptr) return path;
  return "";
}

void set_defaults() {
  config.magic_demand_paged = true;
  config.make_executable = true;
  config.build_constructors = true;
  config.text_read_only = true;
  config.rpath_separator = ':';
  config.split_by_reloc = ~uint32_t(0);
  config.split_by_file = ~uint64_t(0);

  command_line.relax = -1;
  command_line.warn_mismatch = true;
  command_line.warn_search_mismatch = true;
  command_line.check_section_addresses = -1;

  link_info.allow_undefined_version = 1;
  link_info.keep_memory = 1;
  link_info.combreloc = 1;
  link_info.strip_discarded = 1;
  link_info.emit_sysv_hash = 1;
  link_info.callbacks = &link_callbacks;
  link_info.input_files_tail = nullptr;
  link_info.init_function = "_init";
  link_info.fini_function = "_fini";
  link_info.relax_pass = 1;
  link_info.auto_import = -1;
  link_info.spare_dynamic_tags = 5;
  link_info.path_separator = ':';
}

void check_settings() {
  if (link_info.relocatable) {
    if (command_line.check_section_addresses < 0) command_line.check_section_addresses = 0;
    if (link_info.shared) einfo(_("%P%F: -r and -shared may not be used together\n"));
  }

  if (command_line.symbolic == symbolic && link_info.shared) {
    link_info.symbolic = 1;
    link_info.dynamic_list = nullptr;
    command_line.dynamic_list = dynamic_list_unset;
  } else if (command_line.symbolic == symbolic_functions && link_info.shared)
    command_line.dynamic_list = dynamic_list_data;

  if (command_line.dynamic_list == dynamic_list_data) {
    link_info.dynamic_data = 1;
    link_info.has_dynamic_list = 1;
  } else if (command_line.dynamic_list == dynamic_list)
    link_info.has_dynamic_list = 1;

  if (!link_info.shared) {
    if (command_line.filter_shlib != nullptr) einfo(_("%P%F: -F may not be used without -shared\n"));
    if (command_line.auxiliary_filters != nullptr) einfo(_("%P%F: -f may not be used without -shared\n"));
  }

  link_info.executable = !(link_info.shared && !link_info.pie);

  if (link_info.relocatable && link_info.strip == strip_all) {
    link_info.strip = strip_debugger;
    if (link_info.discard == discard_sec_merge) link_info.discard = discard_all;
  }
}

void read_script() {
  if (saved_script_handle != nullptr) return;
  if (command_line.default_script != nullptr) {
    lnkfile_open_command_file(command_line.default_script);
    parser_input = input_script;
    yyparse();
  }
  if (saved_script_handle == nullptr) {
    int isfile;
    const char *s = lnkemul_get_script(&isfile);
    if (isfile)
      lnkfile_open_default_command_file(s);
    else {
      lex_string = s;
      lex_redirect(s);
    }
    parser_input = input_script;
    yyparse();
    lex_string = nullptr;
  }
}

void print_script() {
  if (saved_script_handle != nullptr)
    info_msg(_("using external linker script:"));
  else
    info_msg(_("using internal linker script:"));
  info_msg("%s", separator);
  if (saved_script_handle != nullptr) {
    static char buf[8192];
    rewind(saved_script_handle);
    size_t n;
    while ((n = fread(buf, 1, sizeof buf - 1, saved_script_handle)) > 0) {
      buf[n] = '\0';
      info_msg("%s", buf);
    }
    rewind(saved_script_handle);
  } else {
    int isfile;
    info_msg("%s", lnkemul_get_script(&isfile));
  }
  info_msg("%s", separator);
}

void open_map_file() {
  if (config.map_filename == nullptr) return;
  if (strcmp(config.map_filename, "-") == 0)
    config.map_file = stdout;
  else {
    /* The output is claimed too, so that a map named like it is refused
       before either is written.  The map is written beside the file its
       name leads to, which stays as it is while inputs that scripts name
       are met.  */
    claim_output_file(config.map_filename);
    claim_link_output(output_filename);
    config.map_file = outputs_fopen(config.map_filename);
    if (config.map_file == nullptr) {
      int error = errno;
      outputs_abandon();
      errno = error;
      kodo_set_error(kodo_error_system_call);
      einfo(_("%P%F: cannot open map file %s: %E\n"), config.map_filename);
    }
  }
}

/* Ends the map file and standard output, which may carry the map or the
   cross references: a failed write is fatal, and the map is kept only when
   it is complete.  */
void close_map_file() {
  int error = outputs_flush_stdout();
  const char *name = _("standard output");
  bool written = true;
  if (error == 0 && config.map_file != nullptr && config.map_file != stdout) {
    name = config.map_filename;
    error = outputs_close_stream(config.map_file);
    config.map_file = nullptr;
    if (error == 0) {
      error = outputs_commit(name);
      written = false;
    }
  }
  if (error != 0) {
    errno = error;
    kodo_set_error(kodo_error_system_call);
    if (written) einfo(_("%P%F: cannot write %s: %E\n"), name);
    einfo(_("%P%F: cannot rename %s into place: %E\n"), name);
  }
}

bool ends_in_exe_or_dll(const char *name) {
  size_t len = strlen(name);
  if (len < 4) return false;
  return strcasecmp(name + len - 4, ".exe") == 0 || strcasecmp(name + len - 4, ".dll") == 0;
}

/* The --force-exe-suffix copy DST_NAME of the output, read from SOURCE,
   the descriptor of the file written (-1 with errno set when it could not
   be opened).  */
bool copy_failed;

void copy_to_exe(char *dst_name, int source) {
  if (dst_name == nullptr) return;
  FILE *src = source >= 0 ? fdopen(source, "rb") : nullptr;
  if (src == nullptr && source >= 0) close(source);
  FILE *dst = outputs_fopen(dst_name);
  if (src == nullptr) einfo(_("%X%P: unable to open for source of copy `%s'\n"), output_filename);
  if (dst == nullptr) einfo(_("%X%P: unable to open for destination of copy `%s'\n"), dst_name);
  if (src != nullptr && dst != nullptr) {
    /* The copy of a program is a program too: it gets the mode the
       output was given, no wider than the access the copy was opened
       with (the umask's, or an earlier file's), execute where read.  */
    struct stat program, copy;
    if (fstat(fileno(src), &program) == 0 && fstat(fileno(dst), &copy) == 0 && S_ISREG(copy.st_mode))
      fchmod(fileno(dst), program.st_mode & (copy.st_mode | (copy.st_mode & 0444) >> 2) & 0777);
    char buf[4096];
    size_t l;
    bool failed = false;
    while ((l = fread(buf, 1, sizeof buf, src)) > 0)
      if (fwrite(buf, 1, l, dst) < l) {
        einfo(_("%P: Error writing file `%s'\n"), dst_name);
        failed = true;
        break;
      }
    /* A copy cut short is no copy: it is not put in place, and the run
       fails.  */
    if (failed)
      outputs_close_stream(dst);
    else if (outputs_fclose(dst, dst_name) != 0) {
      einfo(_("%P: Error closing file `%s'\n"), dst_name);
      failed = true;
    }
    copy_failed = failed;
    dst = nullptr;
  }
  if (src != nullptr) fclose(src);
  if (dst != nullptr) fclose(dst);
  free(dst_name);
}

void print_stats(int64_t start_time) {
  int64_t run_time = get_run_time() - start_time;
  char *lim = static_cast<char *>(sbrk(0));
  fprintf(stderr, _("%s: total time in link: %ld.%06ld\n"), program_name, static_cast<long>(run_time / 1000000),
          static_cast<long>(run_time % 1000000));
  fprintf(stderr, _("%s: data size %ld\n"), program_name, static_cast<long>(lim - static_cast<char *>(data_start)));
}

}  // namespace

char *exe_copy_name(const char *name) {
  if (!command_line.force_exe_suffix || link_info.relocatable || ends_in_exe_or_dll(name)) return nullptr;
  return concat(name, ".exe", nullptr);
}

void remove_output() {
  if (output_filename == nullptr) return;
  if (link_info.output_file != nullptr) kodo_cache_close(link_info.output_file);
  /* What this link created and has not finished goes; a name an OUTPUT
     statement gave after the output was opened is no file of this link.  */
  outputs_remove_unkept();
}

char *get_relative_sysroot(const char *) { return nullptr; }

int lnk_main(int argc, char **argv) {
  outputs_open_standard_descriptors();
  int64_t start_time = get_run_time();
  data_start = sbrk(0);

  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  bindtextdomain("lnk", LOCALEDIR);
  textdomain("lnk");

  program_name = argv[0];
  xmalloc_set_program_name(program_name);
  expandargv(&argc, &argv);
  kodo_init();
  /* The library keeps an input's stream open while the descriptor limit
     leaves room, so that no pass of the link opens it again.  */
  kodo_cache_raise_descriptor_limit();
  kodo_set_error_program_name(program_name);
  outputs_init(program_name);
  xatexit(remove_output);

  lnk_sysroot = get_sysroot(argc, argv);
  if (*lnk_sysroot != '\0') einfo("%P%F: this linker was not configured to use sysroots\n");
  lnk_canon_sysroot_len = lnk_canon_sysroot != nullptr ? static_cast<int>(strlen(lnk_canon_sysroot)) : -1;

  if (!kodo_set_default_target(TARGET_TRIPLET)) {
    einfo(_("%X%P: can't set KODO default target to `%s': %E\n"), TARGET_TRIPLET);
    xexit(1);
  }

  set_defaults();
  demangling = getenv("TALLY_NO_DEMANGLE") == nullptr;
  lnkfile_add_arch("");

  const char *emulation = get_emulation(argc, argv);
  lnkemul_choose_mode(emulation);
  default_target = lnkemul_choose_target(argc, argv);
  config.maxpagesize = kodo_emul_get_maxpagesize(default_target);
  config.commonpagesize = kodo_emul_get_commonpagesize(default_target);

  lang_init();
  lnkemul_before_parse();
  lang_has_input_file = false;
  parse_args(static_cast<unsigned int>(argc), argv);

  if (config.hash_table_size != 0) kodo_hash_set_default_size(config.hash_table_size);
  lnkemul_set_symbols();

  check_settings();

  read_script();

  if (trace_file_tries) print_script();

  lang_final();

  if (!lang_has_input_file) {
    if (version_printed) xexit(0);
    einfo(_("%P%F: no input files\n"));
  }

  if (trace_files) info_msg(_("%P: mode %s\n"), emulation);

  lnkemul_after_parse();

  open_map_file();

  lang_process();

  if (link_info.relocatable)
    link_info.output_file->flags &= ~EXEC_P;
  else
    link_info.output_file->flags |= EXEC_P;

  lnkwrite();

  if (config.map_file != nullptr) lang_map();
  if (command_line.cref) output_cref(config.map_file != nullptr ? config.map_file : stdout);
  if (nocrossref_list != nullptr) check_nocrossrefs();

  lang_finish();

  close_map_file();

  if (!config.make_executable && !force_make_executable) {
    if (trace_files) einfo(_("%P: link errors found, deleting executable `%s'\n"), output_filename);
    xexit(1);
  }

  /* A failed close may have released the handle: from here on neither the
     message nor the exit hook touches it, and the unkept output goes by
     name.  */
  kodo_file *output = link_info.output_file;
  const char *written = output->filename;
  link_info.output_file = nullptr;
  if (!kodo_close(output)) einfo(_("%F%s: final close failed: %E\n"), written);
  /* The copy is read from the file written, opened before it is put in
     place: nothing else that comes under the output's name is read.  */
  char *copy_name = exe_copy_name(output_filename);
  int copy_source = copy_name != nullptr ? outputs_open(outputs_written_at(written), O_RDONLY) : -1;
  if (int error = outputs_commit(written)) {
    errno = error;
    kodo_set_error(kodo_error_system_call);
    einfo(_("%P%F: cannot rename %s into place: %E\n"), written);
  }

  copy_to_exe(copy_name, copy_source);

  if (config.stats) print_stats(start_time);

  output_filename = nullptr;
  xexit(copy_failed ? 1 : 0);
}
