/* The PowerPC ELF emulation: options, shared-library opening and classing,
   the PLT and GOT layout choice, .eh_frame_hdr, dynamic sizing before
   allocation, and segment mapping after it.  */
#include "kodo/elf-kodo.h"

#include "lnk/ppc32elf.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "kodo/elf-link.h"
#include "kodo/elf32-ppc-link.h"
#include "lnk/lnk.h"
#include "lnk/lnkfile.h"
#include "lnk/lnkgram.h"
#include "lnk/lnklang.h"
#include "lnk/lnkmisc.h"
#include "quill/getopt.h"
#include "quill/quill.h"

namespace {

// Steers a 32-bit PowerPC ELF link through its stages. Option parsing stores choices in the
// variables here and in link_info and config, and the later stages read them. Once the inputs are
// open, one PLT and one GOT statement are picked from the script's pairs. Before allocation, TLS,
// script symbols and audit lists are settled first, because the dynamic section sizing consumes
// them. After allocation, layout and segment mapping repeat until the program header size settles.
ppc_plt_style plt_style = PLT_STYLE_UNSET;
// Negative means no option was given; select_plt_and_got then replaces it with a default that
// depends on the kind of output.
int emit_stub_syms = -1;
bool notlsopt;
bool no_tls_get_addr_opt;
bool old_got;
// Library lists built up by append_unique_component and handed to kodo_elf_size_dynamic_sections.
// depaudit also gains the entries found in the input files, so it is complete only after
// collect_dependency_audits.
char *audit;
char *depaudit;

// Codes for options without a short form. They lie above the range of a character, so they cannot
// collide with 'z' or 'P' in the switch of vlkelf32ppc_handle_option.
enum : int {
  OPTION_NO_TLS_OPT = 301,
  OPTION_NO_TLS_GET_ADDR_OPT = 302,
  OPTION_NEW_PLT = 303,
  OPTION_OLD_PLT = 304,
  OPTION_OLD_GOT = 305,
  OPTION_STUBSYMS = 306,
  OPTION_NO_STUBSYMS = 307,
  OPTION_DISABLE_NEW_DTAGS = 400,
  OPTION_ENABLE_NEW_DTAGS = 401,
  OPTION_GROUP = 402,
  OPTION_EH_FRAME_HDR = 403,
  OPTION_EXCLUDE_LIBS = 404,
  OPTION_HASH_STYLE = 405,
  OPTION_BUILD_ID = 406,
  OPTION_AUDIT = 407
};

// With a null third member, getopt_long returns the fourth one, which is what
// vlkelf32ppc_handle_option receives. --depaudit returns 'P' and so shares the case of the short
// option.
const long_option xtra_long[] = {
    {"build-id", optional_argument, nullptr, OPTION_BUILD_ID},
    {"audit", required_argument, nullptr, OPTION_AUDIT},
    {"depaudit", required_argument, nullptr, 'P'},
    {"disable-new-dtags", no_argument, nullptr, OPTION_DISABLE_NEW_DTAGS},
    {"enable-new-dtags", no_argument, nullptr, OPTION_ENABLE_NEW_DTAGS},
    {"eh-frame-hdr", no_argument, nullptr, OPTION_EH_FRAME_HDR},
    {"exclude-libs", required_argument, nullptr, OPTION_EXCLUDE_LIBS},
    {"hash-style", required_argument, nullptr, OPTION_HASH_STYLE},
    {"Bgroup", no_argument, nullptr, OPTION_GROUP},
    {"emit-stub-syms", no_argument, nullptr, OPTION_STUBSYMS},
    {"no-emit-stub-syms", no_argument, nullptr, OPTION_NO_STUBSYMS},
    {"no-tls-optimize", no_argument, nullptr, OPTION_NO_TLS_OPT},
    {"no-tls-get-addr-optimize", no_argument, nullptr, OPTION_NO_TLS_GET_ADDR_OPT},
    {"secure-plt", no_argument, nullptr, OPTION_NEW_PLT},
    {"bss-plt", no_argument, nullptr, OPTION_OLD_PLT},
    {"sdata-got", no_argument, nullptr, OPTION_OLD_GOT},
};
constexpr int xtra_long_count = sizeof xtra_long / sizeof xtra_long[0];
// Adding or removing a row stops the build until this number is changed too, a reminder to bring
// the switch and the help text into line.
static_assert(xtra_long_count == 16);

// Bits for link_info.dt_flags; the DF_1_ set below belongs to link_info.dt_flags_1. The two must
// not be mixed: 0x8 is DF_BIND_NOW in the first word but DF_1_NODELETE in the second.
constexpr kodo_vma DF_ORIGIN = 0x1, DF_BIND_NOW = 0x8;
constexpr kodo_vma DF_1_NOW = 0x1, DF_1_GROUP = 0x4, DF_1_NODELETE = 0x8, DF_1_LOADFLTR = 0x10, DF_1_INITFIRST = 0x20,
                   DF_1_NOOPEN = 0x40, DF_1_ORIGIN = 0x80, DF_1_INTERPOSE = 0x400, DF_1_NODEFLIB = 0x800,
                   DF_1_NODUMP = 0x1000;

/* -z max-page-size=N and -z common-page-size=N.  */
void set_page_size(kodo_vma *field, const char *text, const char *message) {
  // Base 0 lets the user write decimal, 0x hexadecimal or 0 octal.
  char *end;
  *field = strtoull(text, &end, 0);
  // Trailing characters are refused, and so is a value with more than one bit set. 0x10000 &
  // 0xffff is 0 and passes; 0x1800 & 0x17ff is 0x1000 and fails. The field is already overwritten
  // when the message is issued.
  if (*end != '\0' || (*field & (*field - 1)) != 0) einfo(message, text);
}

// Applies one -z keyword to link_info or config. Opposite keywords undo each other, so the last
// one on the command line wins. For the two page sizes the strncmp length and the offset added to
// k must both equal the length of the prefix, 14 and 17, so that set_page_size sees just the
// number.
void handle_z_option(const char *k) {
  if (strcmp(k, "initfirst") == 0)
    link_info.dt_flags_1 |= DF_1_INITFIRST;
  else if (strcmp(k, "interpose") == 0)
    link_info.dt_flags_1 |= DF_1_INTERPOSE;
  else if (strcmp(k, "loadfltr") == 0)
    link_info.dt_flags_1 |= DF_1_LOADFLTR;
  else if (strcmp(k, "nodefaultlib") == 0)
    link_info.dt_flags_1 |= DF_1_NODEFLIB;
  else if (strcmp(k, "nodelete") == 0)
    link_info.dt_flags_1 |= DF_1_NODELETE;
  else if (strcmp(k, "nodlopen") == 0)
    link_info.dt_flags_1 |= DF_1_NOOPEN;
  else if (strcmp(k, "nodump") == 0)
    link_info.dt_flags_1 |= DF_1_NODUMP;
  else if (strcmp(k, "now") == 0) {
    // Immediate binding is recorded in both flag words, so lazy has to clear both again.
    link_info.dt_flags |= DF_BIND_NOW;
    link_info.dt_flags_1 |= DF_1_NOW;
  } else if (strcmp(k, "lazy") == 0) {
    link_info.dt_flags &= ~DF_BIND_NOW;
    link_info.dt_flags_1 &= ~DF_1_NOW;
  } else if (strcmp(k, "origin") == 0) {
    link_info.dt_flags |= DF_ORIGIN;
    link_info.dt_flags_1 |= DF_1_ORIGIN;
  } else if (strcmp(k, "defs") == 0)
    link_info.unresolved_in_objects = RM_GENERATE_ERROR;
  else if (strcmp(k, "muldefs") == 0)
    link_info.allow_multiple_definition = 1;
  else if (strcmp(k, "combreloc") == 0)
    link_info.combreloc = 1;
  else if (strcmp(k, "nocombreloc") == 0)
    link_info.combreloc = 0;
  else if (strcmp(k, "nocopyreloc") == 0)
    link_info.nocopyreloc = 1;
  else if (strcmp(k, "execstack") == 0) {
    // Two separate fields, not one with its negation: both stay unset when neither keyword is
    // given, so each branch sets one and clears the other.
    link_info.execstack = 1;
    link_info.noexecstack = 0;
  } else if (strcmp(k, "noexecstack") == 0) {
    link_info.noexecstack = 1;
    link_info.execstack = 0;
  } else if (strcmp(k, "relro") == 0)
    link_info.relro = 1;
  else if (strcmp(k, "norelro") == 0)
    link_info.relro = 0;
  else if (strncmp(k, "max-page-size=", 14) == 0)
    set_page_size(&config.maxpagesize, k + 14, _("%P%F: invalid maxium page size `%s'\n"));
  else if (strncmp(k, "common-page-size=", 17) == 0)
    set_page_size(&config.commonpagesize, k + 17, _("%P%F: invalid common page size `%s'\n"));
  /* Anything else is ignored, as other systems' linkers accept it.  */
}

/* Calls FUNC for each assignment of EXP, those nested in its expressions
   too, each before the ones of its source.  */
void each_exp_assignment(exp_tree *exp, void (*func)(exp_tree *)) {
  // Ends the recursion for an operand that is absent.
  if (exp == nullptr) return;
  switch (exp->kind) {
    case node_provide:
    case node_provided:
    case node_assign:
      // FUNC runs before the source is read from the same node, so it must leave exp and its
      // source in place. For a = b = 3 it sees the assignment to a, then the one to b.
      func(exp);
      each_exp_assignment(exp->u.assign.src, func);
      break;
    case node_binary:
      each_exp_assignment(exp->u.binary.lhs, func);
      each_exp_assignment(exp->u.binary.rhs, func);
      break;
    case node_trinary:
      each_exp_assignment(exp->u.trinary.cond, func);
      each_exp_assignment(exp->u.trinary.lhs, func);
      each_exp_assignment(exp->u.trinary.rhs, func);
      break;
    case node_unary: each_exp_assignment(exp->u.unary.child, func); break;
    // Other kinds of node are not searched for assignments.
    default: break;
  }
}

/* Records in the ELF table a symbol that the script assigns.  */
void record_assignment(exp_tree *exp) {
  // The location counter is not a symbol, and a node_provided assignment is passed over as well.
  // Whether the node is a PROVIDE is passed along, so that the back end can tell it from a plain
  // assignment.
  if (exp->kind != node_provided && strcmp(exp->u.assign.dst, ".") != 0 &&
      !kodo_elf_record_link_assignment(link_info.output_file, &link_info, exp->u.assign.dst, exp->kind == node_provide,
                                       exp->u.assign.hidden))
    einfo("%P%F: failed to record assignment to %s: %E\n", exp->u.assign.dst);
}

// Callback for lang_for_each_statement, which hands over statements of every kind; those that are
// not assignments are ignored.
void find_statement_assignment(lang_statement *s) {
  if (s->kind == lang_assignment_statement_enum)
    each_exp_assignment(stmt_cast<lang_assignment_stmt>(s)->exp, record_assignment);
}

/* The number of the script's assignments to each symbol, while they are
   counted.  */
std::unordered_map<kodo_link_hash_entry *, unsigned> *script_assignments;

/* The entry that assignment EXP defines, or none (the location counter, a
   PROVIDE that is not performed).  */
kodo_link_hash_entry *assigned_entry(const exp_tree *exp) {
  const char *dst = exp->u.assign.dst;
  // Callers have to test for null, which also covers a name that the lookup does not find.
  if (strcmp(dst, ".") == 0 || (exp->kind == node_provide && !exp_provide_wanted(dst, false))) return nullptr;
  // The first two flags keep the lookup from creating an entry or copying the name; the last
  // follows indirect and warning symbols to the real one, so that all names for one symbol share a
  // count.
  return kodo_link_hash_lookup(link_info.hash, dst, false, false, true);
}

void count_assignment(exp_tree *exp) {
  if (kodo_link_hash_entry *h = assigned_entry(exp)) {
    // operator[] starts a new entry at zero, so the first assignment gives a count of 1.
    ++(*script_assignments)[h];
    // Marks each assigned symbol with the cautious value first; mark_script_values upgrades the
    // ones that qualify in its second pass.
    h->script_value = kodo_script_value_other;
  }
}

void count_statement_assignments(lang_statement *s) {
  if (s->kind == lang_assignment_statement_enum)
    each_exp_assignment(stmt_cast<lang_assignment_stmt>(s)->exp, count_assignment);
}

/* Tells the back end, before it sizes the dynamic relocations and while the
   script's symbols have no values yet, which of them the script makes
   absolute: one assigned once, outside the output sections, from an
   expression that gives a number.  Every other symbol the script assigns
   is marked as one of a kind not known yet.  */
void mark_script_values() {
  // The callbacks take no context argument, so this local map is reached through
  // script_assignments. The pointer is valid only during the walk and is cleared before the map
  // goes out of scope.
  std::unordered_map<kodo_link_hash_entry *, unsigned> counts;
  script_assignments = &counts;
  lang_for_each_statement(count_statement_assignments);
  script_assignments = nullptr;
  // Follows only the top-level chain, so an assignment inside an output section is counted above
  // but never upgraded here. A symbol set once at top level from a number becomes absolute; if an
  // output section assigns it too, its count is 2 and it stays at kodo_script_value_other.
  for (lang_statement *s = statement_list.head; s != nullptr; s = s->next) {
    if (s->kind != lang_assignment_statement_enum) continue;
    const exp_tree *exp = stmt_cast<lang_assignment_stmt>(s)->exp;
    // Checked before assigned_entry, which reads u.assign and so needs one of these three kinds of
    // node.
    if (exp->kind != node_assign && exp->kind != node_provide && exp->kind != node_provided) continue;
    kodo_link_hash_entry *h = assigned_entry(exp);
    if (h != nullptr && counts[h] == 1 && exp_gives_number(exp->u.assign.src))
      h->script_value = kodo_script_value_absolute;
  }
}

// Adds a single .eh_frame_hdr section, attached to the first input file with a usable .eh_frame,
// and stores it in the hash table's eh_info. The caller must have checked that the hash table is
// an ELF one.
void create_eh_frame_hdr() {
  if (!link_info.eh_frame_hdr || link_info.traditional_format) return;
  for (kodo_file *abfd = link_info.input_files; abfd != nullptr; abfd = abfd->next_input) {
    kodo_section *s = kodo_get_section_by_name(abfd, ".eh_frame");
    // Skips files whose .eh_frame is missing, holds at most 8 bytes, or has been assigned to the
    // absolute section, which is how a discarded section is marked.
    if (s == nullptr || s->size <= 8 || s->output_section == kodo_abs_section_ptr) continue;
    unsigned int flags = SEC_READONLY;
    if (is_elf_file(link_info.output_file)) flags |= get_elf_backend_data(link_info.output_file)->dynamic_sec_flags;
    kodo_section *hdr = kodo_make_section_with_flags(abfd, ".eh_frame_hdr", flags);
    if (hdr != nullptr) {
      // The alignment is a power of two: 2 means 4 bytes.
      hdr->alignment_power = 2;
      elf_hash_table(&link_info)->eh_info.hdr_section = hdr;
    } else
      einfo("%P: warning: Cannot create .eh_frame_hdr section, --eh-frame-hdr ignored.\n");
    // Stops after the first suitable file even when creation failed, so there is at most one
    // header and one warning.
    return;
  }
}

// Asks the back end for a PLT layout, then resolves the script's paired SPECIAL statements for
// .plt and .got. In each pair one statement gets constraint 0 and the other -1, the first of the
// pair being the one for the new layout.
void select_plt_and_got() {
  // Without an explicit option, stub symbols are emitted when relocations are kept or a shared
  // library is built.
  if (emit_stub_syms < 0) emit_stub_syms = link_info.emit_relocs || link_info.shared;
  int new_plt = ppc_elf_select_plt_layout(link_info.output_file, &link_info, plt_style, emit_stub_syms);
  if (new_plt < 0) einfo("%X%P: select_plt_layout problem %E\n");

  lang_output_section_stmt *plt_sec[2] = {nullptr, nullptr};
  lang_output_section_stmt *got_sec[2] = {nullptr, nullptr};
  int num_plt = 0, num_got = 0;
  for (lang_output_section_stmt *os = lang_output_section_statement.head; os != nullptr; os = os->next)
    if (os->constraint == SPECIAL) {
      if (strcmp(os->name, ".plt") == 0) {
        // Only two statements are stored, but the count goes on, so a script with three or more
        // fails the num_plt == 2 test and its constraints stay untouched.
        if (num_plt < 2) plt_sec[num_plt] = os;
        ++num_plt;
      }
      if (strcmp(os->name, ".got") == 0) {
        if (num_got < 2) got_sec[num_got] = os;
        ++num_got;
      }
    }
  if (num_plt == 2) {
    plt_sec[0]->constraint = new_plt == 1 ? 0 : -1;
    plt_sec[1]->constraint = new_plt == 1 ? -1 : 0;
  }
  if (num_got == 2) {
    // The GOT follows the PLT choice unless --sdata-got was given. With new_plt 1 and old_got set,
    // the first .plt but the second .got is selected.
    bool first = new_plt == 1 && !old_got;
    got_sec[0]->constraint = first ? 0 : -1;
    got_sec[1]->constraint = first ? -1 : 0;
  }
}

// Issues the text of each input's .gnu.warning section as a linker warning, then empties the
// section so that it takes no room in the output. This has to happen before
// before_allocation_default lays the sections out.
void report_gnu_warnings() {
  for (lang_input_stmt *is = file_chain.head; is != nullptr; is = is->next_file) {
    // A file read just for its symbols contributes no sections to the output, so its warning is
    // passed over.
    if (is->just_syms) continue;
    kodo_section *s = kodo_get_section_by_name(is->file, ".gnu.warning");
    if (s == nullptr) continue;
    kodo_size_type sz = s->size;
    // The section contents need not end in a NUL, so one extra byte is reserved for it.
    char *msg = static_cast<char *>(xmalloc(sz + 1));
    if (!kodo_get_section_contents(is->file, s, msg, 0, sz))
      einfo("%F%B: Can't read contents of section .gnu.warning: %E\n", is->file);
    msg[sz] = '\0';
    link_info.callbacks->warning(&link_info, msg, nullptr, is->file, nullptr, 0);
    free(msg);
    // The output section may already have counted this input. The comparison keeps the unsigned
    // subtraction from wrapping below zero.
    if (s->output_section != nullptr && s->output_section->rawsize >= s->size) s->output_section->rawsize -= s->size;
    s->size = 0;
    s->flags |= SEC_EXCLUDE | SEC_KEEP;
  }
}

// Merges the audit libraries named by the ELF inputs into depaudit. It must run before the dynamic
// sections are sized, as that call takes the finished list.
void collect_dependency_audits() {
  for (kodo_file *abfd = link_info.input_files; abfd != nullptr; abfd = abfd->next_input) {
    if (!is_elf_file(abfd) || elf_tdata(abfd) == nullptr) continue;
    const char *audit_libs = elf_tdata(abfd)->dt_audit;
    if (audit_libs == nullptr || *audit_libs == '\0') continue;
    // The split writes NULs over the separators, so it works on a copy and leaves the string owned
    // by the input file intact.
    char *copy = xstrdup(audit_libs);
    char *cp = copy;
    for (;;) {
      char *sep = strchr(cp, config.rpath_separator);
      if (sep != nullptr) *sep = '\0';
      // Empty pieces are dropped. With ':' as the separator, "a.so::b.so" yields a.so, an empty
      // piece that is skipped, and b.so.
      if (*cp != '\0') append_unique_component(&depaudit, cp);
      if (sep == nullptr) break;
      cp = sep + 1;
    }
    free(copy);
  }
}

// Decides the relaxation setting when it is still negative, that is, undecided. It compares the
// span of the executable output sections with the reach of a PowerPC relative branch.
void maybe_enable_relaxation() {
  if (command_line.relax >= 0) return;
  // The comparison needs section addresses, so a sizing pass is run unless the mark phase has
  // already been reached. The memory regions are reset afterwards, so that the later layout does
  // not start from space this pass used up.
  if (expld.phase != phase_mark) {
    expld.phase = phase_mark;
    expld.dataseg.phase = dataseg_none;
    one_lang_size_sections_pass(nullptr, false);
    lang_reset_memory_regions();
  }
  // Starting values for a minimum and a maximum. If no section qualifies, high stays below low and
  // the final test fails.
  kodo_vma low = ~kodo_vma(0), high = 0;
  for (kodo_section *o = link_info.output_file->sections; o != nullptr; o = o->next) {
    if ((o->flags & (SEC_ALLOC | SEC_CODE)) != (SEC_ALLOC | SEC_CODE)) continue;
    // An empty section has no last byte, and the subtraction of 1 below relies on a nonzero size.
    if (o->rawsize == 0) continue;
    if (low > o->vma) low = o->vma;
    if (high < o->vma + o->rawsize - 1) high = o->vma + o->rawsize - 1;
  }
  // A relative branch reaches 32 MiB (2^25 bytes) either way. With low 0x10000000, a last byte at
  // 0x11ffffff gives a span of 0x1ffffff and changes nothing; one at 0x12000000 gives 0x2000000
  // and sets relax to 0.
  if (high > low && high - low > (kodo_vma(1) << 25) - 1) command_line.relax = 0;
}

}  // namespace

void vlkelf32ppc_before_parse() {
  lnkfile_set_output_arch("powerpc:common", kodo_arch_powerpc);
  config.dynamic_link = true;
  config.has_shared = true;
}

// Appends this emulation's options to the tables of the common linker. Both arrays are
// reallocated, so pointers the caller held into the old ones become invalid. ns and nl count the
// existing entries without their terminators, which are overwritten here.
void vlkelf32ppc_add_options(int ns, char **shortopts, int nl, long_option **longopts, int, long_option **) {
  *shortopts = static_cast<char *>(xrealloc(*shortopts, static_cast<size_t>(ns) + 5));
  // Five bytes: four characters and the terminating NUL. The colons mean that both -z and -P take
  // an argument.
  memcpy(*shortopts + ns, "z:P:", 5);
  *longopts = static_cast<long_option *>(
      xrealloc(*longopts, (static_cast<size_t>(nl) + xtra_long_count + 1) * sizeof(long_option)));
  memcpy(*longopts + nl, xtra_long, sizeof xtra_long);
  // getopt_long finds the end of the table by an all-zero entry, for which the allocation above
  // reserved one extra element.
  memset(*longopts + nl + xtra_long_count, 0, sizeof(long_option));
}

// Returns false for a code that is not handled here, so that the caller can tell it was not
// consumed. optarg is null only for --build-id without a style, the one option here whose argument
// is optional.
bool vlkelf32ppc_handle_option(int optc) {
  switch (optc) {
    case OPTION_BUILD_ID:
      // The option may be repeated, so the earlier style is freed and the last one wins. A bare
      // --build-id selects sha1, while "none" leaves the pointer null.
      free(const_cast<char *>(link_info.build_id_style));
      link_info.build_id_style = nullptr;
      if (optarg == nullptr)
        link_info.build_id_style = xstrdup("sha1");
      else if (strcmp(optarg, "none") != 0)
        link_info.build_id_style = xstrdup(optarg);
      break;
    case OPTION_AUDIT: append_unique_component(&audit, optarg); break;
    case 'P': append_unique_component(&depaudit, optarg); break;
    case OPTION_DISABLE_NEW_DTAGS: link_info.new_dtags = 0; break;
    case OPTION_ENABLE_NEW_DTAGS: link_info.new_dtags = 1; break;
    case OPTION_EH_FRAME_HDR: link_info.eh_frame_hdr = 1; break;
    case OPTION_EXCLUDE_LIBS: add_excluded_libs(optarg); break;
    case OPTION_HASH_STYLE:
      // Both are cleared first, so the last --hash-style replaces an earlier one instead of adding
      // to it.
      link_info.emit_sysv_hash = 0;
      link_info.emit_gnu_hash = 0;
      if (strcmp(optarg, "sysv") == 0)
        link_info.emit_sysv_hash = 1;
      else if (strcmp(optarg, "gnu") == 0)
        link_info.emit_gnu_hash = 1;
      else if (strcmp(optarg, "both") == 0) {
        link_info.emit_sysv_hash = 1;
        link_info.emit_gnu_hash = 1;
      } else
        einfo(_("%P%F: invalid hash style `%s'\n"), optarg);
      break;
    case OPTION_GROUP:
      // Besides setting the flag, group lookup makes unresolved symbols an error in objects and in
      // shared libraries alike.
      link_info.dt_flags_1 |= DF_1_GROUP;
      link_info.unresolved_in_objects = RM_GENERATE_ERROR;
      link_info.unresolved_in_shared_libs = RM_GENERATE_ERROR;
      break;
    case OPTION_STUBSYMS: emit_stub_syms = 1; break;
    case OPTION_NO_STUBSYMS: emit_stub_syms = 0; break;
    case OPTION_NO_TLS_OPT: notlsopt = true; break;
    case OPTION_NO_TLS_GET_ADDR_OPT: no_tls_get_addr_opt = true; break;
    case OPTION_NEW_PLT: plt_style = PLT_STYLE_SECURE; break;
    case OPTION_OLD_PLT: plt_style = PLT_STYLE_BSS; break;
    case OPTION_OLD_GOT: old_got = true; break;
    case 'z': handle_z_option(optarg); break;
    default: return false;
  }
  return true;
}

// Prints help only; nothing here affects parsing, so a change to xtra_long or handle_z_option
// needs a matching change to this text.
void vlkelf32ppc_list_options(FILE *file) {
  fprintf(file, _("  --build-id[=STYLE]          Generate build ID note\n"));
  fprintf(file, _("  --audit=AUDITLIB            Specify a library to use for auditing\n"));
  fprintf(file, _("  -P AUDITLIB, --depaudit=AUDITLIB\n"
                  "                              Specify a library to use for auditing dependencies\n"));
  fprintf(file, _("  -Bgroup                     Selects group name lookup rules for DSO\n"));
  fprintf(file, _("  --disable-new-dtags         Disable new dynamic tags\n"));
  fprintf(file, _("  --enable-new-dtags          Enable new dynamic tags\n"));
  fprintf(file, _("  --eh-frame-hdr              Create .eh_frame_hdr section\n"));
  fprintf(file, _("  --hash-style=STYLE          Set hash style to sysv, gnu or both\n"));
  fprintf(file, _("  -z combreloc                Merge dynamic relocs into one section and sort\n"));
  fprintf(file, _("  -z defs                     Report unresolved symbols in object files.\n"));
  fprintf(file, _("  -z execstack                Mark executable as requiring executable stack\n"));
  fprintf(file, _("  -z initfirst                Mark DSO to be initialized first at runtime\n"));
  fprintf(file, _("  -z interpose                Mark object to interpose all DSOs but executable\n"));
  fprintf(file, _("  -z lazy                     Mark object lazy runtime binding (default)\n"));
  fprintf(file, _("  -z loadfltr                 Mark object requiring immediate process\n"));
  fprintf(file, _("  -z muldefs                  Allow multiple definitions\n"));
  fprintf(file, _("  -z nocombreloc              Don't merge dynamic relocs into one section\n"));
  fprintf(file, _("  -z nocopyreloc              Don't create copy relocs\n"));
  fprintf(file, _("  -z nodefaultlib             Mark object not to use default search paths\n"));
  fprintf(file, _("  -z nodelete                 Mark DSO non-deletable at runtime\n"));
  fprintf(file, _("  -z nodlopen                 Mark DSO not available to dlopen\n"));
  fprintf(file, _("  -z nodump                   Mark DSO not available to dldump\n"));
  fprintf(file, _("  -z noexecstack              Mark executable as not requiring executable stack\n"));
  fprintf(file, _("  -z norelro                  Don't create RELRO program header\n"));
  fprintf(file, _("  -z now                      Mark object non-lazy runtime binding\n"));
  fprintf(file, _("  -z origin                   Mark object requiring immediate $ORIGIN\n"
                  "                                processing at runtime\n"));
  fprintf(file, _("  -z relro                    Create RELRO program header\n"));
  fprintf(file, _("  -z max-page-size=SIZE       Set maximum page size to SIZE\n"));
  fprintf(file, _("  -z common-page-size=SIZE    Set common page size to SIZE\n"));
  fprintf(file, _("  -z KEYWORD                  Ignored for Solaris compatibility\n"));
  fprintf(file, _("  --emit-stub-syms            Label linker stubs with a symbol.\n"
                  "  --no-emit-stub-syms         Don't label linker stubs with a symbol.\n"
                  "  --no-tls-optimize           Don't try to optimize TLS accesses.\n"
                  "  --no-tls-get-addr-optimize  Don't use a special __tls_get_addr call.\n"
                  "  --secure-plt                Use new-style PLT if possible.\n"
                  "  --bss-plt                   Force old-style BSS PLT.\n"
                  "  --sdata-got                 Force GOT location just before .sdata.\n"));
}

// Sets the class of a shared library from the flags of its input statement and returns false in
// every case. With both flags set the class is DYN_AS_NEEDED alone; with both clear it is
// DYN_NO_ADD_NEEDED; with only add_needed_dynamic set it is 0 and the library's class is left
// alone.
bool vlkelf32ppc_load_symbols(lang_input_stmt *entry) {
  kodo_file *file = entry->file;
  if (entry->just_syms && (file->flags & DYNAMIC) != 0)
    einfo(_("%P%F: --just-symbols may not be used on DSO: %B\n"), file);
  int link_class = 0;
  if (entry->add_needed_regular) link_class = DYN_AS_NEEDED;
  if (!entry->add_needed_dynamic) link_class |= DYN_NO_ADD_NEEDED;
  if (link_class != 0 && (file->flags & DYNAMIC) != 0) kodo_elf_set_dyn_lib_class(file, link_class);
  return false;
}

// Tries the shared form of a -l library in one search directory. For directory /usr/lib, filename
// m and an empty arch, it tries /usr/lib/libm.so. Returns true once a file has been opened,
// whether or not it proves to be a shared object.
bool vlkelf32ppc_open_dynamic_archive(const char *arch, lnkfile_search_dir *search, lang_input_stmt *entry) {
  if (!entry->is_archive) return false;
  char *string = concat(search->name, "/lib", entry->filename, arch, ".so", nullptr);
  if (!lnkfile_try_open_kodo(string, entry)) {
    free(string);
    return false;
  }
  // On success the statement keeps the string, so it is freed only on the failure path.
  entry->filename = string;
  // The format check comes first, since the file's flags are filled in when its format is
  // recognised. The base name is used so that the search directory does not end up in the needed
  // entry.
  if (kodo_check_format(entry->file, kodo_object) && (entry->file->flags & DYNAMIC) != 0)
    kodo_elf_set_dt_needed_name(entry->file, lbasename(entry->filename));
  return true;
}

void ppc_after_open() {
  if (is_ppc_elf(link_info.output_file)) select_plt_and_got();
  if (link_info.hash->type != kodo_link_elf_hash_table) return;
  vlkelf32ppc_create_build_id();
  if (link_info.relocatable) return;
  create_eh_frame_hdr();
  if (!link_info.executable) return;
  vlkelf32ppc_search_needed();
}

void ppc_before_allocation() {
  // The order of the operands matters: setup runs for every PowerPC ELF output, even with
  // --no-tls-optimize, while optimization runs only if setup returned a section and the option is
  // absent. A failed optimization ends the function before any sizing.
  if (is_ppc_elf(link_info.output_file) &&
      ppc_elf_tls_setup(link_info.output_file, &link_info, no_tls_get_addr_opt) != nullptr && !notlsopt &&
      !ppc_elf_tls_optimize(link_info.output_file, &link_info)) {
    einfo("%X%P: TLS problem %E\n");
    return;
  }
  if (link_info.hash->type == kodo_link_elf_hash_table) _kodo_elf_tls_setup(link_info.output_file, &link_info);

  // Script symbols must be in the ELF table before the dynamic sections are sized, and before
  // mark_script_values looks them up.
  lang_for_each_statement(find_statement_assignment);
  if (link_info.shared && link_info.hash->type == kodo_link_elf_hash_table) mark_script_values();

  const char *rpath = command_line.rpath;
  // The environment variable counts only when the command line gave no rpath.
  if (rpath == nullptr) rpath = getenv("LD_RUN_PATH");
  collect_dependency_audits();

  kodo_section *sinterp = nullptr;
  if (!kodo_elf_size_dynamic_sections(link_info.output_file, command_line.soname, rpath, command_line.filter_shlib,
                                      audit, depaudit, command_line.auxiliary_filters, &link_info, &sinterp,
                                      lang_elf_version_info))
    einfo("%P%F: failed to set dynamic section sizes: %E\n");
  if (command_line.interpreter != nullptr && sinterp != nullptr) {
    // The section points straight at the option string instead of a copy, so that string must stay
    // alive until the output is written. The size includes the terminating NUL.
    sinterp->contents = reinterpret_cast<uint8_t *>(const_cast<char *>(command_line.interpreter));
    sinterp->size = strlen(command_line.interpreter) + 1;
  }

  report_gnu_warnings();

  before_allocation_default();

  // The second half of the dynamic sizing, held back until the default allocation step has run.
  if (!kodo_elf_size_dynsym_hash_dynstr(link_info.output_file, &link_info))
    einfo("%P%F: failed to set dynamic section sizes: %E\n");

  maybe_enable_relaxation();
}

// Repeats layout and segment mapping, since the size of the program headers shifts section
// addresses and the addresses in turn decide how many headers are needed. At most ten passes are
// made.
void vlkelf32ppc_after_allocation() {
  bool need_layout = kodo_elf_discard_info(link_info.output_file, &link_info);
  int tries = 10;
  kodo_file *out = link_info.output_file;
  do {
    lang_relax_sections(need_layout);
    need_layout = elf_sort_link_order_sections();
    if (out->target->family == kodo_family_elf && !link_info.relocatable) {
      uint64_t phdr_size = elf_tdata(out)->program_header_size;
      // Without PHDRS in the script, the map of the previous pass is thrown away so that it is
      // rebuilt from the current addresses; a map the user specified is kept.
      if (lang_phdr_list == nullptr) elf_tdata(out)->segment_map = nullptr;
      if (!_kodo_elf_map_sections_to_segments(out, &link_info)) einfo("%F%P: map sections to segments failed: %E\n");
      if (phdr_size != elf_tdata(out)->program_header_size) {
        // In the first four passes, with tries from 10 down to 7, any change of size calls for a
        // new layout. After that only growth does; a smaller size is set back to the earlier one,
        // which leaves spare room but stops the size from swinging back and forth.
        if (tries > 6)
          need_layout = true;
        else if (phdr_size < elf_tdata(out)->program_header_size)
          need_layout = true;
        else
          elf_tdata(out)->program_header_size = phdr_size;
      }
    }
  } while (need_layout && --tries);
  // tries reaches 0 only if the tenth pass still asked for another layout; a loop that settles
  // earlier leaves it positive.
  if (tries == 0) einfo(_("%P%F: looping in map_segments"));
}
