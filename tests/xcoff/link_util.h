// A small link driver for the XCOFF link tests: it adds inputs, places
// their sections into ".text", ".data", ".bss", ".loader" and ".debug" of
// the output, and runs the library's final link, the way a linker would.
#ifndef TESTS_XCOFF_LINK_UTIL_H
#define TESTS_XCOFF_LINK_UTIL_H

#include "tests/xcoff/xcoff_util.h"

#include <map>

// Drives one link: the constructor opens the output and creates its hash table, add chains the
// input objects, place turns that chain into output sections with link orders, and final_link has
// the library follow these orders and closes the output. The callbacks are plain function pointers
// that get no TestLink, so their notes go to a static log, which the constructor clears; two links
// alive at once would share it. info points to cb inside the same object, so a TestLink must not
// be copied or moved.
struct TestLink {
  static std::string &log() {
    static std::string s;
    return s;
  }
  static std::vector<kodo_file *> *&archive_members() {
    static std::vector<kodo_file *> *m = nullptr;
    return m;
  }
  static kodo_link_info *&current() {
    static kodo_link_info *i = nullptr;
    return i;
  }
  static void note(const std::string &s) { log() += s + "\n"; }

  // Appends the member to the input chain, where place will find its sections. The tail is used
  // without a check, so an object has to be added before an archive that may supply members.
  static bool add_archive_element(kodo_link_info *info, kodo_file *member, const char *name) {
    note(std::string("add ") + member->filename + " for " + name);
    info->input_files_tail->next_input = member;
    info->input_files_tail = member;
    return true;
  }
  static bool multiple_definition(kodo_link_info *, const char *name, kodo_file *, kodo_section *, kodo_vma,
                                  kodo_file *, kodo_section *, kodo_vma) {
    note(std::string("multiple definition of ") + name);
    return true;
  }
  // This callback and warning leave no note, so the log does not show whether they were called.
  static bool multiple_common(kodo_link_info *, const char *, kodo_file *, kodo_link_hash_type, kodo_vma, kodo_file *,
                              kodo_link_hash_type, kodo_vma) {
    return true;
  }
  static bool undefined_symbol(kodo_link_info *, const char *name, kodo_file *, kodo_section *, kodo_vma, bool) {
    note(std::string("undefined ") + name);
    return true;
  }
  static bool reloc_overflow(kodo_link_info *, kodo_link_hash_entry *h, const char *name, const char *type, kodo_vma,
                             kodo_file *, kodo_section *, kodo_vma) {
    // The hash entry's name comes first, then NAME, and a question mark if both are null.
    note(std::string("overflow ") + (h ? h->root.string : name ? name : "?") + " " + type);
    return true;
  }
  static bool unattached_reloc(kodo_link_info *, const char *name, kodo_file *, kodo_section *, kodo_vma) {
    note(std::string("unattached ") + name);
    return true;
  }
  static bool warning(kodo_link_info *, const char *, const char *, kodo_file *, kodo_section *, kodo_vma) {
    return true;
  }

  kodo_link_callbacks cb;
  kodo_link_info info;
  kodo_file *out = nullptr;
  std::vector<kodo_file *> opened;
  bool hash_freed = false;

  TestLink(const std::string &path, const char *target = "aixcoff-rs6000") {
    log().clear();
    // Callbacks that are not set below stay null.
    memset(&cb, 0, sizeof cb);
    cb.add_archive_element = add_archive_element;
    cb.multiple_definition = multiple_definition;
    cb.multiple_common = multiple_common;
    cb.undefined_symbol = undefined_symbol;
    cb.reloc_overflow = reloc_overflow;
    cb.unattached_reloc = unattached_reloc;
    cb.warning = warning;
    memset(&info, 0, sizeof info);
    info.callbacks = &cb;
    info.strip = strip_none;
    info.discard = discard_none;
    info.unresolved_in_objects = RM_GENERATE_ERROR;
    info.executable = 1;
    out = kodo_openw(lasting(path), target);
    // If the output cannot be opened or given its format, info.hash stays null, which a test can
    // check before adding inputs.
    if (out && kodo_set_format(out, kodo_object)) {
      if (strcmp(target, "aixcoff-rs6000") == 0)
        kodo_set_arch_mach(out, kodo_arch_rs6000, kodo_mach_rs6k);
      else
        kodo_set_arch_mach(out, kodo_arch_powerpc, kodo_mach_ppc);
      info.output_file = out;
      info.hash = out->target->link_hash_table_create(out);
    }
  }
  ~TestLink() {
    // After a successful final_link, out is null while info.hash still holds the old pointer, so
    // hash_freed has to be tested before either is used. The table goes before the output because
    // it is freed through out->target.
    if (info.hash && !hash_freed) out->target->link_hash_table_free(info.hash);
    if (out) kodo_close_all_done(out);
    for (auto it = opened.rbegin(); it != opened.rend(); ++it) kodo_close(*it);
  }

  // Opens and adds an input; false when adding its symbols fails.
  bool add(const std::string &path) {
    kodo_file *f = kodo_openr(lasting(path), nullptr);
    if (f == nullptr) return false;
    // The file is recorded before its format is known, so the destructor also closes one that is
    // refused.
    opened.push_back(f);
    if (!kodo_check_format(f, kodo_object) && !kodo_check_format(f, kodo_archive)) return false;
    // An archive stays out of the chain; only members that are loaded join it. An object remains
    // in the chain even when its symbols are refused.
    if (f->format == kodo_object) {
      if (info.input_files == nullptr)
        info.input_files = f;
      else
        info.input_files_tail->next_input = f;
      info.input_files_tail = f;
    }
    return f->target->link_add_symbols(f, &info);
  }

  static bool define_common(kodo_link_hash_entry *h, void *data) {
    TestLink *l = (TestLink *)data;
    if (h->type == kodo_link_hash_common) l->out->target->define_common_symbol(l->out, &l->info, h);
    return true;
  }

  std::map<std::string, kodo_section *> outsecs;

  // Places every allocated input section (and the loader and debugging
  // sections) into the output and gives the output sections addresses.
  void place(kodo_vma text_vma = 0x10000000) {
    // Common symbols get their space first, because the walk over the sections below has to see
    // it.
    kodo_link_hash_traverse(info.hash, define_common, this);
    const char *order[] = {".text", ".data", ".bss", ".loader", ".debug"};
    unsigned flags[] = {SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_HAS_CONTENTS,
                        SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS, SEC_ALLOC, SEC_HAS_CONTENTS,
                        SEC_HAS_CONTENTS};
    // A name without input sections keeps its null pointer and gets no output section.
    for (int i = 0; i < 5; i++) outsecs[order[i]] = nullptr;
    auto target_of = [](kodo_section *s) -> const char * {
      std::string n = s->name;
      // The loader and debugging sections are picked out before the SEC_ALLOC test, since they
      // need not be allocated. A section for which the result is null is left out of the output.
      if (n == ".loader") return ".loader";
      if (n == ".debug") return s->size || (s->flags & SEC_IN_MEMORY) ? ".debug" : nullptr;
      if (!(s->flags & SEC_ALLOC)) return nullptr;
      if (n == ".pr" || n == ".gl" || n == ".text" || n == ".ro" || n == ".db") return ".text";
      if (n == ".bss" || n == ".bs" || n == "COMMON" || !(s->flags & SEC_HAS_CONTENTS)) return ".bss";
      return ".data";
    };
    std::map<std::string, std::vector<kodo_section *>> pieces;
    for (kodo_file *f = info.input_files; f; f = f->next_input)
      for (kodo_section *s = f->sections; s; s = s->next)
        if (const char *t = target_of(s)) pieces[t].push_back(s);
    kodo_vma vma = text_vma;
    for (int i = 0; i < 5; i++) {
      if (pieces[order[i]].empty()) continue;
      kodo_section *os = kodo_make_section_with_flags(out, order[i], flags[i]);
      outsecs[order[i]] = os;
      if (i >= 3) vma = 0;
      os->vma = os->lma = vma;
      os->output_section = os;
      kodo_vma off = 0;
      for (kodo_section *s : pieces[order[i]]) {
        kodo_vma a = (kodo_vma)1 << s->alignment_power;
        // Rounds up to the section's alignment: with a power of 2, an offset of 6 becomes (6 + 3)
        // & ~3 = 8.
        off = (off + a - 1) & ~(a - 1);
        s->output_section = os;
        s->output_offset = off;
        kodo_link_order *p = kodo_new_link_order(out, os);
        p->type = kodo_indirect_link_order;
        p->u.indirect.section = s;
        p->offset = off;
        p->size = s->size;
        off += s->size;
        if (s->alignment_power > os->alignment_power) os->alignment_power = s->alignment_power;
      }
      os->size = off;
      // The next section starts at a multiple of 0x100: after 0x18 bytes of code at 0x10000000,
      // ".data" goes to 0x10000100. The loader and debugging sections start at 0 instead.
      if (i < 3) vma = (vma + off + 0xff) & ~(kodo_vma)0xff;
    }
  }

  bool final_link() {
    bool ok = out->target->final_link(out, &info);
    // The table is freed whatever the outcome. After a failure out stays open for the destructor;
    // after a success the result of closing it is returned, and out is cleared so that it is not
    // closed twice.
    out->target->link_hash_table_free(info.hash);
    hash_freed = true;
    if (!ok) return false;
    bool closed = kodo_close(out);
    out = nullptr;
    return closed;
  }

  xcoff_link_hash_entry *entry(const char *name) {
    // The lookup creates nothing, so an unknown name gives null. The cast holds only if the output
    // is XCOFF.
    return (xcoff_link_hash_entry *)kodo_link_hash_lookup(info.hash, name, false, false, false);
  }
};

#endif
