// A miniature linker for the tests: it opens the output, adds inputs and
// archives, maps input sections to output sections by name, places them
// at addresses, and runs the final link, in the order the linker program
// calls the library. Its callbacks record every event.
#ifndef TESTS_ELFLINK_LINK_DRIVER_H
#define TESTS_ELFLINK_LINK_DRIVER_H

#include <algorithm>
#include <cstdarg>
#include <deque>
#include <map>
#include <functional>
#include <string>
#include <vector>

#include "kodo/elf32-ppc-link.h"
#include "tests/elflink/link_fixture.h"

namespace tfix {

// Drives a whole link inside a test and records what the library reports. A test sets options in
// info, then calls open_output, add for each input, place and finish, in that order, since each
// step uses what the one before left in info and out. place maps inputs to output sections and
// records the pairs in placed and the outputs in osecs; layout_inputs and assign_addresses work
// from those lists and can be run again when sizes change. The callbacks are plain functions that
// find their link through current_link, so one tlink should be alive at a time.
struct tlink;
inline tlink *current_link = nullptr;

struct tlink {
  kodo_link_info info{};
  kodo_link_callbacks cb{};
  kodo_file *out = nullptr;
  std::string out_path;
  // Every file add() opens is listed here, archives included; archive members are not, as they
  // arrive through the add_archive_element callback.
  std::vector<kodo_file *> opened;  // inputs and archives to close
  std::vector<std::string> events;
  std::vector<std::string> messages;  // einfo and info texts
  std::vector<std::string> undefined;
  std::vector<std::string> multiple;
  std::vector<std::string> members;
  std::vector<std::string> overflows;
  // Set by callbacks and by %X or %F in a message. It stops nothing by itself: finish() can return
  // true with failed set, so tests check both.
  bool failed = false;
  bool fatal = false;
  // Where the headers start; the first allocated section follows them, so it begins above this
  // address.
  kodo_vma text_base = 0x01800000;
  // Recomputed by open_output from relocatable and info.shared, so a value set before that call is
  // lost.
  bool exec = true;
  std::vector<kodo_section *> osecs;                              // output sections in order
  // The order of this list is the order of the inputs within their output section, for offsets and
  // link orders alike.
  std::vector<std::pair<kodo_section *, kodo_section *>> placed;  // inputs and their outputs
  std::map<std::string, kodo_vma> fixed_addr;                     // output sections placed at an address
  bool relax = false;
  kodo_section *eh_hdr = nullptr;
  const char *soname = nullptr, *rpath = nullptr;
  kodo_version_node *versions = nullptr;

  // Reports through the library's report handler: the %B and %A
  // arguments come first, in the order of their conversions.
  std::vector<std::string> reports;
  kodo_error_handler_type saved_handler = nullptr;
  // Works in two stages. Names replace %B and %A in the format while their arguments are taken
  // from ap, then vsnprintf formats the rest with the arguments that remain. "%B: bad value %d"
  // becomes "a.o: bad value %d" before the number is read, which is why file and section arguments
  // must precede the others.
  static void report(const char *fmt, ...) {
    std::string f(fmt);
    va_list ap;
    va_start(ap, fmt);
    for (size_t i = 0; (i = f.find('%', i)) != std::string::npos;) {
      char c = i + 1 < f.size() ? f[i + 1] : 0;
      if (c == 'B' || c == 'A') {
        std::string name;
        if (c == 'B') {
          kodo_file *file = va_arg(ap, kodo_file *);
          name = file && file->filename ? file->filename : "?";
        } else {
          kodo_section *sec = va_arg(ap, kodo_section *);
          name = sec && sec->name ? sec->name : "?";
        }
        std::string esc;
        // A percent sign in a name is doubled, or vsnprintf would take it for a conversion:
        // "a%d.o" goes in as "a%%d.o".
        for (char ch : name) esc += ch == '%' ? std::string("%%") : std::string(1, ch);
        f.replace(i, 2, esc);
        // Continuing after the inserted name keeps its own percent signs from being scanned.
        i += esc.size();
      } else {
        // Stepping over both characters keeps the second half of "%%" from starting a conversion,
        // so "%%B" takes no argument.
        i += 2;
      }
    }
    char buf[4096];
    vsnprintf(buf, sizeof buf, f.c_str(), ap);
    va_end(ap);
    // The handler is global to the library, so a report that comes when no link is current is
    // dropped.
    if (current_link) current_link->reports.push_back(buf);
  }
  bool has_report(const std::string &text) const {
    for (const std::string &m : reports)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

  tlink() {
    current_link = this;
    // The previous handler is kept so that the destructor can put it back for later tests.
    saved_handler = kodo_set_error_handler(report);
    // A member pulled from an archive joins the input list just as a file given to add() does, so
    // place() maps its sections too.
    cb.add_archive_element = [](kodo_link_info *, kodo_file *m, const char *name) {
      current_link->members.push_back(std::string(m->filename) + "(" + name + ")");
      current_link->add_input_file(m);
      return true;
    };
    // Records the name and marks the link failed, yet returns true, so that one run can collect
    // several errors.
    cb.multiple_definition = [](kodo_link_info *, const char *name, kodo_file *, kodo_section *, kodo_vma, kodo_file *,
                                kodo_section *, kodo_vma) {
      current_link->multiple.push_back(name);
      current_link->failed = true;
      return true;
    };
    cb.multiple_common = [](kodo_link_info *, const char *name, kodo_file *, kodo_link_hash_type, kodo_vma osize,
                            kodo_file *, kodo_link_hash_type, kodo_vma nsize) {
      current_link->events.push_back("common " + std::string(name) + " " + std::to_string(osize) + " " +
                                     std::to_string(nsize));
      return true;
    };
    cb.add_to_set = [](kodo_link_info *, kodo_link_hash_entry *, kodo_reloc_code, kodo_file *, kodo_section *,
                       kodo_vma) { return true; };
    cb.constructor = [](kodo_link_info *, bool, const char *, kodo_file *, kodo_section *, kodo_vma) { return true; };
    cb.warning = [](kodo_link_info *, const char *w, const char *, kodo_file *, kodo_section *, kodo_vma) {
      current_link->events.push_back(std::string("warning ") + w);
      return true;
    };
    // An undefined symbol is listed either way but fails the link only when the library calls it
    // fatal.
    cb.undefined_symbol = [](kodo_link_info *, const char *name, kodo_file *, kodo_section *, kodo_vma, bool fatal) {
      current_link->undefined.push_back(name);
      if (fatal) current_link->failed = true;
      return true;
    };
    cb.reloc_overflow = [](kodo_link_info *, kodo_link_hash_entry *, const char *name, const char *reloc, kodo_vma,
                           kodo_file *, kodo_section *, kodo_vma) {
      current_link->overflows.push_back(std::string(reloc) + " " + name);
      current_link->failed = true;
      return true;
    };
    cb.reloc_dangerous = [](kodo_link_info *, const char *, kodo_file *, kodo_section *, kodo_vma) { return true; };
    cb.unattached_reloc = [](kodo_link_info *, const char *, kodo_file *, kodo_section *, kodo_vma) { return true; };
    cb.notice = [](kodo_link_info *, const char *, kodo_file *, kodo_section *, kodo_vma) { return true; };
    // Errors and plain information share one printer and so end up together in messages; map-file
    // text goes to minfo, which discards it.
    cb.einfo = einfo;
    cb.info = einfo;
    cb.minfo = minfo;
    info.callbacks = &cb;
    // The default is an executable; open_output clears this for relocatable and shared output.
    info.executable = 1;
    info.keep_memory = 1;
    info.init_function = "_init";
    info.fini_function = "_fini";
    info.spare_dynamic_tags = 5;
    info.relax_pass = 1;
    info.path_separator = ':';
    info.unresolved_in_objects = RM_GENERATE_ERROR;
    info.unresolved_in_shared_libs = RM_GENERATE_ERROR;
    info.emit_sysv_hash = 1;
    info.combreloc = 1;
  }
  // After a completed finish(), hash and out are null and the first two steps do nothing.
  // Otherwise the table is freed first, because that call goes through out's target.
  ~tlink() {
    if (info.hash && out) out->target->link_hash_table_free(info.hash);
    if (out) kodo_close_all_done(out);
    for (kodo_file *f : opened) kodo_close(f);
    kodo_section_already_linked_table_free();
    kodo_set_error_handler(saved_handler);
    if (current_link == this) current_link = nullptr;
  }

  // The linker's message printer: %B a file, %A a section, %s %d %u
  // %x %lu %lx as printf; %P, %X (an error, the link fails) and %F (fatal)
  // print nothing here; %E the library's last error.
  static std::string format(const char *fmt, va_list ap) {
    // Each argument is taken as its conversion is met, so files and sections may stand anywhere in
    // the format, unlike in report().
    std::string out;
    for (const char *p = fmt; *p; p++) {
      if (*p != '%') {
        out += *p;
        continue;
      }
      p++;
      // A single 'l' is accepted and selects the wider argument type for %d, %u and %x.
      bool l = false;
      if (*p == 'l') {
        l = true;
        p++;
      }
      char buf[64];
      switch (*p) {
        case 'B': {
          kodo_file *f = va_arg(ap, kodo_file *);
          out += f && f->filename ? f->filename : "?";
          break;
        }
        case 'A': {
          kodo_section *s = va_arg(ap, kodo_section *);
          out += s && s->name ? s->name : "?";
          break;
        }
        case 's': {
          const char *s = va_arg(ap, const char *);
          out += s ? s : "(null)";
          break;
        }
        case 'd':
          // The conditional evaluates just one va_arg, so exactly one argument of the right width
          // is consumed; the result is widened to long to suit "%ld".
          snprintf(buf, sizeof buf, "%ld", l ? va_arg(ap, long) : va_arg(ap, int));
          out += buf;
          break;
        case 'u':
          snprintf(buf, sizeof buf, "%lu", l ? va_arg(ap, unsigned long) : va_arg(ap, unsigned));
          out += buf;
          break;
        case 'x':
          snprintf(buf, sizeof buf, "%lx", l ? va_arg(ap, unsigned long) : va_arg(ap, unsigned));
          out += buf;
          break;
        case 'X': current_link->failed = true; break;
        case 'F':
          current_link->failed = true;
          current_link->fatal = true;
          break;
        case 'E': out += kodo_errmsg(kodo_get_error()); break;
        case 'P': break;
        case '%': out += '%'; break;
        // An unknown conversion is copied out as it stands and consumes no argument, so the
        // arguments after it would be out of step if the caller had passed one for it.
        default:
          out += '%';
          out += *p;
          break;
      }
      // A format that ends in '%' or "%l" leaves p on the terminator; the loop's p++ would
      // otherwise step past it.
      if (!*p) break;
    }
    return out;
  }
  static void einfo(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    current_link->messages.push_back(format(fmt, ap));
    va_end(ap);
  }
  static void minfo(const char *, ...) {}
  bool has_message(const std::string &text) const {
    for (const std::string &m : messages)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

  bool open_output(const std::string &tag, bool relocatable = false, const char *target = "elf32-powerpc") {
    // info.shared has to be set before this call, as it decides here whether the output counts as
    // an executable.
    out_path = temp_path(tag);
    out = kodo_openw(out_path.c_str(), target);
    if (!out || !kodo_set_format(out, kodo_object)) return false;
    kodo_set_arch_mach(out, kodo_arch_powerpc, 0);
    info.relocatable = relocatable;
    if (relocatable || info.shared) info.executable = 0;
    exec = !relocatable && !info.shared;
    info.output_file = out;
    // The output target picks the kind of hash table: the PowerPC ELF target gives an ELF one,
    // S-records a generic one. place() tests for this before its ELF steps.
    info.hash = out->target->link_hash_table_create(out);
    kodo_section_already_linked_table_init();
    return info.hash != nullptr;
  }

  void add_input_file(kodo_file *f) {
    // The list is linked through next_input in the order of arrival. Files must be appended once
    // each, since a repeated file would make the list loop.
    if (!info.input_files)
      info.input_files = f;
    else
      info.input_files_tail->next_input = f;
    info.input_files_tail = f;
    // Link-once and group duplicates are settled as the file joins, so the copy from the earlier
    // file is the one that stays.
    for (kodo_section *s = f->sections; s; s = s->next) f->target->section_already_linked(f, s, &info);
  }

  bool add(const std::string &path, const char *target = nullptr) {
    // The library keeps the name it is given, so it must outlive the file.
    kodo_file *f = kodo_openr(strdup_keep(path), target);
    if (!f) return false;
    // Listed before its format is checked, so that a file refused below is still closed by the
    // destructor.
    opened.push_back(f);
    // An archive is not itself an input: reading its symbols pulls in the members that are needed,
    // through the callback.
    if (kodo_check_format(f, kodo_archive)) return f->target->link_add_symbols(f, &info);
    if (!kodo_check_format(f, kodo_object)) return false;
    kodo_set_gp_size(f, 8);
    add_input_file(f);
    return f->target->link_add_symbols(f, &info);
  }

  // The output section an input section goes to.
  static std::string output_name(const kodo_section *s) {
    static const char *const prefixes[] = {".text", ".rodata", ".data", ".bss", ".sdata", ".sbss", ".tdata", ".tbss"};
    std::string n = s->name;
    for (const char *p : prefixes) {
      size_t l = strlen(p);
      // The prefix must be the whole name or end at a dot: ".text.f" goes to ".text", while
      // ".sdata2" does not match ".sdata" and keeps its name.
      if (n.compare(0, l, p) == 0 && (n.size() == l || n[l] == '.')) return p;
    }
    if (n.compare(0, 16, ".gnu.linkonce.t.") == 0) return ".text";
    if (n.compare(0, 16, ".gnu.linkonce.r.") == 0) return ".rodata";
    if (n == ".glink") return ".text";
    if (n == "COMMON" || n == ".dynbss") return ".bss";
    if (n == ".dynsbss") return ".sbss";
    // Dynamic relocation sections share one output, so ".rela.got" becomes ".rela.dyn";
    // ".rela.plt" stays apart because the dynamic section describes it separately.
    if (n.compare(0, 5, ".rela") == 0 && n != ".rela.plt") return ".rela.dyn";
    if (n == ".got2") return ".data";
    return n;
  }

  // Position in the script order: .text is 9 and .bss is 21. Unlisted names get 100 and sort last,
  // where the stable sort keeps them in the order they were first seen.
  static int rank(const std::string &n) {
    static const char *const order[] = {
        ".interp",        ".hash",     ".dynsym",   ".dynstr",  ".gnu.version", ".gnu.version_d",
        ".gnu.version_r", ".rela.dyn", ".rela.plt", ".text",    ".rodata",      ".eh_frame_hdr",
        ".eh_frame",      ".tdata",    ".tbss",     ".dynamic", ".got",         ".plt",
        ".data",          ".sdata",    ".sbss",     ".bss"};
    for (size_t i = 0; i < sizeof order / sizeof order[0]; i++)
      if (n == order[i]) return static_cast<int>(i);
    return 100;
  }

  // Commons, garbage collection, mapping, merging, sizing, addresses and
  // program headers.
  bool place(std::function<void(tlink &)> before_allocation = nullptr) {
    elf_link_hash_table *htab = elf_hash_table(&info);
    if (!info.relocatable && is_ppc_elf(out)) {
      ppc_elf_select_plt_layout(out, &info, PLT_STYLE_UNSET, 0);
    }
    // The frame-header section lives in the first input with frames.
    if (info.eh_frame_hdr && !info.relocatable && is_elf_hash_table(info.hash)) {
      for (kodo_file *f = info.input_files; f; f = f->next_input) {
        kodo_section *eh = kodo_get_section_by_name(f, ".eh_frame");
        // Passes over inputs with no frames worth indexing: none at all, 8 bytes or less, or a
        // section already discarded.
        if (!eh || eh->size <= 8 || eh->output_section == &kodo_abs_section) continue;
        const elf_backend_data *bed = get_elf_backend_data(out);
        // Made inside an input file, so the mapping loop below places it like any other input
        // section.
        eh_hdr = kodo_make_section_with_flags(f, ".eh_frame_hdr", bed->dynamic_sec_flags | SEC_READONLY);
        if (eh_hdr) {
          eh_hdr->alignment_power = 2;
          htab->eh_info.hdr_section = eh_hdr;
        }
        // One table serves the whole output, so the search ends at the first suitable file.
        break;
      }
    }
    // The scripts KEEP these sections whatever refers to them.
    if (info.gc_sections)
      for (kodo_file *f = info.input_files; f; f = f->next_input)
        for (kodo_section *s = f->sections; s; s = s->next)
          for (const char *k : {".eh_frame", ".init", ".fini", ".ctors", ".dtors"})
            if (strcmp(s->name, k) == 0) s->flags |= SEC_KEEP;
    // Runs after the KEEP marks, which it must see, and before mapping, which sends excluded
    // sections to the absolute section.
    if (info.gc_sections && !out->target->gc_sections(out, &info)) return false;
    if (!info.relocatable) {
      // Commons are gathered first and defined after the walk, so the table does not change under
      // the traversal. This precedes mapping, so the space they are given is laid out with the
      // other inputs.
      std::vector<kodo_link_hash_entry *> commons;
      kodo_link_hash_traverse(
          info.hash,
          [](kodo_link_hash_entry *h, void *d) {
            if (h->type == kodo_link_hash_common) static_cast<std::vector<kodo_link_hash_entry *> *>(d)->push_back(h);
            return true;
          },
          &commons);
      for (kodo_link_hash_entry *h : commons)
        if (!out->target->define_common_symbol(out, &info, h)) return false;
    }

    // Map input sections.
    std::map<std::string, kodo_section *> by_name;
    for (kodo_file *f = info.input_files; f; f = f->next_input) {
      // A shared library is linked against, not copied, so its sections get no place in the
      // output.
      if (f->flags & DYNAMIC) continue;
      for (kodo_section *s = f->sections; s; s = s->next) {
        // Already settled, for instance as a duplicate dropped when its file was added.
        if (s->output_section) continue;
        if (s->flags & SEC_EXCLUDE) {
          // A discarded section goes nowhere: the linker gives it the
          // absolute section so that nothing assigns it later.
          if (!info.relocatable) {
            s->output_section = &kodo_abs_section;
            continue;
          }
          // A relocatable link keeps the section, so the flag is cleared lest the later steps skip
          // it.
          s->flags &= ~SEC_EXCLUDE;
        }
        // Group sections only tell a linker which sections belong together, and a final output has
        // no use for them.
        if ((s->flags & SEC_GROUP) && !info.relocatable) {
          s->output_section = &kodo_abs_section;
          continue;
        }
        std::string on = info.relocatable ? std::string(s->name) : output_name(s);
        // A new name creates a null entry here, which is filled in once the section has been made.
        kodo_section *os = by_name[on];
        // As the linker does: the output takes the input's flags but for
        // the link-once ones (a linker-made input makes a linker-made
        // output, whose ELF type then follows its name).
        unsigned flags = s->flags & ~(SEC_LINK_ONCE | SEC_LINK_DUPLICATES | SEC_NEVER_LOAD | SEC_EXCLUDE);
        if (info.relocatable) flags |= s->flags & (SEC_LINK_ONCE | SEC_LINK_DUPLICATES);
        if (!os) {
          os = kodo_make_section_anyway_with_flags(out, strdup_keep(on), flags);
          if (!os) return false;
          // An output section is its own output, so a symbol defined directly in it, such as
          // _SDA_BASE_ below, resolves by the same sum as one in an input section.
          os->output_section = os;
          by_name[on] = os;
          out->target->init_private_section_data(f, s, out, os, &info);
          osecs.push_back(os);
        } else {
          // Merging survives only while the inputs agree. A plain section joining a mergeable one,
          // or entries of 4 bytes joining entries of 1, clears both flags for good, as the next
          // statement does not add them back.
          if ((flags ^ os->flags) & SEC_MERGE || ((flags & SEC_MERGE) && os->entsize != s->entsize))
            os->flags &= ~(SEC_MERGE | SEC_STRINGS);
          os->flags |= flags & ~(SEC_MERGE | SEC_STRINGS | SEC_READONLY);
          // Read-only is the opposite of the other flags: one writable input makes the whole
          // output writable.
          if (!(flags & SEC_READONLY)) os->flags &= ~SEC_READONLY;
        }
        if (flags & SEC_MERGE) os->entsize = s->entsize;
        // The output takes the strictest alignment, without which offsets aligned in layout_inputs
        // would not be aligned addresses.
        if (s->alignment_power > os->alignment_power) os->alignment_power = s->alignment_power;
        os->linker_has_input = 1;
        s->output_section = os;
        placed.push_back({s, os});
        // The map list: each input's map_head.s is the next input.
        if (os->map_tail.s)
          os->map_tail.s->map_head.s = s;
        else
          os->map_head.s = s;
        os->map_tail.s = s;
      }
    }

    // The output sections in the order of the scripts, as the linker has
    // them once inputs are mapped.
    std::stable_sort(osecs.begin(), osecs.end(),
                     [](kodo_section *a, kodo_section *b) { return rank(a->name) < rank(b->name); });
    // The output's list is rebuilt from osecs by hand, so a section of out that is missing from
    // osecs would drop out of the file.
    out->sections = nullptr;
    out->last_section = nullptr;
    kodo_section *prev = nullptr;
    for (kodo_section *os : osecs) {
      os->prev = prev;
      os->next = nullptr;
      if (prev)
        prev->next = os;
      else
        out->sections = os;
      prev = os;
    }
    out->last_section = prev;

    // What the scripts PROVIDE: the small-data bases, 32 KiB into their
    // sections, when something refers to them.
    if (!info.relocatable)
      for (auto [sym, sec] : {std::pair{"_SDA_BASE_", ".sdata"}, {"_SDA2_BASE_", ".sdata2"}}) {
        // The lookup does not create the symbol, so the base is defined only if an input mentioned
        // it.
        kodo_link_hash_entry *h = kodo_link_hash_lookup(info.hash, sym, false, false, false);
        auto os = by_name.find(sec);
        if (h && (h->type == kodo_link_hash_undefined || h->type == kodo_link_hash_new) && os != by_name.end()) {
          h->type = kodo_link_hash_defined;
          h->u.def.section = os->second;
          // From 32 KiB in, a signed 16-bit offset of -0x8000 to 0x7fff reaches the first 64 KiB
          // of the section.
          h->u.def.value = 0x8000;
          if (is_elf_hash_table(info.hash)) reinterpret_cast<elf_link_hash_entry *>(h)->def_regular = 1;
        }
      }
    bool elf = is_elf_file(out);
    if (!info.relocatable && !out->target->merge_sections(out, &info)) return false;
    // The hook sees sections mapped and merged but dynamic sections not yet sized, the last point
    // at which a test can add something that needs room there.
    if (before_allocation) before_allocation(*this);
    if (!info.relocatable && is_ppc_elf(out)) {
      // Relaxing thread-local accesses can remove GOT entries, so it comes before the dynamic
      // sections are sized.
      if (ppc_elf_tls_setup(out, &info, 0) && !ppc_elf_tls_optimize(out, &info)) return false;
    }
    if (elf && is_elf_hash_table(info.hash)) _kodo_elf_tls_setup(out, &info);
    if (!info.relocatable && elf) {
      kodo_section *sinterp = nullptr;
      if (!kodo_elf_size_dynamic_sections(out, soname, rpath, nullptr, nullptr, nullptr, nullptr, &info, &sinterp,
                                          versions))
        return false;
    }
    // The symbol, string and hash tables depend on the final set of dynamic symbols, so they are
    // sized after the step above.
    if (!info.relocatable && elf && !kodo_elf_size_dynsym_hash_dynstr(out, &info)) return false;
    // Edits sections such as .eh_frame, dropping frames of removed code, and so has to precede the
    // first layout, which uses the new sizes.
    if (!info.relocatable && !info.traditional_format && elf) kodo_elf_discard_info(out, &info);

    // The map lists are done with.
    for (kodo_section *os : osecs) os->map_head.s = os->map_tail.s = nullptr;

    layout_inputs();
    // Output sections left empty (by excluded linker-made inputs) go away.
    for (size_t i = 0; i < osecs.size();) {
      kodo_section *os = osecs[i];
      // An output also stays if it is marked KEEP or if the link is relocatable, even at size
      // zero.
      bool live = os->size != 0 || info.relocatable || (os->flags & SEC_KEEP);
      for (auto &p : placed)
        if (p.second == os && !(p.first->flags & SEC_EXCLUDE) && p.first->size) live = true;
      if (live) {
        // The index moves on only when the section stays; after an erase the next one has slid
        // into the same slot.
        i++;
        continue;
      }
      if (os->prev)
        os->prev->next = os->next;
      else
        out->sections = os->next;
      if (os->next)
        os->next->prev = os->prev;
      else
        out->last_section = os->prev;
      out->section_count--;
      os->flags |= SEC_EXCLUDE;
      osecs.erase(osecs.begin() + static_cast<ptrdiff_t>(i));
      for (auto &p : placed)
        if (p.second == os) p.first->output_section = &kodo_abs_section;
    }

    // Follows the removals, so that symbols defined in a removed section can be moved to one that
    // remains.
    _kodo_fix_excluded_sec_syms(out, &info);
    if (!info.relocatable && elf) {
      // The file flags are set before assign_addresses asks for the size of the headers.
      kodo_file_flags_for_exec();
      elf_tdata(out)->program_header_size = ~uint64_t{0};
    }
    assign_addresses();
    // Relaxation: passes over every input section until none changes,
    // each followed by a new layout.
    if (relax && out->target->relax_section) {
      // Shrinking one section moves others and can bring more branches into range, hence repeated
      // passes; the limit of 10 guarantees an end.
      for (int pass = 0; pass < 10; pass++) {
        bool any = false;
        for (auto &[s, os] : placed) {
          if (s->output_section != os || (s->flags & SEC_EXCLUDE)) continue;
          bool again = false;
          // The section's own file supplies the routine, and again reports whether this section
          // wants another pass.
          if (!s->owner->target->relax_section(s->owner, s, &info, &again)) return false;
          any |= again;
        }
        if (!any) break;
        layout_inputs();
        assign_addresses();
      }
    }

    // Link orders.
    for (auto &[s, os] : placed) {
      if (s->output_section != os || (s->flags & SEC_EXCLUDE)) continue;
      // Sections without file contents, such as .bss, need nothing copied. Thread-local ones are
      // excepted, so .tbss still gets its link orders.
      if (!(os->flags & SEC_HAS_CONTENTS) && !(os->flags & SEC_THREAD_LOCAL)) continue;
      kodo_link_order *lo = kodo_new_link_order(out, os);
      if (!lo) return false;
      lo->type = kodo_indirect_link_order;
      // Offsets and sizes are copied, not referred to, so link orders are made after the last
      // relaxation pass.
      lo->offset = s->output_offset;
      lo->size = s->size;
      lo->u.indirect.section = s;
    }
    (void)htab;
    return true;
  }

  // Input sections at their offsets in their output sections.
  void layout_inputs() {
    // Starting from zero makes the function repeatable: relaxation calls it again after sections
    // have changed size.
    for (kodo_section *os : osecs) os->size = 0;
    for (auto &[s, os] : placed) {
      if (s->flags & SEC_EXCLUDE) continue;
      kodo_vma align = kodo_vma{1} << s->alignment_power;
      // Rounds up to the input's alignment: at size 6 with alignment power 2, (6 + 3) & ~3 places
      // the next input at 8.
      os->size = (os->size + align - 1) & ~(align - 1);
      s->output_offset = os->size;
      os->size += s->size;
    }
  }

  // Output sections at addresses: after the headers from text_base, the
  // writable ones on the next page, those named in fixed_addr there.
  void assign_addresses() {
    kodo_vma addr = info.relocatable ? 0 : text_base + static_cast<kodo_vma>(out->target->sizeof_headers(out, &info));
    bool in_data = false;
    for (kodo_section *os : osecs) {
      if (!(os->flags & SEC_ALLOC)) {
        os->vma = os->lma = 0;
        continue;
      }
      if (info.relocatable) {
        os->vma = os->lma = 0;
        continue;
      }
      // A section that is not loaded from the file, such as .bss, counts as writable whatever its
      // read-only flag says.
      bool writable = !(os->flags & SEC_READONLY) || !(os->flags & SEC_LOAD);
      if (writable && !in_data && !(os->flags & SEC_CODE)) {
        in_data = true;
        // Moves to the next 64 KiB page but keeps the offset within it: 0x01800234 becomes
        // 0x01810234. The file offset can then run on without padding and still agree with the
        // address modulo the page size.
        addr = ((addr + 0xffff) & ~kodo_vma{0xffff}) + (addr & 0xffff);
      }
      // A fixed address also moves the sections after it, which continue from there. It is still
      // rounded up to the section's alignment.
      if (auto f = fixed_addr.find(os->name); f != fixed_addr.end()) addr = f->second;
      kodo_vma align = kodo_vma{1} << os->alignment_power;
      addr = (addr + align - 1) & ~(align - 1);
      os->vma = os->lma = addr;
      os->vma_set = 1;
      addr += os->size;
    }
  }

  // Relocatable output gets nothing here; finish() gives it its own flags.
  void kodo_file_flags_for_exec() {
    if (exec)
      kodo_set_file_flags(out, EXEC_P | D_PAGED | HAS_SYMS);
    else if (info.shared)
      kodo_set_file_flags(out, DYNAMIC | D_PAGED | HAS_SYMS);
  }

  bool finish(const char *entry = "_start") {
    if (!info.relocatable) {
      // As the linker does: when the program headers turn out larger
      // than the room left for them, lay out again with the new size.
      for (int tries = 0; is_elf_file(out); tries++) {
        // Mapping can change this size. If it did, addresses are assigned again and the segments
        // mapped once more; an unchanged size ends the loop, as does the fourth mapping.
        uint64_t before = elf_tdata(out)->program_header_size;
        // Dropping the old map has the segments worked out anew from the current addresses.
        elf_tdata(out)->segment_map = nullptr;
        if (!_kodo_elf_map_sections_to_segments(out, &info)) return false;
        if (elf_tdata(out)->program_header_size == before || tries == 3) break;
        assign_addresses();
      }
      // A null entry, as for a shared object, leaves the start address unset. The lookup follows
      // indirections, so an alias serves as well.
      kodo_link_hash_entry *h = entry ? kodo_link_hash_lookup(info.hash, entry, false, false, true) : nullptr;
      if (h && (h->type == kodo_link_hash_defined || h->type == kodo_link_hash_defweak)) {
        kodo_section *s = h->u.def.section;
        // A symbol's value is relative to its input section: value 4 at offset 0x10 of an output
        // at 0x1000 gives 0x1014.
        kodo_set_start_address(out, h->u.def.value + s->output_offset + s->output_section->vma);
      }
    } else {
      kodo_set_file_flags(out, HAS_RELOC | HAS_SYMS);
    }
    // On failure hash and out are left set, and the destructor releases them.
    if (!out->target->final_link(out, &info)) return false;
    // The linker frees the link table before closing the output.
    out->target->link_hash_table_free(info.hash);
    // Cleared, like out below, so that the destructor does not free either a second time.
    info.hash = nullptr;
    // The result of closing decides success, and tests read the output back only after this.
    bool ok = kodo_close(out);
    out = nullptr;
    return ok;
  }

  // Names the output keeps until the test ends.
  const char *strdup_keep(const std::string &s) {
    names.push_back(s);
    return names.back().c_str();
  }
  // A deque does not move its elements on push_back, so the pointers handed out stay valid; a
  // vector would move short strings along with their characters. As a member it is destroyed after
  // the destructor body has closed the files that use these names.
  std::deque<std::string> names;
};

}  // namespace tfix

#endif
