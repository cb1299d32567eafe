/* Emulation selection, dispatch, default hooks, listings and the version
   banner.  */
#include "lnk/lnkemul.h"

#include <cstdlib>
#include <cstring>

#include "config.h"
#include "lnk/lnk.h"
#include "lnk/lnkfile.h"
#include "lnk/lnklang.h"
#include "lnk/lnkmisc.h"
#include "lnk/ppc32elf.h"

// Keeps the table of emulations, closed by a null pointer, and the one selection through which the
// linker reaches its target hooks. lnkemul_choose_mode sets that selection by name, and nearly
// every other lnkemul_ function forwards through it, so the choice must come first. The hooks a
// record must fill are called directly; an absent optional hook is replaced by a fixed answer. The
// listings walk the table itself and work without a selection. The default hooks at the end are
// ready-made entries for records with no special behaviour there.
const lnk_emulation *const lnk_emulations[] = {&lnk_elf32ppc_emulation, &lnk_elf32ppclinux_emulation,
                                               &lnk_elf32ppcsim_emulation, nullptr};

namespace {

// Null until lnkemul_choose_mode finds a match. Of the functions that read it, only lnkemul_name
// tests for null; the others dereference it at once.
const lnk_emulation *lnk_emulation_selected;

}  // namespace

// These forwarders, together with choose_target and get_script below, call their hook without a
// null test, so each emulation record has to fill these entries, if only with one of the default
// hooks.
void lnkemul_before_parse() { lnk_emulation_selected->before_parse(); }
void lnkemul_syslib(const char *n) { lnk_emulation_selected->syslib(n); }
void lnkemul_hll(const char *n) { lnk_emulation_selected->hll(n); }
void lnkemul_after_parse() { lnk_emulation_selected->after_parse(); }
void lnkemul_after_open() { lnk_emulation_selected->after_open(); }
void lnkemul_after_allocation() { lnk_emulation_selected->after_allocation(); }
void lnkemul_set_output_arch() { lnk_emulation_selected->set_output_arch(); }
void lnkemul_before_allocation() { lnk_emulation_selected->before_allocation(); }
void lnkemul_finish() { lnk_emulation_selected->finish(); }

const char *lnkemul_choose_target(int argc, char **argv) { return lnk_emulation_selected->choose_target(argc, argv); }

const char *lnkemul_get_script(int *isfile) { return lnk_emulation_selected->get_script(isfile); }

void lnkemul_create_output_section_statements() {
  // An emulation without this hook simply adds no statements of its own.
  if (lnk_emulation_selected->create_output_section_statements != nullptr)
    lnk_emulation_selected->create_output_section_statements();
}

bool lnkemul_open_dynamic_archive(const char *arch, lnkfile_search_dir *search, lang_input_stmt *entry) {
  // False stands in for the missing hook, so a caller cannot tell an emulation without one from a
  // hook that returned false.
  if (lnk_emulation_selected->open_dynamic_archive == nullptr) return false;
  return lnk_emulation_selected->open_dynamic_archive(arch, search, entry);
}

lang_output_section_stmt *lnkemul_place_orphan(kodo_section *s, const char *name, int constraint) {
  // Null is the answer when the emulation has no placement rule; otherwise the hook's own result
  // is passed on, null included.
  if (lnk_emulation_selected->place_orphan == nullptr) return nullptr;
  return lnk_emulation_selected->place_orphan(s, name, constraint);
}

void lnkemul_set_symbols() {
  if (lnk_emulation_selected->set_symbols != nullptr) lnk_emulation_selected->set_symbols();
}

bool lnkemul_parse_args(int argc, char **argv) {
  // Without a hook no argument counts as taken.
  if (lnk_emulation_selected->parse_args == nullptr) return false;
  return lnk_emulation_selected->parse_args(argc, argv);
}

void lnkemul_add_options(int ns, char **shortopts, int nl, long_option **longopts, int nrl,
                         long_option **really_longopts) {
  // The lists come in as pointers to pointers so that the hook can replace them; without a hook
  // they stay as they are.
  if (lnk_emulation_selected->add_options != nullptr)
    lnk_emulation_selected->add_options(ns, shortopts, nl, longopts, nrl, really_longopts);
}

bool lnkemul_handle_option(int optc) {
  if (lnk_emulation_selected->handle_option == nullptr) return false;
  return lnk_emulation_selected->handle_option(optc);
}

bool lnkemul_unrecognized_file(lang_input_stmt *entry) {
  if (lnk_emulation_selected->unrecognized_file == nullptr) return false;
  return lnk_emulation_selected->unrecognized_file(entry);
}

bool lnkemul_recognized_file(lang_input_stmt *entry) {
  if (lnk_emulation_selected->recognized_file == nullptr) return false;
  return lnk_emulation_selected->recognized_file(entry);
}

int lnkemul_find_potential_libraries(const char *name, lang_input_stmt *entry) {
  // Zero is the count-like answer of an emulation that has no such search.
  if (lnk_emulation_selected->find_potential_libraries == nullptr) return 0;
  return lnk_emulation_selected->find_potential_libraries(name, entry);
}

kodo_version_pattern *lnkemul_new_vers_pattern(kodo_version_pattern *entry) {
  // The entry comes back unchanged here, not null, because the caller goes on with whatever
  // pointer is returned.
  if (lnk_emulation_selected->new_vers_pattern == nullptr) return entry;
  return lnk_emulation_selected->new_vers_pattern(entry);
}

// Can be called before any emulation is chosen and then gives an empty string, not a null pointer.
const char *lnkemul_name() { return lnk_emulation_selected != nullptr ? lnk_emulation_selected->emulation_name : ""; }

void lnkemul_choose_mode(const char *target) {
  // Drops one leading "vlk", so "vlkfoo" and "foo" select the same emulation. The rest must match
  // a name in full, and the message below shows the name without the prefix.
  if (strncmp(target, "vlk", 3) == 0) target += 3;
  for (const lnk_emulation *const *eptr = lnk_emulations; *eptr != nullptr; ++eptr)
    if (strcmp(target, (*eptr)->emulation_name) == 0) {
      lnk_emulation_selected = *eptr;
      return;
    }
  // The fatal "%F" is kept for the last call so that the list of valid names gets out first.
  // Nothing has been stored in the selection on this path.
  einfo(_("%P: unrecognised emulation mode: %s\n"), target);
  einfo(_("Supported emulations: "));
  lnkemul_list_emulations(stderr);
  einfo("%F\n");
}

void lnkemul_list_emulations(FILE *f) {
  bool first = true;
  for (const lnk_emulation *const *eptr = lnk_emulations; *eptr != nullptr; ++eptr) {
    // The separator goes before each name but the first, which leaves no trailing space; the
    // caller supplies the line end.
    if (!first) fputc(' ', f);
    fputs((*eptr)->emulation_name, f);
    first = false;
  }
}

// Emulations that share one option list (the PowerPC ones all do) show it
// once, under the names of all of them.
void lnkemul_list_emulation_options(FILE *f) {
  bool options_found = false;
  for (const lnk_emulation *const *eptr = lnk_emulations; *eptr != nullptr; ++eptr) {
    void (*list)(FILE *) = (*eptr)->list_options;
    if (list == nullptr) continue;
    bool shown = false;
    // Hooks are compared by address. If A, B and C share one function, A prints the heading "A B
    // C" and the options, while B and C each find A here and are skipped.
    for (const lnk_emulation *const *prev = lnk_emulations; prev != eptr; ++prev)
      if ((*prev)->list_options == list) shown = true;
    if (shown) continue;
    fputs((*eptr)->emulation_name, f);
    for (const lnk_emulation *const *next = eptr + 1; *next != nullptr; ++next)
      if ((*next)->list_options == list) fprintf(f, " %s", (*next)->emulation_name);
    fputs(": \n", f);
    list(f);
    options_found = true;
  }
  if (!options_found) fprintf(f, _("  no emulation specific options.\n"));
}

void lnkversion(int noisy) {
  printf("VEXA lnk %s\n", "(VEXA Lathe) " VEXA_VERSION_STRING);
  if ((noisy & 2) != 0) {
    printf(_("Copyright 2026 The VEXA toolchain developers.\n"));
    printf(
        _("This program is free software; you may redistribute it under the terms of\n"
          "the licence that accompanies the VEXA toolchain.\n"
          "This program has absolutely no warranty.\n"));
  }
  if ((noisy & 1) != 0) {
    printf(_("  Supported emulations:\n"));
    for (const lnk_emulation *const *eptr = lnk_emulations; *eptr != nullptr; ++eptr)
      printf("   %s\n", (*eptr)->emulation_name);
  }
}

/* ---- Default hooks ----------------------------------------------------------- */

void syslib_default(const char *) { info_msg(_("%S SYSLIB ignored\n")); }

void hll_default(const char *) { info_msg(_("%S HLL ignored\n")); }

void after_parse_default() {
  if (entry_symbol.name == nullptr) return;
  bool is_vma = false;
  if (entry_from_cmdline) {
    const char *send;
    // The name is an address only if the scan uses it up: "0x1000" leaves send at the terminating
    // null, while "main" stops it earlier. An entry name set by the script is not scanned and
    // counts as a symbol.
    kodo_scan_vma(entry_symbol.name, &send, 0);
    is_vma = *send == '\0';
  }
  // An undefined reference makes the link look for the entry symbol. An executable asks for it
  // unless it is an address; other outputs ask only when the command line named it.
  if (link_info.executable ? !is_vma : (entry_from_cmdline && !is_vma)) lnklang_add_undef(entry_symbol.name);
}

void after_open_default() {}

void set_output_arch_default() {
  kodo_file *out = link_info.output_file;
  // Architecture and machine go to the output file itself, whereas the page sizes below are set on
  // the target named by output_target.
  out->target->set_arch_mach(out, lnkfile_output_architecture, lnkfile_output_machine);
  kodo_emul_set_maxpagesize(output_target, config.maxpagesize);
  kodo_emul_set_commonpagesize(output_target, config.commonpagesize);
}

const char *lnkemul_default_target(int, char **) {
  // The environment wins over the emulation's own target name. A variable that is set but empty is
  // still returned, since only null falls through.
  const char *from_outside = getenv("VEXATARGET");
  if (from_outside != nullptr) return from_outside;
  return lnk_emulation_selected->target_name;
}

void before_allocation_default() {
  // Relocatable output keeps its excluded sections; finish_default makes the same test, so the
  // symbol repair there runs just for the links that were stripped here.
  if (!link_info.relocatable) strip_excluded_output_sections();
}

void after_allocation_default() { lang_relax_sections(false); }

void finish_default() {
  if (!link_info.relocatable) _kodo_fix_excluded_sec_syms(link_info.output_file, &link_info);
}
