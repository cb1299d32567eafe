// The engine's copier mode: one input file copied to one output file (or
// back over the input), optionally converting the format and transforming
// sections, symbols, addresses and contents.  Its options fill the engine's
// settings; the engine carries out the steps.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "kodo/simple.h"
#include "lathe/copy-engine.h"
#include "lathe/lathecomm.h"
#include "quill/getopt.h"
#include "quill/outputs.h"
#include "quill/quill.h"
#include "quill/replace.h"
#include "quill/safe-ctype.h"

namespace {

enum copy_option_code {
  OPTION_ADD_GNU_DEBUGLINK = 150,
  OPTION_ADD_SECTION,
  OPTION_CHANGE_ADDRESSES,
  OPTION_CHANGE_LEADING_CHAR,
  OPTION_CHANGE_SECTION_ADDRESS,
  OPTION_CHANGE_SECTION_LMA,
  OPTION_CHANGE_SECTION_VMA,
  OPTION_CHANGE_START,
  OPTION_CHANGE_WARNINGS,
  OPTION_DEBUGGING,
  OPTION_EXTRACT_SYMBOL,
  OPTION_FORMATS_INFO,
  OPTION_GAP_FILL,
  OPTION_GLOBALIZE_SYMBOL,
  OPTION_GLOBALIZE_SYMBOLS,
  OPTION_IMPURE,
  OPTION_KEEP_FILE_SYMBOLS,
  OPTION_KEEPGLOBAL_SYMBOLS,
  OPTION_KEEP_SYMBOLS,
  OPTION_LOCALIZE_HIDDEN,
  OPTION_LOCALIZE_SYMBOLS,
  OPTION_LONG_SECTION_NAMES,
  OPTION_NO_CHANGE_WARNINGS,
  OPTION_ONLY_KEEP_DEBUG,
  OPTION_PAD_TO,
  OPTION_PREFIX_SYMBOLS,
  OPTION_PREFIX_SECTIONS,
  OPTION_PREFIX_ALLOC_SECTIONS,
  OPTION_PURE,
  OPTION_READONLY_TEXT,
  OPTION_REDEFINE_SYM,
  OPTION_REDEFINE_SYMS,
  OPTION_REMOVE_LEADING_CHAR,
  OPTION_RENAME_SECTION,
  OPTION_REVERSE_BYTES,
  OPTION_SET_SECTION_FLAGS,
  OPTION_SET_START,
  OPTION_SREC_LEN,
  OPTION_SREC_FORCES3,
  OPTION_STRIP_UNNEEDED,
  OPTION_STRIP_UNNEEDED_SYMBOL,
  OPTION_STRIP_UNNEEDED_SYMBOLS,
  OPTION_STRIP_SYMBOLS,
  OPTION_WEAKEN,
  OPTION_WEAKEN_SYMBOLS,
  OPTION_WRITABLE_TEXT,
  OPTION_ALT_MACH_CODE,
  OPTION_FILE_ALIGNMENT,
  OPTION_HEAP,
  OPTION_IMAGE_BASE,
  OPTION_SECTION_ALIGNMENT,
  OPTION_STACK,
  OPTION_SUBSYSTEM
};

const long_option copy_options[] = {
    {"add-gnu-debuglink", required_argument, nullptr, OPTION_ADD_GNU_DEBUGLINK},
    {"add-section", required_argument, nullptr, OPTION_ADD_SECTION},
    {"adjust-start", required_argument, nullptr, OPTION_CHANGE_START},
    {"adjust-vma", required_argument, nullptr, OPTION_CHANGE_ADDRESSES},
    {"adjust-section-vma", required_argument, nullptr, OPTION_CHANGE_SECTION_ADDRESS},
    {"adjust-warnings", no_argument, nullptr, OPTION_CHANGE_WARNINGS},
    {"alt-machine-code", required_argument, nullptr, OPTION_ALT_MACH_CODE},
    {"binary-architecture", required_argument, nullptr, 'B'},
    {"byte", required_argument, nullptr, 'b'},
    {"change-addresses", required_argument, nullptr, OPTION_CHANGE_ADDRESSES},
    {"change-leading-char", no_argument, nullptr, OPTION_CHANGE_LEADING_CHAR},
    {"change-section-address", required_argument, nullptr, OPTION_CHANGE_SECTION_ADDRESS},
    {"change-section-lma", required_argument, nullptr, OPTION_CHANGE_SECTION_LMA},
    {"change-section-vma", required_argument, nullptr, OPTION_CHANGE_SECTION_VMA},
    {"change-start", required_argument, nullptr, OPTION_CHANGE_START},
    {"change-warnings", no_argument, nullptr, OPTION_CHANGE_WARNINGS},
    {"debugging", no_argument, nullptr, OPTION_DEBUGGING},
    {"discard-all", no_argument, nullptr, 'x'},
    {"discard-locals", no_argument, nullptr, 'X'},
    {"extract-symbol", no_argument, nullptr, OPTION_EXTRACT_SYMBOL},
    {"format", required_argument, nullptr, 'F'},
    {"gap-fill", required_argument, nullptr, OPTION_GAP_FILL},
    {"globalize-symbol", required_argument, nullptr, OPTION_GLOBALIZE_SYMBOL},
    {"globalize-symbols", required_argument, nullptr, OPTION_GLOBALIZE_SYMBOLS},
    {"help", no_argument, nullptr, 'h'},
    {"impure", no_argument, nullptr, OPTION_IMPURE},
    {"info", no_argument, nullptr, OPTION_FORMATS_INFO},
    {"input-format", required_argument, nullptr, 'I'},
    {"input-target", required_argument, nullptr, 'I'},
    {"interleave", required_argument, nullptr, 'i'},
    {"keep-file-symbols", no_argument, nullptr, OPTION_KEEP_FILE_SYMBOLS},
    {"keep-global-symbol", required_argument, nullptr, 'G'},
    {"keep-global-symbols", required_argument, nullptr, OPTION_KEEPGLOBAL_SYMBOLS},
    {"keep-symbol", required_argument, nullptr, 'K'},
    {"keep-symbols", required_argument, nullptr, OPTION_KEEP_SYMBOLS},
    {"localize-hidden", no_argument, nullptr, OPTION_LOCALIZE_HIDDEN},
    {"localize-symbol", required_argument, nullptr, 'L'},
    {"localize-symbols", required_argument, nullptr, OPTION_LOCALIZE_SYMBOLS},
    {"long-section-names", required_argument, nullptr, OPTION_LONG_SECTION_NAMES},
    {"no-adjust-warnings", no_argument, nullptr, OPTION_NO_CHANGE_WARNINGS},
    {"no-change-warnings", no_argument, nullptr, OPTION_NO_CHANGE_WARNINGS},
    {"only-keep-debug", no_argument, nullptr, OPTION_ONLY_KEEP_DEBUG},
    {"only-section", required_argument, nullptr, 'j'},
    {"output-format", required_argument, nullptr, 'O'},
    {"output-target", required_argument, nullptr, 'O'},
    {"pad-to", required_argument, nullptr, OPTION_PAD_TO},
    {"prefix-symbols", required_argument, nullptr, OPTION_PREFIX_SYMBOLS},
    {"prefix-sections", required_argument, nullptr, OPTION_PREFIX_SECTIONS},
    {"prefix-alloc-sections", required_argument, nullptr, OPTION_PREFIX_ALLOC_SECTIONS},
    {"preserve-dates", no_argument, nullptr, 'p'},
    {"pure", no_argument, nullptr, OPTION_PURE},
    {"readonly-text", no_argument, nullptr, OPTION_READONLY_TEXT},
    {"redefine-sym", required_argument, nullptr, OPTION_REDEFINE_SYM},
    {"redefine-syms", required_argument, nullptr, OPTION_REDEFINE_SYMS},
    {"remove-leading-char", no_argument, nullptr, OPTION_REMOVE_LEADING_CHAR},
    {"remove-section", required_argument, nullptr, 'R'},
    {"rename-section", required_argument, nullptr, OPTION_RENAME_SECTION},
    {"reverse-bytes", required_argument, nullptr, OPTION_REVERSE_BYTES},
    {"set-section-flags", required_argument, nullptr, OPTION_SET_SECTION_FLAGS},
    {"set-start", required_argument, nullptr, OPTION_SET_START},
    {"srec-len", required_argument, nullptr, OPTION_SREC_LEN},
    {"srec-forceS3", no_argument, nullptr, OPTION_SREC_FORCES3},
    {"strip-all", no_argument, nullptr, 'S'},
    {"strip-debug", no_argument, nullptr, 'g'},
    {"strip-unneeded", no_argument, nullptr, OPTION_STRIP_UNNEEDED},
    {"strip-unneeded-symbol", required_argument, nullptr, OPTION_STRIP_UNNEEDED_SYMBOL},
    {"strip-unneeded-symbols", required_argument, nullptr, OPTION_STRIP_UNNEEDED_SYMBOLS},
    {"strip-symbol", required_argument, nullptr, 'N'},
    {"strip-symbols", required_argument, nullptr, OPTION_STRIP_SYMBOLS},
    {"target", required_argument, nullptr, 'F'},
    {"verbose", no_argument, nullptr, 'v'},
    {"version", no_argument, nullptr, 'V'},
    {"weaken", no_argument, nullptr, OPTION_WEAKEN},
    {"weaken-symbol", required_argument, nullptr, 'W'},
    {"weaken-symbols", required_argument, nullptr, OPTION_WEAKEN_SYMBOLS},
    {"wildcard", no_argument, nullptr, 'w'},
    {"writable-text", no_argument, nullptr, OPTION_WRITABLE_TEXT},
    {"file-alignment", required_argument, nullptr, OPTION_FILE_ALIGNMENT},
    {"heap", required_argument, nullptr, OPTION_HEAP},
    {"image-base", required_argument, nullptr, OPTION_IMAGE_BASE},
    {"section-alignment", required_argument, nullptr, OPTION_SECTION_ALIGNMENT},
    {"stack", required_argument, nullptr, OPTION_STACK},
    {"subsystem", required_argument, nullptr, OPTION_SUBSYSTEM},
    {nullptr, no_argument, nullptr, 0},
};

// PE image settings: read and checked, used by no configured format.
int64_t pe_file_alignment = -1;
int64_t pe_heap_reserve = -1;
int64_t pe_heap_commit = -1;
int64_t pe_image_base = -1;
int64_t pe_section_alignment = -1;
int64_t pe_stack_reserve = -1;
int64_t pe_stack_commit = -1;
int pe_subsystem = -1;
int pe_major_subsystem_version = -1;
int pe_minor_subsystem_version = -1;

bool change_warn = true;

[[noreturn]] void copy_usage(FILE *stream, int exit_status) {
  fprintf(stream, _("Usage: %s [option(s)] in-file [out-file]\n"), program_name);
  fprintf(stream, _(" Copies a binary file, possibly transforming it in the process\n"));
  fprintf(stream, _(" The options are:\n"));
  fprintf(stream, _("\
  -I --input-target <kodoname>     Assume input file is in format <kodoname>\n\
  -O --output-target <kodoname>    Create an output file in format <kodoname>\n\
  -B --binary-architecture <arch>  Set output arch, when input is arch-less\n\
  -F --target <kodoname>           Set both input and output format to <kodoname>\n\
     --debugging                   Convert debugging information, if possible\n\
  -p --preserve-dates              Copy modified/access timestamps to the output\n\
  -j --only-section <name>         Only copy section <name> into the output\n\
     --add-gnu-debuglink=<file>    Add section .gnu_debuglink linking to <file>\n\
  -R --remove-section <name>       Remove section <name> from the output\n\
  -S --strip-all                   Remove all symbol and relocation information\n\
  -g --strip-debug                 Remove all debugging symbols & sections\n\
     --strip-unneeded              Remove all symbols not needed by relocations\n\
  -N --strip-symbol <name>         Do not copy symbol <name>\n\
     --strip-unneeded-symbol <name>\n\
                                   Do not copy symbol <name> unless needed by\n\
                                     relocations\n\
     --only-keep-debug             Strip everything but the debug information\n\
     --extract-symbol              Remove section contents but keep symbols\n\
  -K --keep-symbol <name>          Do not strip symbol <name>\n\
     --keep-file-symbols           Do not strip file symbol(s)\n\
     --localize-hidden             Turn all ELF hidden symbols into locals\n\
  -L --localize-symbol <name>      Force symbol <name> to be marked as a local\n\
     --globalize-symbol <name>     Force symbol <name> to be marked as a global\n\
  -G --keep-global-symbol <name>   Localize all symbols except <name>\n\
  -W --weaken-symbol <name>        Force symbol <name> to be marked as a weak\n\
     --weaken                      Force all global symbols to be marked as weak\n\
  -w --wildcard                    Permit wildcard in symbol comparison\n\
  -x --discard-all                 Remove all non-global symbols\n\
  -X --discard-locals              Remove any compiler-generated symbols\n\
  -i --interleave <number>         Only copy one out of every <number> bytes\n\
  -b --byte <num>                  Select byte <num> in every interleaved block\n\
     --gap-fill <val>              Fill gaps between sections with <val>\n\
     --pad-to <addr>               Pad the last section up to address <addr>\n\
     --set-start <addr>            Set the start address to <addr>\n\
    {--change-start|--adjust-start} <incr>\n\
                                   Add <incr> to the start address\n\
    {--change-addresses|--adjust-vma} <incr>\n\
                                   Add <incr> to LMA, VMA and start addresses\n\
    {--change-section-address|--adjust-section-vma} <name>{=|+|-}<val>\n\
                                   Change LMA and VMA of section <name> by <val>\n\
     --change-section-lma <name>{=|+|-}<val>\n\
                                   Change the LMA of section <name> by <val>\n\
     --change-section-vma <name>{=|+|-}<val>\n\
                                   Change the VMA of section <name> by <val>\n\
    {--[no-]change-warnings|--[no-]adjust-warnings}\n\
                                   Warn if a named section does not exist\n\
     --set-section-flags <name>=<flags>\n\
                                   Set section <name>'s properties to <flags>\n\
     --add-section <name>=<file>   Add section <name> found in <file> to output\n\
     --rename-section <old>=<new>[,<flags>] Rename section <old> to <new>\n\
     --long-section-names {enable|disable|keep}\n\
                                   Handle long section names in Coff objects.\n\
     --change-leading-char         Force output format's leading character style\n\
     --remove-leading-char         Remove leading character from global symbols\n\
     --reverse-bytes=<num>         Reverse <num> bytes at a time, in output sections with content\n\
     --redefine-sym <old>=<new>    Redefine symbol name <old> to <new>\n\
     --redefine-syms <file>        --redefine-sym for all symbol pairs \n\
                                     listed in <file>\n\
     --srec-len <number>           Restrict the length of generated Srecords\n\
     --srec-forceS3                Restrict the type of generated Srecords to S3\n\
     --strip-symbols <file>        -N for all symbols listed in <file>\n\
     --strip-unneeded-symbols <file>\n\
                                   --strip-unneeded-symbol for all symbols listed\n\
                                     in <file>\n\
     --keep-symbols <file>         -K for all symbols listed in <file>\n\
     --localize-symbols <file>     -L for all symbols listed in <file>\n\
     --globalize-symbols <file>    --globalize-symbol for all in <file>\n\
     --keep-global-symbols <file>  -G for all symbols listed in <file>\n\
     --weaken-symbols <file>       -W for all symbols listed in <file>\n\
     --alt-machine-code <index>    Use the target's <index>'th alternative machine\n\
     --writable-text               Mark the output text as writable\n\
     --readonly-text               Make the output text write protected\n\
     --pure                        Mark the output file as demand paged\n\
     --impure                      Mark the output file as impure\n\
     --prefix-symbols <prefix>     Add <prefix> to start of every symbol name\n\
     --prefix-sections <prefix>    Add <prefix> to start of every section name\n\
     --prefix-alloc-sections <prefix>\n\
                                   Add <prefix> to start of every allocatable\n\
                                     section name\n\
     --file-alignment <num>        Set PE file alignment to <num>\n\
     --heap <reserve>[,<commit>]   Set PE reserve/commit heap to <reserve>/\n\
                                   <commit>\n\
     --image-base <address>        Set PE image base to <address>\n\
     --section-alignment <num>     Set PE section alignment to <num>\n\
     --stack <reserve>[,<commit>]  Set PE reserve/commit stack to <reserve>/\n\
                                   <commit>\n\
     --subsystem <name>[:<version>]\n\
                                   Set PE subsystem to <name> [& <version>]\n\
  -v --verbose                     List all object files modified\n\
  @<file>                          Read options from <file>\n\
  -V --version                     Display this program's version number\n\
  -h --help                        Display this output\n\
     --info                        List object formats & architectures supported\n\
"));
  list_supported_targets(program_name, stream);
  if (exit_status == 0) fprintf(stream, _("Report bugs to %s\n"), LATHE_BUG_ADDRESS);
  xexit(exit_status);
}

char *xstrndup(const char *s, size_t n) {
  size_t len = strnlen(s, n);
  char *r = (char *)xmalloc(len + 1);
  memcpy(r, s, len);
  r[len] = '\0';
  return r;
}

struct flag_word {
  const char *name;
  unsigned int flag;
};

const flag_word section_flag_words[] = {
    {"alloc", SEC_ALLOC},       {"load", SEC_LOAD},
    {"noload", SEC_NEVER_LOAD}, {"readonly", SEC_READONLY},
    {"debug", SEC_DEBUGGING},   {"code", SEC_CODE},
    {"data", SEC_DATA},         {"rom", SEC_ROM},
    {"share", SEC_SHARED},      {"contents", SEC_HAS_CONTENTS},
};

unsigned int parse_flags(const char *s) {
  unsigned int ret = SEC_NO_FLAGS;
  while (*s != '\0') {
    const char *snext = strchr(s, ',');
    size_t len = snext != nullptr ? (size_t)(snext - s) : strlen(s);
    bool found = false;
    for (const flag_word &w : section_flag_words)
      if (strncasecmp(w.name, s, len) == 0) {
        ret |= w.flag;
        found = true;
        break;
      }
    if (!found) {
      std::string word(s, len);
      non_fatal(_("unrecognized section flag `%s'"), word.c_str());
      fatal(_("supported flags: %s"), "alloc, load, noload, readonly, debug, code, data, rom, share, contents");
    }
    s = snext != nullptr ? snext + 1 : s + len;
  }
  return ret;
}

// Reads a whole file of names or pairs; fatal when it cannot be read.
std::string read_whole_file(const char *filename, int64_t size) {
  FILE *f = fopen(filename, "r");
  if (f == nullptr) fatal(_("cannot open '%s': %s"), filename, xstrerror(errno));
  if (size < 0) size = 0;
  std::string buf((size_t)size, '\0');
  if (fread(&buf[0], 1, (size_t)size, f) == 0 || ferror(f)) fatal(_("%s: fread failed"), filename);
  fclose(f);
  return buf;
}

void add_specific_symbols(const char *filename, htab_t table) {
  int64_t size = get_file_size(filename);
  if (size == 0) {
    status = 1;
    return;
  }
  // The names stay in use by the table: the buffer lives to the end.
  static std::vector<std::string *> *buffers = new std::vector<std::string *>;
  std::string *buffer = new std::string(read_whole_file(filename, size));
  buffers->push_back(buffer);
  char *text = &(*buffer)[0];
  size_t len = buffer->size();
  int line_count = 1;
  size_t i = 0;
  while (i < len) {
    size_t eol = i;
    while (eol < len && text[eol] != '\n' && text[eol] != '\r') eol++;
    size_t next = eol;
    if (next < len) {
      char c = text[next];
      next++;
      if (next < len && ((c == '\n' && text[next] == '\r') || (c == '\r' && text[next] == '\n'))) next++;
    }
    text[eol] = '\0';
    char *line = text + i;
    char *hash = strchr(line, '#');
    if (hash != nullptr) *hash = '\0';
    while (*line == ' ' || *line == '\t') line++;
    char *name_end = line;
    while (*name_end != '\0' && *name_end != ' ' && *name_end != '\t') name_end++;
    char *rest = name_end;
    while (*rest == ' ' || *rest == '\t') rest++;
    if (*rest != '\0') non_fatal(_("%s:%d: Ignoring rubbish found on this line"), filename, line_count);
    *name_end = '\0';
    if (*line != '\0') add_specific_symbol(line, table);
    line_count++;
    i = next;
  }
}

void redefine_list_append(const char *cause, const char *source, const char *target) {
  static std::unordered_set<std::string> *sources, *targets;
  if (sources == nullptr) {
    sources = new std::unordered_set<std::string>;
    targets = new std::unordered_set<std::string>;
  }
  if (!sources->insert(source).second) fatal(_("%s: Multiple redefinition of symbol \"%s\""), cause, source);
  if (!targets->insert(target).second)
    fatal(_("%s: Symbol \"%s\" is target of more than one redefinition"), cause, target);
  redefine_node *node = (redefine_node *)xcalloc(1, sizeof *node);
  node->source = xstrdup(source);
  node->target = xstrdup(target);
  static redefine_node **tail = &redefine_sym_list;
  *tail = node;
  tail = &node->next;
}

void add_redefine_syms_file(const char *filename) {
  FILE *file = fopen(filename, "r");
  if (file == nullptr) fatal(_("couldn't open symbol redefinition file %s (error: %s)"), filename, xstrerror(errno));
  int lineno = 1;
  std::string line;
  int c;
  for (;;) {
    line.clear();
    c = getc(file);
    if (c == EOF) break;
    while (c != EOF && c != '\n') {
      line += (char)c;
      c = getc(file);
    }
    bool complete = c == '\n';
    if (!line.empty() && line.back() == '\r' && complete) line.pop_back();
    size_t hash = line.find('#');
    std::string body = hash == std::string::npos ? line : line.substr(0, hash);
    size_t i = 0;
    auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
    while (i < body.size() && blank(body[i])) i++;
    size_t old_start = i;
    while (i < body.size() && !blank(body[i])) i++;
    std::string old_name = body.substr(old_start, i - old_start);
    while (i < body.size() && blank(body[i])) i++;
    size_t new_start = i;
    while (i < body.size() && !blank(body[i])) i++;
    std::string new_name = body.substr(new_start, i - new_start);
    while (i < body.size() && blank(body[i])) i++;
    if (!complete && !body.empty()) fatal(_("%s:%d: premature end of file"), filename, lineno);
    if (!old_name.empty()) {
      if (new_name.empty()) fatal(_("%s:%d: missing new symbol name"), filename, lineno);
      if (i < body.size()) fatal(_("%s:%d: garbage found at end of line"), filename, lineno);
      redefine_list_append(filename, old_name.c_str(), new_name.c_str());
    }
    lineno++;
    if (!complete) break;
  }
  fclose(file);
}

// The value part of a "name{=|+|-}value" option: the first "=", else the
// first "+", else the first "-".
const char *change_separator(const char *arg, const char *option) {
  const char *s = strchr(arg, '=');
  if (s == nullptr) s = strchr(arg, '+');
  if (s == nullptr) s = strchr(arg, '-');
  if (s == nullptr) fatal(_("bad format for %s"), option);
  return s;
}

void change_section(const char *arg, const char *option, bool vma, bool lma) {
  const char *s = change_separator(arg, option);
  char *name = xstrndup(arg, (size_t)(s - arg));
  section_list *p = find_section_list(name, true);
  kodo_vma val = parse_vma(s + 1, option);
  int kind = CHANGE_MODIFY;
  if (*s == '=')
    kind = CHANGE_SET;
  else if (*s == '-')
    val = (kodo_vma)0 - val;
  if (vma) {
    p->change_vma = kind;
    p->vma_val = val;
  }
  if (lma) {
    p->change_lma = kind;
    p->lma_val = val;
  }
}

void add_section_option(const char *arg) {
  const char *s = strchr(arg, '=');
  if (s == nullptr) fatal(_("bad format for %s"), "--add-section");
  int64_t size = get_file_size(s + 1);
  if (size < 1) {
    status = 1;
    return;
  }
  section_add *pa = (section_add *)xcalloc(1, sizeof *pa);
  pa->name = xstrndup(arg, (size_t)(s - arg));
  pa->filename = s + 1;
  pa->size = (kodo_size_type)size;
  pa->contents = (uint8_t *)xmalloc((size_t)size);
  FILE *f = fopen(pa->filename, "r");
  if (f == nullptr) fatal(_("cannot open: %s: %s"), pa->filename, xstrerror(errno));
  if (fread(pa->contents, 1, pa->size, f) == 0 || ferror(f)) fatal(_("%s: fread failed"), pa->filename);
  fclose(f);
  pa->next = add_sections;
  add_sections = pa;
}

void rename_section_option(const char *arg) {
  const char *eq = strchr(arg, '=');
  if (eq == nullptr || eq == arg) fatal(_("bad format for %s"), "--rename-section");
  const char *new_start = eq + 1;
  if (*new_start == '\0') fatal(_("bad format for %s"), "--rename-section");
  char *old_name = xstrndup(arg, (size_t)(eq - arg));
  const char *comma = strchr(new_start, ',');
  char *new_name;
  int flags = -1;
  if (comma != nullptr) {
    new_name = xstrndup(new_start, (size_t)(comma - new_start));
    if (*new_name == '\0') fatal(_("bad format for %s"), "--rename-section");
    flags = (int)parse_flags(comma + 1);
  } else
    new_name = xstrdup(new_start);

  for (section_rename *r = section_rename_list; r != nullptr; r = r->next)
    if (strcmp(r->old_name, old_name) == 0) {
      if (strcmp(r->new_name, new_name) == 0 && r->flags == flags) {
        free(old_name);
        free(new_name);
        return;
      }
      fatal(_("Multiple renames of section %s"), old_name);
    }
  section_rename *r = (section_rename *)xcalloc(1, sizeof *r);
  r->old_name = old_name;
  r->new_name = new_name;
  r->flags = flags;
  r->next = section_rename_list;
  section_rename_list = r;
}

// "reserve[.commit]" of --heap and --stack.
void parse_reserve_commit(const char *arg, const char *option, int64_t *reserve, int64_t *commit) {
  char *end;
  *reserve = (int64_t)strtoul(arg, &end, 0);
  if (end == arg || (*end != '.' && *end != '\0')) {
    non_fatal(_("%s: invalid reserve value for %s"), arg, option);
    return;
  }
  if (*end == '.') {
    const char *c = end + 1;
    *commit = (int64_t)strtoul(c, &end, 0);
    if (*end != '\0') non_fatal(_("%s: invalid commit value for %s"), arg, option);
  }
}

struct pe_subsystem_name {
  const char *name;
  int value;
  bool set_defaults;
};

const pe_subsystem_name pe_subsystems[] = {
    {"native", 1, false},  {"windows", 2, false}, {"console", 3, false}, {"posix", 7, false},   {"wince", 9, false},
    {"efi-app", 10, true}, {"efi-bsd", 11, true}, {"efi-rtd", 12, true}, {"sal-rtd", 13, true}, {"xbox", 14, false},
};

void set_pe_subsystem(const char *arg) {
  std::string name = arg;
  const char *version = nullptr;
  size_t colon = name.find(':');
  if (colon != std::string::npos) {
    version = arg + colon + 1;
    name.resize(colon);
    char *end;
    pe_major_subsystem_version = (int)strtoul(version, &end, 0);
    if (*end == '.') pe_minor_subsystem_version = (int)strtoul(end + 1, &end, 0);
    if (*end != '\0') non_fatal(_("%s: bad version in PE subsystem"), arg);
  }
  char *end;
  long number = strtol(name.c_str(), &end, 0);
  bool numeric = *end == '\0' && !name.empty();
  for (const pe_subsystem_name &s : pe_subsystems)
    if ((numeric && number == s.value) || (!numeric && name == s.name)) {
      pe_subsystem = s.value;
      if (s.set_defaults) {
        if (pe_file_alignment == -1) pe_file_alignment = 512;
        if (pe_section_alignment == -1) pe_section_alignment = 4096;
      }
      return;
    }
  fatal(_("unknown PE subsystem: %s"), arg);
}

// "efi-app-..." and the driver forms to the PE image name.
char *convert_efi_target(const char *efi) {
  std::string name = efi;
  name.replace(0, 3, "pei");
  size_t arch = name.find('-', 4);
  if (arch != std::string::npos) {
    std::string rest = name.substr(arch + 1);
    if (rest == "ia32")
      name = name.substr(0, arch + 1) + "i386";
    else if (rest == "x86_64")
      name = name.substr(0, arch + 1) + "x86-64";
  }
  return xstrdup(name.c_str());
}

const char *efi_input_target(const char *target) {
  const char *rest = target + 4;
  if (strncmp(rest, "app-", 4) == 0) return convert_efi_target(target);
  if (strncmp(rest, "bsdrv-", 6) == 0 || strncmp(rest, "rtdrv-", 6) == 0) {
    std::string t = std::string(target, 4) + (rest + 2);
    return convert_efi_target(t.c_str());
  }
  fatal(_("unknown input EFI target: %s"), target);
}

const char *efi_output_target(const char *target) {
  const char *rest = target + 4;
  int subsystem;
  std::string t = target;
  if (strncmp(rest, "app-", 4) == 0)
    subsystem = 10;
  else if (strncmp(rest, "bsdrv-", 6) == 0) {
    subsystem = 11;
    t = std::string(target, 4) + (rest + 2);
  } else if (strncmp(rest, "rtdrv-", 6) == 0) {
    subsystem = 12;
    t = std::string(target, 4) + (rest + 2);
  } else
    fatal(_("unknown output EFI target: %s"), target);
  if (pe_subsystem == -1) pe_subsystem = subsystem;
  if (pe_file_alignment == -1) pe_file_alignment = 512;
  if (pe_section_alignment == -1) pe_section_alignment = 4096;
  return convert_efi_target(t.c_str());
}

}  // namespace

int copy_main(int argc, char **argv) {
  const char *input_target = nullptr;
  const char *output_target = nullptr;
  const kodo_arch_info *input_arch = nullptr;
  bool show_version = false;
  bool formats_info = false;

  int c;
  while ((c = getopt_long(argc, argv, "b:B:i:I:j:K:N:s:O:d:F:L:G:R:SpgxXHhVvW:w", copy_options, nullptr)) != -1) {
    switch (c) {
      case 'b':
        copy_byte = atoi(optarg);
        if (copy_byte < 0) fatal(_("byte number must be non-negative"));
        break;
      case 'B':
        input_arch = kodo_scan_arch(optarg);
        if (input_arch == nullptr) fatal(_("architecture %s unknown"), optarg);
        break;
      case 'i':
        interleave = atoi(optarg);
        if (interleave < 1) fatal(_("interleave must be positive"));
        break;
      case 'I':
      case 's': input_target = optarg; break;
      case 'O':
      case 'd': output_target = optarg; break;
      case 'F': input_target = output_target = optarg; break;
      case 'j': {
        section_list *p = find_section_list(optarg, true);
        if (p->remove) fatal(_("%s both copied and removed"), optarg);
        p->copy = 1;
        sections_copied = 1;
        break;
      }
      case 'R': {
        section_list *p = find_section_list(optarg, true);
        if (p->copy) fatal(_("%s both copied and removed"), optarg);
        p->remove = 1;
        sections_removed = 1;
        break;
      }
      case 'S': strip_symbols = STRIP_ALL; break;
      case 'g': strip_symbols = STRIP_DEBUG; break;
      case OPTION_STRIP_UNNEEDED: strip_symbols = STRIP_UNNEEDED; break;
      case OPTION_ONLY_KEEP_DEBUG: strip_symbols = STRIP_NONDEBUG; break;
      case OPTION_KEEP_FILE_SYMBOLS: keep_file_symbols = 1; break;
      case 'K': add_specific_symbol(optarg, keep_specific_htab); break;
      case 'N': add_specific_symbol(optarg, strip_specific_htab); break;
      case OPTION_STRIP_UNNEEDED_SYMBOL: add_specific_symbol(optarg, strip_unneeded_htab); break;
      case 'L': add_specific_symbol(optarg, localize_specific_htab); break;
      case OPTION_GLOBALIZE_SYMBOL: add_specific_symbol(optarg, globalize_specific_htab); break;
      case 'G': add_specific_symbol(optarg, keepglobal_specific_htab); break;
      case 'W': add_specific_symbol(optarg, weaken_specific_htab); break;
      case OPTION_STRIP_SYMBOLS: add_specific_symbols(optarg, strip_specific_htab); break;
      case OPTION_STRIP_UNNEEDED_SYMBOLS: add_specific_symbols(optarg, strip_unneeded_htab); break;
      case OPTION_KEEP_SYMBOLS: add_specific_symbols(optarg, keep_specific_htab); break;
      case OPTION_LOCALIZE_SYMBOLS: add_specific_symbols(optarg, localize_specific_htab); break;
      case OPTION_GLOBALIZE_SYMBOLS: add_specific_symbols(optarg, globalize_specific_htab); break;
      case OPTION_KEEPGLOBAL_SYMBOLS: add_specific_symbols(optarg, keepglobal_specific_htab); break;
      case OPTION_WEAKEN_SYMBOLS: add_specific_symbols(optarg, weaken_specific_htab); break;
      case 'x': discard_locals = LOCALS_ALL; break;
      case 'X': discard_locals = LOCALS_START_L; break;
      case 'p': preserve_dates = 1; break;
      case 'v': verbose = 1; break;
      case 'w': wildcard = 1; break;
      case 'V': show_version = true; break;
      case OPTION_FORMATS_INFO: formats_info = true; break;
      case OPTION_LOCALIZE_HIDDEN: localize_hidden = 1; break;
      case OPTION_WEAKEN: weaken = 1; break;
      case OPTION_CHANGE_LEADING_CHAR: change_leading_char = 1; break;
      case OPTION_REMOVE_LEADING_CHAR: remove_leading_char = 1; break;
      case OPTION_EXTRACT_SYMBOL: extract_symbol = 1; break;
      case OPTION_DEBUGGING: convert_debugging = 1; break;
      case OPTION_ADD_SECTION: add_section_option(optarg); break;
      case OPTION_CHANGE_START: change_start = parse_vma(optarg, "--change-start"); break;
      case OPTION_CHANGE_ADDRESSES:
        change_section_address = parse_vma(optarg, "--change-addresses");
        change_start = change_section_address;
        break;
      case OPTION_CHANGE_SECTION_ADDRESS: change_section(optarg, "--change-section-address", true, true); break;
      case OPTION_CHANGE_SECTION_LMA: change_section(optarg, "--change-section-lma", false, true); break;
      case OPTION_CHANGE_SECTION_VMA: change_section(optarg, "--change-section-vma", true, false); break;
      case OPTION_CHANGE_WARNINGS: change_warn = true; break;
      case OPTION_NO_CHANGE_WARNINGS: change_warn = false; break;
      case OPTION_GAP_FILL: {
        kodo_vma val = parse_vma(optarg, "--gap-fill");
        gap_fill = (uint8_t)val;
        if (gap_fill != val)
          non_fatal(_("Warning: truncating gap-fill from 0x%016" PRIx64 " to 0x%x"), (uint64_t)val, gap_fill);
        gap_fill_set = 1;
        break;
      }
      case OPTION_PAD_TO:
        pad_to = parse_vma(optarg, "--pad-to");
        pad_to_set = 1;
        break;
      case OPTION_SET_START:
        set_start = parse_vma(optarg, "--set-start");
        set_start_set = 1;
        break;
      case OPTION_SET_SECTION_FLAGS: {
        const char *s = strchr(optarg, '=');
        if (s == nullptr) fatal(_("bad format for %s"), "--set-section-flags");
        char *name = xstrndup(optarg, (size_t)(s - optarg));
        section_list *p = find_section_list(name, true);
        p->set_flags = 1;
        p->flags = parse_flags(s + 1);
        break;
      }
      case OPTION_REDEFINE_SYM: {
        const char *s = strchr(optarg, '=');
        if (s == nullptr) fatal(_("bad format for %s"), "--redefine-sym");
        std::string source(optarg, (size_t)(s - optarg));
        redefine_list_append("--redefine-sym", source.c_str(), s + 1);
        break;
      }
      case OPTION_REDEFINE_SYMS: add_redefine_syms_file(optarg); break;
      case OPTION_SREC_LEN: Chunk = (unsigned int)parse_vma(optarg, "--srec-len"); break;
      case OPTION_SREC_FORCES3: S3Forced = true; break;
      case OPTION_LONG_SECTION_NAMES:
        if (strcmp(optarg, "enable") == 0)
          long_section_names = 1;
        else if (strcmp(optarg, "disable") == 0)
          long_section_names = 0;
        else if (strcmp(optarg, "keep") == 0)
          long_section_names = 2;
        else
          fatal(_("unknown long section names option '%s'"), optarg);
        break;
      case OPTION_RENAME_SECTION: rename_section_option(optarg); break;
      case OPTION_ALT_MACH_CODE:
        use_alt_mach_code = strtoul(optarg, nullptr, 0);
        if (use_alt_mach_code == 0) fatal(_("unable to parse alternative machine code"));
        break;
      case OPTION_PREFIX_SYMBOLS: prefix_symbols_string = optarg; break;
      case OPTION_PREFIX_SECTIONS: prefix_sections_string = optarg; break;
      case OPTION_PREFIX_ALLOC_SECTIONS: prefix_alloc_sections_string = optarg; break;
      case OPTION_ADD_GNU_DEBUGLINK: gnu_debuglink_filename = optarg; break;
      case OPTION_READONLY_TEXT:
        kodo_flags_to_set |= WP_TEXT;
        kodo_flags_to_clear &= ~WP_TEXT;
        break;
      case OPTION_WRITABLE_TEXT:
        kodo_flags_to_clear |= WP_TEXT;
        kodo_flags_to_set &= ~WP_TEXT;
        break;
      case OPTION_PURE:
        kodo_flags_to_set |= D_PAGED;
        kodo_flags_to_clear &= ~D_PAGED;
        break;
      case OPTION_IMPURE:
        kodo_flags_to_clear |= D_PAGED;
        kodo_flags_to_set &= ~D_PAGED;
        break;
      case OPTION_REVERSE_BYTES: {
        int prev = reverse_bytes;
        reverse_bytes = atoi(optarg);
        if (reverse_bytes <= 0 || reverse_bytes % 2 != 0)
          fatal(_("number of bytes to reverse must be positive and even"));
        if (prev != 0 && prev != reverse_bytes)
          non_fatal(_("Warning: ignoring previous --reverse-bytes value of %d"), prev);
        break;
      }
      case OPTION_FILE_ALIGNMENT: pe_file_alignment = (int64_t)parse_vma(optarg, "--file-alignment"); break;
      case OPTION_IMAGE_BASE: pe_image_base = (int64_t)parse_vma(optarg, "--image-base"); break;
      case OPTION_SECTION_ALIGNMENT: pe_section_alignment = (int64_t)parse_vma(optarg, "--section-alignment"); break;
      case OPTION_HEAP: parse_reserve_commit(optarg, "--heap", &pe_heap_reserve, &pe_heap_commit); break;
      case OPTION_STACK: parse_reserve_commit(optarg, "--stack", &pe_stack_reserve, &pe_stack_commit); break;
      case OPTION_SUBSYSTEM: set_pe_subsystem(optarg); break;
      case 'H':
      case 'h': copy_usage(stdout, 0);
      default: copy_usage(stderr, 1);
    }
  }

  if (formats_info) xexit(display_info());
  if (show_version) print_version("remold");
  if (copy_byte >= interleave) fatal(_("byte number must be less than interleave"));
  if (optind == argc || optind + 2 < argc) copy_usage(stderr, 1);

  const char *input_filename = argv[optind];
  const char *output_filename = optind + 1 < argc ? argv[optind + 1] : nullptr;

  if (strip_symbols == STRIP_UNDEF && discard_locals == LOCALS_UNDEF) strip_symbols = STRIP_NONE;
  if (output_target == nullptr) output_target = input_target;

  if (input_target != nullptr && strncmp(input_target, "efi-", 4) == 0) input_target = efi_input_target(input_target);
  if (output_target != nullptr && strncmp(output_target, "efi-", 4) == 0)
    output_target = efi_output_target(output_target);

  struct stat statbuf;
  if (preserve_dates && stat(input_filename, &statbuf) < 0)
    fatal(_("warning: could not locate '%s'.  System error message: %s"), input_filename, xstrerror(errno));

  char *tmpname = nullptr;
  const char *written;
  // An output that is the input itself is replaced like the input, which
  // is then held from the read to its replacement.
  replaced_file input;
  if (output_filename == nullptr || outputs_same_file(input_filename, output_filename)) {
    // One that cannot be opened is reported by the copy.
    if (replaced_open(input_filename, &input) && preserve_dates) statbuf = input.status;
    tmpname = make_tempname(input_filename);
    if (tmpname == nullptr)
      fatal(_("warning: could not create temporary file whilst copying '%s', (error: %s)"), input_filename,
            xstrerror(errno));
    written = tmpname;
  } else
    written = output_filename;

  output_shown_as = output_filename != nullptr ? output_filename : input_filename;
  copy_file(input_filename, written, input_target, output_target, input_arch, &input);
  status = finish_copy(tmpname, tmpname != nullptr ? input_filename : written, &statbuf, &input);
  replaced_close(&input);
  free(tmpname);

  if (change_warn)
    for (section_list *p = change_sections; p != nullptr; p = p->next)
      if (!p->used) {
        if (p->change_vma != CHANGE_IGNORE)
          non_fatal(_("%s %s%c0x%016" PRIx64 " never used"), "--change-section-vma", p->name,
                    p->change_vma == CHANGE_SET ? '=' : '+', (uint64_t)p->vma_val);
        if (p->change_lma != CHANGE_IGNORE)
          non_fatal(_("%s %s%c0x%016" PRIx64 " never used"), "--change-section-lma", p->name,
                    p->change_lma == CHANGE_SET ? '=' : '+', (uint64_t)p->lma_val);
      }
  return status;
}
