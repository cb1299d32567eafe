/* The link driver: the fixed order of the link's steps over the statement
   model, opening the output, the architecture check and the entry point;
   then output writing, which turns the model into link orders.  */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include <sys/stat.h>

#include "kodo/elf-kodo.h"
#include "kodo/elf-link.h"
#include "lnk/lnk.h"
#include "lnk/lnkctor.h"
#include "lnk/lnkemul.h"
#include "lnk/lnkfile.h"
#include "lnk/lnkgram.h"
#include "lnk/lnklang.h"
#include "lnk/lnkmisc.h"
#include "quill/outputs.h"
#include "quill/quill.h"
#include "quill/safe-ctype.h"

namespace {

// Takes a link from the parsed script to the written output. lang_process runs steps that build on
// one another: open the output and create its symbol table, read the inputs, decide which sections
// stay, place and size them, then settle addresses and the entry point. lnkwrite then walks the
// same statements, makes link orders for the pieces with contents, splits sections if asked and
// calls the target's final link. State passes through link_info and the statement lists. winner
// holds the best candidate of a closest_target_match search and is cleared before it.
const kodo_target *winner;

bool target_named(const kodo_target *target, void *data) {
  return strcmp(target->name, static_cast<const char *>(data)) == 0;
}

/* Lower-cased copy without the first "big" and then the first "little".  */
std::string name_key(const char *name) {
  std::string s(name);
  for (char &c : s) c = static_cast<char>(TOLOWER(static_cast<unsigned char>(c)));
  for (const char *cut : {"big", "little"}) {
    size_t at = s.find(cut);
    if (at != std::string::npos) s.erase(at, strlen(cut));
  }
  return s;
}

// Scores how alike two names are: the length of their common start, times ten for a full match.
// elf32-bigarm and elf32-littlearm both reduce to elf32-arm and score 90; elf32-bigmips against
// elf32-littlearm scores 6.
int name_compare(const char *first, const char *second) {
  std::string a = name_key(first), b = name_key(second);
  int result = 0;
  for (;; ++result) {
    char ca = static_cast<size_t>(result) < a.size() ? a[result] : '\0';
    char cb = static_cast<size_t>(result) < b.size() ? b[result] : '\0';
    if (ca != cb) break;
    if (ca == '\0') {
      result *= 10;
      break;
    }
  }
  return result;
}

// Returns false even for a good candidate so that the search goes on to the remaining targets; the
// result is left in winner. On equal scores the earlier target stays.
bool closest_target_match(const kodo_target *target, void *data) {
  const kodo_target *original = static_cast<const kodo_target *>(data);
  if (command_line.endian == ENDIAN_BIG && target->data_order != kodo_endian_big) return false;
  if (command_line.endian == ENDIAN_LITTLE && target->data_order != kodo_endian_little) return false;
  if (target->family != original->family) return false;
  // The generic ELF targets name no processor, so they are not taken as a counterpart. If nothing
  // else fits, winner stays null.
  for (const char *generic : {"elf32-big", "elf64-big", "elf32-little", "elf64-little"})
    if (strcmp(target->name, generic) == 0) return false;
  if (winner == nullptr) {
    winner = target;
    return false;
  }
  if (name_compare(target->name, original->name) > name_compare(winner->name, original->name)) winner = target;
  return false;
}

}  // namespace

/* An output must not be one of the input files named so far (on the
   command line or by scripts), nor another output of the link; a library
   a search finds is compared with the outputs when it is opened.  */
void claim_output_file(const char *name) {
  // Remembers how far the chain was read, so a later call notes only the inputs added since.
  static lang_input_stmt *last_noted;
  lang_input_stmt *f = last_noted != nullptr ? last_noted->next_real : input_file_chain.head;
  for (; f != nullptr; f = f->next_real) {
    if (f->real && f->filename != nullptr && !f->search_dirs) outputs_note_input(f->filename);
    last_noted = f;
  }
  bool output;
  if (const char *same = outputs_claim(name, &output)) {
    outputs_abandon();
    if (output) einfo(_("%P%F: output file '%s' is the same file as output file '%s'\n"), name, same);
    einfo(_("%P%F: input file '%s' is the same as output file\n"), same);
  }
}

void claim_link_output(const char *name) {
  // The same name again would clash with its own earlier claim, so an immediate repeat returns at
  // once.
  static const char *claimed;
  if (claimed != nullptr && strcmp(claimed, name) == 0) return;
  claim_output_file(name);
  claimed = name;
  if (char *copy = exe_copy_name(name)) {
    claim_output_file(copy);
    free(copy);
  }
}

namespace {

kodo_file *open_output(const char *name) {
  output_target = lang_get_output_target();
  if (command_line.endian != ENDIAN_UNSET) {
    const kodo_target *target = kodo_search_for_target(target_named, const_cast<char *>(output_target));
    if (target != nullptr) {
      kodo_endian desired = command_line.endian == ENDIAN_BIG ? kodo_endian_big : kodo_endian_little;
      if (target->data_order != desired) {
        // The target's own counterpart in the wanted byte order is tried first, and the search by
        // name only when that does not fit.
        if (target->alternative_target != nullptr && target->alternative_target->data_order == desired)
          output_target = target->alternative_target->name;
        else {
          // Clears the result of an earlier search. If it is still null afterwards, output_target
          // stays as it was and the link goes on after a warning.
          winner = nullptr;
          kodo_search_for_target(closest_target_match, const_cast<kodo_target *>(target));
          if (winner == nullptr)
            einfo(_("%P: warning: could not find any targets that match endianness requirement\n"));
          else
            output_target = winner->name;
        }
      }
    }
  }

  claim_link_output(name);
  /* The output is written beside its name and put in place when the link
     is done: an input met later (named by a script read then) may be the
     file the name holds, which stays as it is until then.  Only this file
     is the link's to remove when it fails: an OUTPUT statement read later
     names no file this link made.  */
  int error = outputs_begin(name, output_kind::object);
  kodo_file *output = error == 0 ? kodo_openw(name, output_target) : nullptr;
  if (output == nullptr) {
    outputs_abandon();
    if (error != 0) {
      // Set after outputs_abandon, whose own calls could change errno, so that %E tells why the
      // output could not be begun.
      errno = error;
      kodo_set_error(kodo_error_system_call);
    }
    if (kodo_get_error() == kodo_error_invalid_target) einfo(_("%P%F: target %s not found\n"), output_target);
    einfo(_("%P%F: cannot open output file %s: %E\n"), name);
  }
  delete_output_file_on_failure = true;
  if (!kodo_set_format(output, kodo_object)) einfo(_("%P%F:%s: can not make object file: %E\n"), name);
  if (!output->target->set_arch_mach(output, lnkfile_output_architecture, lnkfile_output_machine))
    einfo(_("%P%F:%s: can not set architecture: %E\n"), name);
  link_info.output_file = output;
  link_info.hash = output->target->link_hash_table_create(output);
  if (link_info.hash == nullptr) {
    // The Verilog writer only dumps the bytes of a program already linked.
    if (output->target->family == kodo_family_verilog)
      einfo(_("%P%F: cannot link into verilog output: link the program, then write it with `strip -O verilog'\n"));
    einfo(_("%P%F: can not create hash table: %E\n"));
  }
  kodo_set_gp_size(output, g_switch_value);
  return output;
}

void lnklang_open_output(lang_statement *statement) {
  switch (statement->kind) {
    case lang_output_statement_enum: {
      LNK_ASSERT(link_info.output_file == nullptr);
      kodo_file *out = open_output(stmt_cast<lang_output_stmt>(statement)->name);
      lnkemul_set_output_arch();
      if (config.magic_demand_paged && !link_info.relocatable)
        out->flags |= D_PAGED;
      else
        out->flags &= ~D_PAGED;
      if (config.text_read_only)
        out->flags |= WP_TEXT;
      else
        out->flags &= ~WP_TEXT;
      if (link_info.traditional_format)
        out->flags |= TRADITIONAL_FORMAT;
      else
        out->flags &= ~TRADITIONAL_FORMAT;
    } break;
    // Statement order counts: lang_get_output_target sees this target only if it comes before the
    // output statement.
    case lang_target_statement_enum: current_target = stmt_cast<lang_target_stmt>(statement)->target; break;
    default: break;
  }
}

// Opens inputs in order until one proves to be an object file, and returns that file's target.
// Archives do not pass the format test and are stepped over. Null means no input qualified.
const char *get_first_input_target() {
  for (lang_input_stmt *s = file_chain.head; s != nullptr; s = s->next_file)
    if (s->real) {
      lnkfile_open_file(s);
      if (s->file != nullptr && kodo_check_format(s->file, kodo_object)) return s->file->target->name;
    }
  return nullptr;
}

void ignore_kodo_errors(const char *, ...) {}

void lang_check() {
  kodo_file *out = link_info.output_file;
  for (lang_input_stmt *file = file_chain.head; file != nullptr; file = file->next_file) {
    kodo_file *input = file->file;
    const kodo_arch_info *compatible = kodo_arch_get_compatible(input, out, command_line.accept_unknown_input_arch);
    // Relocations of one format cannot be carried over into another, so an input that has some
    // ends the link here, even when mismatch warnings are off.
    if ((link_info.relocatable || link_info.emit_relocs) &&
        (compatible == nullptr || input->target->family != out->target->family) && (input->flags & HAS_RELOC) != 0)
      einfo(_("%P%F: Relocatable linking with relocations from format %s (%B) to format %s (%B) is not supported\n"),
            input->target->name, input, out->target->name, out);
    if (compatible == nullptr) {
      if (command_line.warn_mismatch)
        einfo(_("%P%X: %s architecture of input file `%B' is incompatible with %s output\n"),
              kodo_printable_name(input), input, kodo_printable_name(out));
    } else if (input->section_count != 0) {
      // An input without sections does not get here, so it cannot alter the output's private data.
      // The silent error handler is in place only for the merge and is taken out right after it.
      kodo_error_handler_type saved = nullptr;
      if (!command_line.warn_mismatch) saved = kodo_set_error_handler(ignore_kodo_errors);
      if (!out->target->merge_private_kodo_data(input, out) && command_line.warn_mismatch)
        einfo(_("%P%X: failed to merge target specific data of file %B\n"), input);
      if (!command_line.warn_mismatch) kodo_set_error_handler(saved);
    }
  }
}

/* Whether NAME is a constructor or destructor table, with or without a
   priority: the final link's script keeps them all, while the relocatable
   script leaves most to orphan placement so that a priority in the name
   reaches the final link.  */
bool constructor_table(const char *name) {
  static const char *const tables[] = {".ctors", ".dtors", ".init_array", ".fini_array"};
  for (const char *t : tables) {
    size_t len = strlen(t);
    // .ctors and .ctors.00100 match, .ctorsx does not.
    if (strncmp(name, t, len) == 0 && (name[len] == '.' || name[len] == '\0')) return true;
  }
  return false;
}

/* The walk over the symbols that script expressions read: what it does with
   each name, and which PROVIDE statements it takes as performed.  */
struct script_ref_walk {
  void (*func)(const char *name);
  bool (*performed)(const char *dst);
} ref_walk;

void tree_refs(const exp_tree *tree) { exp_symbol_refs(tree, ref_walk.func, ref_walk.performed); }

void statement_refs(lang_statement *s) {
  switch (s->kind) {
    case lang_output_section_statement_enum: {
      lang_output_section_stmt *os = stmt_cast<lang_output_section_stmt>(s);
      // An output section with a negative constraint is passed over, so names in its address
      // expressions do not count as read.
      if (os->constraint < 0) break;
      tree_refs(os->addr_tree);
      tree_refs(os->load_base);
      tree_refs(os->update_dot_tree);
    } break;
    case lang_assignment_statement_enum: tree_refs(stmt_cast<lang_assignment_stmt>(s)->exp); break;
    case lang_data_statement_enum: tree_refs(stmt_cast<lang_data_stmt>(s)->exp); break;
    case lang_reloc_statement_enum: {
      lang_reloc_stmt *r = stmt_cast<lang_reloc_stmt>(s);
      if (r->name != nullptr) ref_walk.func(r->name);
      tree_refs(r->addend_exp);
    } break;
    case lang_address_statement_enum: tree_refs(stmt_cast<lang_address_stmt>(s)->address); break;
    default: break;
  }
}

void script_refs(void (*func)(const char *name), bool (*performed)(const char *dst)) {
  ref_walk = {func, performed};
  lang_for_each_statement(statement_refs);
  for (lang_phdr *p = lang_phdr_list; p != nullptr; p = p->next) {
    tree_refs(p->at);
    tree_refs(p->flags);
  }
}

/* Every name a script expression reads, PROVIDE sources among them.  */
std::unordered_set<std::string_view> *script_names;

// script_names points at a set local to lang_gc_sections, so this function and provide_performed
// work only during the walks made there. The set holds views, so the names must outlive it.
void note_script_name(const char *name) { script_names->insert(name); }

bool every_provide(const char *) { return true; }

// In the second walk a PROVIDE counts only if its symbol is wanted, judged with the names gathered
// in the first.
bool provide_performed(const char *dst) { return exp_provide_wanted(dst, script_names->count(dst) != 0); }

/* A symbol whose value a script expression reads keeps its section through
   garbage collection, as one named by -u or ENTRY does: it joins the roots
   handed to the library.  */
void add_gc_root(const char *name) {
  // New roots go in front, so the entry and -u chain that lang_process set up stays unchanged
  // behind them.
  kodo_sym_chain *root = static_cast<kodo_sym_chain *>(stat_alloc(sizeof(kodo_sym_chain)));
  root->name = name;
  root->next = link_info.gc_roots;
  link_info.gc_roots = root;
}

void lang_gc_sections() {
  lang_gc_sections_1(statement_list.head);
  if (link_info.gc_sections) {
    std::unordered_set<std::string_view> names;
    script_names = &names;
    // Two walks are needed because a PROVIDE may depend on a name read anywhere in the script,
    // even further on. With PROVIDE(a = b) and x = a, the first walk collects a, so the second can
    // take the PROVIDE as performed and make b a root.
    script_refs(note_script_name, every_provide);
    script_refs(add_gc_root, provide_performed);
    script_names = nullptr;
  }
  if (link_info.relocatable)
    for (lang_input_stmt *f = file_chain.head; f != nullptr; f = f->next_file)
      for (kodo_section *sec = f->file->sections; sec != nullptr; sec = sec->next) {
        // A relocatable link leaves exclusion to the final link, except for debugging sections.
        // build_link_order drops whatever still has the flag.
        if ((sec->flags & SEC_DEBUGGING) == 0) sec->flags &= ~SEC_EXCLUDE;
        // Must come before the gc_sections call below, which could otherwise drop tables that no
        // symbol refers to.
        if (constructor_table(sec->name)) sec->flags |= SEC_KEEP;
      }
  if (link_info.gc_sections) link_info.output_file->target->gc_sections(link_info.output_file, &link_info);
}

void set_start(kodo_vma value, const char *name_for_message) {
  if (!kodo_set_start_address(link_info.output_file, value)) {
    if (name_for_message != nullptr) einfo(_("%P%F:%s: can't set start address\n"), name_for_message);
    einfo(_("%P%F: can't set start address\n"));
  }
}

void lang_end() {
  bool warn;
  // Relocatable output and shared libraries commonly have no entry point, so a missing one is
  // worth a warning only if it was given on the command line.
  if ((link_info.relocatable && !link_info.gc_sections) || (link_info.shared && !link_info.executable))
    warn = entry_from_cmdline;
  else
    warn = true;

  // Tested before the default name is filled in just below; after that, a link without a given
  // entry could no longer be told apart.
  if (link_info.gc_sections && link_info.relocatable && entry_symbol.name == nullptr && entry_symbol.next == nullptr)
    einfo(_("%P%F: gc-sections requires either an entry or an undefined symbol\n"));

  if (entry_symbol.name == nullptr) {
    entry_symbol.name = entry_symbol_default;
    warn = false;
  }

  kodo_link_hash_entry *h = kodo_link_hash_lookup(link_info.hash, entry_symbol.name, false, false, true);
  // The definition must also have a place in the output: a symbol in a dropped section has no
  // address to start at.
  if (h != nullptr && (h->type == kodo_link_hash_defined || h->type == kodo_link_hash_defweak) &&
      h->u.def.section->output_section != nullptr) {
    // A value of 0x10 in an input section at offset 0x200 of an output section at 0x400000 gives
    // 0x400210.
    kodo_vma val = h->u.def.value + h->u.def.section->output_section->vma + h->u.def.section->output_offset;
    set_start(val, entry_symbol.name);
    return;
  }
  const char *send;
  kodo_vma val = kodo_scan_vma(entry_symbol.name, &send, 0);
  // The name counts as a number only if the scan used all of it: 0x8000 does, 0x8000x does not.
  if (*send == '\0') {
    set_start(val, nullptr);
    return;
  }
  // The last resort is the start of entry_section. If the output has no such section either, no
  // start address is set.
  kodo_section *ts = kodo_get_section_by_name(link_info.output_file, entry_section);
  if (ts != nullptr) {
    if (warn) einfo(_("%P: warning: cannot find entry symbol %s; defaulting to %V\n"), entry_symbol.name, ts->vma);
    set_start(ts->vma, nullptr);
  } else if (warn)
    einfo(_("%P: warning: cannot find entry symbol %s; not setting start address\n"), entry_symbol.name);
}

}  // namespace

// The first source that has an answer wins: an output target already set, a TARGET statement, the
// first object among the inputs, the default. The test against default_target compares pointers,
// which works because lang_process assigns that same pointer before the walk.
const char *lang_get_output_target() {
  if (output_target != nullptr) return output_target;
  if (current_target != default_target) return current_target;
  const char *target = get_first_input_target();
  if (target != nullptr) return target;
  return default_target;
}

void insert_undefined(const char *name) {
  kodo_link_hash_entry *h = kodo_link_hash_lookup(link_info.hash, name, true, false, true);
  if (h == nullptr) einfo(_("%P%F: kodo_link_hash_lookup failed: %E\n"));
  // Only a new entry is made undefined; a name already known keeps its state. The null file shows
  // that no input made the reference.
  if (h->type == kodo_link_hash_new) {
    h->type = kodo_link_hash_undefined;
    h->u.undef.file = nullptr;
    kodo_link_add_undef(link_info.hash, h);
  }
}

void lang_process() {
  if (link_info.dynamic_list != nullptr) lang_finalize_version_expr_head(&link_info.dynamic_list->head);

  current_target = default_target;
  // Creates link_info.output_file and link_info.hash, which the steps below depend on.
  lang_for_each_statement(lnklang_open_output);
  init_opb();

  lnkemul_create_output_section_statements();

  // Done before the inputs are read, so that these names can pull members out of archives.
  for (kodo_sym_chain *u = entry_symbol.next; u != nullptr; u = u->next) insert_undefined(u->name);

  if (!kodo_section_already_linked_table_init()) einfo(_("%P%F: Failed to create hash table: %E\n"));

  // The walk that opened the output may have met TARGET statements, so reading the inputs starts
  // again from the default.
  current_target = default_target;
  open_input_kodos(statement_list.head, false);

  // entry_symbol heads the chain of undefined names asked for by the user. Without an entry name
  // the head is empty, and the roots start at the one after it.
  link_info.gc_roots = entry_symbol.name != nullptr ? &entry_symbol : entry_symbol.next;

  lnkemul_after_open();
  kodo_section_already_linked_table_free();

  lang_check();

  if (command_line.version_exports_section != nullptr) lang_do_version_exports_section();

  // The inputs have filled the sets by now, and the new statements must exist before sections are
  // mapped and sized.
  lnkctor_build_sets();

  lang_gc_sections();

  lang_common();

  update_wild_statements(statement_list.head);
  map_input_to_output_sections(statement_list.head, nullptr, nullptr);
  process_insert_statements();
  /* The symbols are in: the table's index, which served their look-ups,
     would only add to the memory of the rest of the link.  */
  if (link_info.hash != nullptr) kodo_hash_table_drop_index(&link_info.hash->table);

  lang_place_orphans();

  if (!link_info.relocatable) {
    /* Sections that could not be taken in for want of memory would be
       written unmerged: the link fails instead.  */
    if (!link_info.output_file->target->merge_sections(link_info.output_file, &link_info) &&
        kodo_get_error() == kodo_error_no_memory)
      einfo(_("%P%F: can not merge sections: %E\n"));
    kodo_section *found = kodo_get_section_by_name(link_info.output_file, ".text");
    if (found != nullptr) {
      if (config.text_read_only)
        found->flags |= SEC_READONLY;
      else
        found->flags &= ~SEC_READONLY;
    }
  }

  lnkemul_before_allocation();

  // Recorded before sizing, since the number of program headers decides how much room they take at
  // the start of the image.
  if (lang_phdr_list != nullptr) lang_record_phdrs();

  if (link_info.relro && !link_info.relocatable) lang_find_relro_sections();

  lang_size_sections(nullptr, !relaxation_enabled());

  lnkemul_after_allocation();

  lang_set_startof();

  lang_do_assignments();

  lnkemul_finish();

  /* Addresses cut to the output's width would make a wrong image: the
     link stops before anything is written, after the overlap check has
     said where the wrapped sections land.  */
  bool fits = lang_check_section_ranges();
  if (command_line.check_section_addresses) lang_check_section_addresses();
  if (!fits) xexit(1);

  // The entry address is computed from section addresses, so it waits until they are settled and
  // checked.
  lang_end();
}

/* ---- Output writing ----------------------------------------------------------- */

namespace {

kodo_link_order *new_link_order(kodo_section *output_section) {
  kodo_link_order *lo = kodo_new_link_order(link_info.output_file, output_section);
  if (lo == nullptr) einfo(_("%P%F: kodo_new_link_order failed: %E\n"));
  return lo;
}

/* Whether the piece last added to OUTPUT_SECTION is an SHF_LINK_ORDER
   section: the final link lays such sections out again and makes its own
   gaps, so the padding after one is left out.  */
bool after_link_order_section(const kodo_section *output_section) {
  // Link orders are added in statement order, so the tail is the piece just before the padding. It
  // is null at the start of a section, and padding there is kept.
  const kodo_link_order *last = output_section->map_tail.link_order;
  kodo_vma vma;
  return last != nullptr && last->type == kodo_indirect_link_order &&
         _kodo_elf_link_order_vma(link_info.output_file, last->u.indirect.section, false, &vma);
}

// Decides whether pieces of an output section get link orders. One without contents gets none for
// them, unless it is both loaded and thread-local.
bool has_output_contents(const kodo_section *s) {
  return (s->flags & SEC_HAS_CONTENTS) != 0 || ((s->flags & SEC_LOAD) != 0 && (s->flags & SEC_THREAD_LOCAL) != 0);
}

void build_data_order(lang_data_stmt *d) {
  kodo_section *output_section = d->output_section;
  kodo_file *out = link_info.output_file;
  LNK_ASSERT(output_section->owner == out);
  kodo_link_order *lo = new_link_order(output_section);
  lo->type = kodo_data_link_order;
  lo->offset = d->output_offset;
  // Eight bytes hold the widest value. The final link reads them later, so they come from the
  // output file's memory and not from the stack.
  lo->u.data.contents = static_cast<uint8_t *>(kodo_alloc(out, 8));
  if (lo->u.data.contents == nullptr) einfo(_("%P%F: kodo_new_link_order failed: %E\n"));
  kodo_vma value = d->value;

  if (out->target->data_order == kodo_endian_unknown) {
    /* Unknown byte order: the stores are big-endian, so a little-endian
       choice swaps the value within its size.  */
    bool swap = false;
    // With no choice on the command line, the first input that is open decides.
    if (command_line.endian == ENDIAN_LITTLE)
      swap = true;
    else if (command_line.endian == ENDIAN_UNSET)
      for (lang_input_stmt *s = file_chain.head; s != nullptr; s = s->next_file)
        if (s->file != nullptr) {
          swap = s->file->target->data_order == kodo_endian_little;
          break;
        }
    if (swap) {
      // A LONG of 0x11223344 is put down as 44 33 22 11 and read back big-endian as 0x44332211.
      // The big-endian store below then writes 44 33 22 11, the little-endian form of the
      // original.
      uint8_t buffer[8];
      switch (d->type) {
        case QUAD:
        case SQUAD:
          kodo_putl64(value, buffer);
          value = kodo_getb64(buffer);
          break;
        case LONG:
          kodo_putl32(value, buffer);
          value = kodo_getb32(buffer);
          break;
        case SHORT:
          kodo_putl16(value, buffer);
          value = kodo_getb16(buffer);
          break;
        case BYTE: break;
        default: lnk_abort(__FILE__, __LINE__, "build_link_order");
      }
    }
  }

  switch (d->type) {
    case QUAD:
    case SQUAD:
      out->target->putx64(value, lo->u.data.contents);
      lo->size = 8;
      break;
    case LONG:
      out->target->putx32(value, lo->u.data.contents);
      lo->size = 4;
      break;
    case SHORT:
      out->target->putx16(value, lo->u.data.contents);
      lo->size = 2;
      break;
    case BYTE:
      lo->u.data.contents[0] = static_cast<uint8_t>(value);
      lo->size = 1;
      break;
    default: lnk_abort(__FILE__, __LINE__, "build_link_order");
  }
  lo->data_size = static_cast<unsigned int>(lo->size);
}

// Run for each statement once addresses are settled. Kinds that stand for no bytes, such as
// assignments, fall to the default and leave no link order.
void build_link_order(lang_statement *statement) {
  switch (statement->kind) {
    case lang_data_statement_enum: build_data_order(stmt_cast<lang_data_stmt>(statement)); break;
    case lang_reloc_statement_enum: {
      lang_reloc_stmt *rs = stmt_cast<lang_reloc_stmt>(statement);
      kodo_section *output_section = rs->output_section;
      LNK_ASSERT(output_section->owner == link_info.output_file);
      kodo_link_order *lo = new_link_order(output_section);
      lo->offset = rs->output_offset;
      lo->size = kodo_get_reloc_size(rs->howto);
      lo->u.reloc.p = static_cast<kodo_link_order_reloc *>(xmalloc(sizeof(kodo_link_order_reloc)));
      lo->u.reloc.p->reloc = rs->reloc;
      lo->u.reloc.p->addend = static_cast<kodo_signed_vma>(rs->addend_value);
      if (rs->name == nullptr) {
        lo->type = kodo_section_reloc_link_order;
        // The output can only refer to its own sections, so a relocation against an input section
        // moves to the output section that holds it, with the offset added: addend 8 and offset
        // 0x40 give 0x48.
        if (rs->section->owner == link_info.output_file)
          lo->u.reloc.p->u.section = rs->section;
        else {
          lo->u.reloc.p->u.section = rs->section->output_section;
          lo->u.reloc.p->addend += static_cast<kodo_signed_vma>(rs->section->output_offset);
        }
      } else {
        lo->type = kodo_symbol_reloc_link_order;
        lo->u.reloc.p->u.name = rs->name;
      }
    } break;
    case lang_input_section_enum: {
      kodo_section *i = stmt_cast<lang_input_section_stmt>(statement)->section;
      lang_input_stmt *in = static_cast<lang_input_stmt *>(i->owner->user_data);
      if ((in != nullptr && in->just_syms) || (i->flags & SEC_EXCLUDE) != 0) break;
      kodo_section *output_section = i->output_section;
      LNK_ASSERT(output_section->owner == link_info.output_file);
      if (!has_output_contents(output_section)) break;
      kodo_link_order *lo = new_link_order(output_section);
      if ((i->flags & SEC_NEVER_LOAD) != 0) {
        // The section's own bytes are not copied; a single zero byte serves as the pattern for its
        // i->size bytes. It is static because the link order keeps the pointer after this call.
        static uint8_t zero[1] = {0};
        lo->type = kodo_data_link_order;
        lo->u.data.contents = zero;
        lo->data_size = 1;
      } else {
        lo->type = kodo_indirect_link_order;
        lo->u.indirect.section = i;
        LNK_ASSERT(i->output_section == output_section);
      }
      lo->size = i->size;
      lo->offset = i->output_offset;
    } break;
    case lang_padding_statement_enum: {
      lang_padding_stmt *p = stmt_cast<lang_padding_stmt>(statement);
      kodo_section *output_section = p->output_section;
      LNK_ASSERT(output_section->owner == link_info.output_file);
      if (has_output_contents(output_section) && (output_section->flags & SEC_NEVER_LOAD) == 0 &&
          !after_link_order_section(output_section)) {
        kodo_link_order *lo = new_link_order(output_section);
        lo->type = kodo_data_link_order;
        lo->size = p->size;
        lo->offset = p->output_offset;
        // The fill pattern may be shorter than the gap: data_size is the length of the pattern,
        // size the room it has to cover.
        lo->u.data.contents = p->fill->data;
        lo->data_size = static_cast<unsigned int>(p->fill->size);
      }
    } break;
    default: break;
  }
}

// True for string tables such as .stabstr. Other data refers to their strings by offset, which a
// split would break.
bool unsplittable_name(const char *name) {
  if (strncmp(name, ".stab", 5) == 0) {
    size_t len = strlen(name);
    return len >= 3 && strcmp(name + len - 3, "str") == 0;
  }
  return strcmp(name, "$QRX_STRINGS$") == 0;
}

// Makes an empty section modelled on s, with a symbol at its start. The new name derives from
// name, the section's name before any split. split_sections then moves link orders in and sets
// size and addresses.
kodo_section *clone_section(kodo_file *abfd, kodo_section *s, const char *name, int *count) {
  size_t len = strlen(name);
  char *tname = xstrdup(name);
  while (len > 0 && ISDIGIT(static_cast<unsigned char>(tname[len - 1]))) --len;
  // A dotted number left by an earlier split is cut off: .text.12 becomes .text, while abc12 has
  // no dot before its digits and stays.
  if (len > 1 && tname[len - 1] == '.') tname[len - 1] = '\0';
  if ((abfd->target->family == kodo_family_coff || abfd->target->family == kodo_family_xcoff) && strlen(tname) > 5) {
    if (strncmp(name, ".stab", 5) == 0 || strcmp(name, "$QRX_SYMBOLS$") == 0)
      einfo(_("%F%P: cannot create split section name for %s\n"), name);
    // Five characters leave room for a suffix within COFF's eight-character names: .rodata becomes
    // .roda.
    tname[5] = '\0';
  }
  char *unique = kodo_get_unique_section_name(abfd, tname, count);
  /* The section keeps a copy in the output file's pool.  */
  char *sname = nullptr;
  if (unique != nullptr) {
    size_t len = strlen(unique) + 1;
    sname = static_cast<char *>(kodo_alloc(abfd, len));
    if (sname != nullptr) memcpy(sname, unique, len);
    free(unique);
  }
  kodo_section *n = sname != nullptr ? kodo_make_section_anyway(abfd, sname) : nullptr;
  kodo_link_hash_entry *h = n != nullptr ? kodo_link_hash_lookup(link_info.hash, sname, true, true, false) : nullptr;
  if (h == nullptr) einfo(_("%F%P: clone section failed: %E\n"));
  free(tname);
  h->type = kodo_link_hash_defined;
  h->u.def.value = 0;
  h->u.def.section = n;
  n->flags = s->flags;
  n->vma = s->vma;
  n->vma_set = s->vma_set;
  n->lma = s->lma;
  n->size = 0;
  n->output_offset = s->output_offset;
  n->output_section = n;
  n->orelocation = nullptr;
  n->reloc_count = 0;
  n->alignment_power = s->alignment_power;
  return n;
}

void split_sections(kodo_file *abfd) {
  // Counted before the loop because clones join the same list; the count keeps the walk to the
  // sections that were there at the start.
  unsigned int nsecs = abfd->section_count;
  for (kodo_section *original = abfd->sections; original != nullptr && nsecs > 0; original = original->next, --nsecs) {
    int count = 0;
    unsigned int lines = 0, relocs = 0;
    kodo_size_type sec_size = 0;
    kodo_vma vma = original->vma;
    kodo_section *cursor = original;
    kodo_link_order *l = nullptr;
    for (kodo_link_order *p = cursor->map_head.link_order; p != nullptr; p = l->next) {
      unsigned int thislines = 0, thisrelocs = 0;
      kodo_size_type thissize = 0;
      if (p->type == kodo_indirect_link_order) {
        kodo_section *sec = p->u.indirect.section;
        if (link_info.strip == strip_none || link_info.strip == strip_some) thislines = kodo_section_line_count(sec);
        if (link_info.relocatable) thisrelocs = sec->reloc_count;
        thissize = sec->size;
      } else if (link_info.relocatable &&
                 (p->type == kodo_section_reloc_link_order || p->type == kodo_symbol_reloc_link_order))
        ++thisrelocs;

      // l is the piece before p and is null for a section's first piece, so a cut does not leave a
      // section without pieces. A single piece over the limit stays whole.
      if (l != nullptr &&
          (thisrelocs + relocs >= config.split_by_reloc || thislines + lines >= config.split_by_reloc ||
           thissize + sec_size >= config.split_by_file) &&
          !unsplittable_name(cursor->name)) {
        kodo_section *n = clone_section(abfd, cursor, original->name, &count);
        n->map_head.link_order = p;
        n->map_tail.link_order = cursor->map_tail.link_order;
        cursor->map_tail.link_order = l;
        l->next = nullptr;
        l = p;
        // With split_by_file at 0x100 and pieces of 0x80, 0x60 and 0x90, the third would bring the
        // total to 0x170, so the cut falls at offset 0xe0. The old section keeps 0xe0 bytes, and
        // the clone starts 0xe0 higher with 0x90.
        kodo_vma shift = p->offset;
        n->size = cursor->size - shift;
        cursor->size = shift;
        // Adds up over several cuts, as each shift counts from the start of the section cut last.
        vma += shift;
        n->lma = n->vma = vma;
        // Offsets count from the start of a section, so the moved pieces are rebased. Their input
        // sections are updated too, since symbol addresses are computed from output_section and
        // output_offset.
        for (kodo_link_order *q = p; q != nullptr; q = q->next) {
          q->offset -= shift;
          if (q->type == kodo_indirect_link_order) {
            q->u.indirect.section->output_section = n;
            q->u.indirect.section->output_offset = q->offset;
          }
        }
        // The clone is now the section being filled, and a further cut takes from it. The totals
        // restart with the piece that opened it.
        cursor = n;
        relocs = thisrelocs;
        lines = thislines;
        sec_size = thissize;
      } else {
        l = p;
        relocs += thisrelocs;
        lines += thislines;
        sec_size += thissize;
      }
    }
  }
}

}  // namespace

void lnkwrite() {
  // Cleared so that the test after a failed final link sees only an error set from here on. If
  // there is none, the link exits with status 1 and no message of its own.
  kodo_set_error(kodo_error_no_error);
  lang_for_each_statement(build_link_order);
  // All ones means no limit, and with both at that value the split is skipped.
  if (config.split_by_reloc != ~uint32_t(0) || config.split_by_file != ~uint64_t(0))
    split_sections(link_info.output_file);
  if (!link_info.output_file->target->final_link(link_info.output_file, &link_info)) {
    if (kodo_get_error() != kodo_error_no_error) einfo(_("%F%P: final link failed: %E\n"));
    xexit(1);
  }
}
