// A miniature 64-bit PowerPC linker for the tests: it drives the library's
// link operations and the 64-bit entry points in the order a 64-bit
// emulation would (TLS set-up, garbage collection, .opd/.toc editing, TLS
// optimisation, sizing, TOC partition, stub groups and sizing, stub
// building, final link), maps input sections to output sections by name,
// and records every message and callback.
#ifndef TESTS_PPC64LINK_LINK64_H
#define TESTS_PPC64LINK_LINK64_H

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "kodo/elf64-ppc-link.h"
#include "tests/ppc64link/obj64.h"

namespace t64 {

// Runs a complete link inside the test process. open() creates the output, the stub file and the
// hash table, add() reads inputs and enters their symbols, and link() takes all remaining steps
// and closes the output. Between these steps the osecs list is the linker's map: map_inputs()
// fills it, order_outputs() sorts it, and layout() turns it into offsets and addresses as often as
// sizes change. Library callbacks find the running link through one global pointer, and tests read
// the recorded messages afterwards.
struct link64;
// The callbacks are plain function pointers and cannot carry an object, so they go through this
// pointer. It names the link64 constructed last; two links cannot be run side by side.
inline link64 *current = nullptr;

// The order of inputs is the order in the output: layout() gives out offsets along this list, and
// stub sections are inserted into it.
struct out_section {
  kodo_section *os;
  std::vector<kodo_section *> inputs;
};

struct link_options {
  bool tls = false;   // TLS optimisation
  bool edit = false;  // .opd and .toc editing
  bool stubs = true;  // TOC partition, stub sizing and building
  bool emit_stub_syms = false;
  kodo_signed_vma group_size = 1;
  // Used twice: as the root for garbage collection, and as the start address. If the symbol is not
  // defined at the end, the start address is simply not set.
  const char *entry = "_start";
};

// Good for one link: link() frees the hash table and closes the output. The object must not be
// copied or moved, because info points into it (cb, root) and so does the global pointer.
struct link64 {
  kodo_link_info info{};
  kodo_link_callbacks cb{};
  // Both stay owned by this object. link() sets out to null once it has closed it, which tells the
  // destructor to leave it alone.
  kodo_file *out = nullptr, *stub = nullptr;
  std::string out_path;
  // Files opened by add(), archives included. Archive members join the input chain but not this
  // list.
  std::vector<kodo_file *> opened;
  std::vector<std::string> messages, undefined, overflows;
  std::vector<out_section> osecs;
  // Keeps names for the library. A deque leaves existing strings in place when it grows; a vector
  // would move them and spoil the pointers that keep() has handed out.
  std::deque<std::string> names;
  kodo_vma base = 0x10000000;
  // Input sections that get an output section of their own name, placed at
  // a fixed address.
  std::map<std::string, kodo_vma> place_at;
  // Room between base and the first section. It is 0 until link() computes it just before the
  // first layout.
  kodo_vma headers = 0;
  char *stats = nullptr;
  kodo_error_handler_type old_handler = nullptr;
  // The single garbage collection root. It is a member because info keeps its address.
  kodo_sym_chain root{};

  link64() {
    current = this;
    old_handler = kodo_set_error_handler(report);
    // An archive member that the library pulls in is appended to the input chain here, as add()
    // does for a plain object.
    cb.add_archive_element = [](kodo_link_info *, kodo_file *m, const char *) {
      current->add_input(m);
      return true;
    };
    // Returning true lets the link go on, so a test can see several problems from one run; the
    // text is found through has_message().
    cb.multiple_definition = [](kodo_link_info *, const char *name, kodo_file *, kodo_section *, kodo_vma, kodo_file *,
                                kodo_section *, kodo_vma) {
      current->messages.push_back(std::string("multiple definition of ") + name);
      return true;
    };
    cb.multiple_common = [](kodo_link_info *, const char *, kodo_file *, kodo_link_hash_type, kodo_vma, kodo_file *,
                            kodo_link_hash_type, kodo_vma) { return true; };
    cb.add_to_set = [](kodo_link_info *, kodo_link_hash_entry *, kodo_reloc_code, kodo_file *, kodo_section *,
                       kodo_vma) { return true; };
    cb.constructor = [](kodo_link_info *, bool, const char *, kodo_file *, kodo_section *, kodo_vma) { return true; };
    cb.warning = [](kodo_link_info *, const char *w, const char *, kodo_file *, kodo_section *, kodo_vma) {
      current->messages.push_back(std::string("warning ") + w);
      return true;
    };
    // Undefined symbols go to their own list, not to messages, so that a test can require it to be
    // empty.
    cb.undefined_symbol = [](kodo_link_info *, const char *name, kodo_file *, kodo_section *, kodo_vma, bool) {
      current->undefined.push_back(name);
      return true;
    };
    cb.reloc_overflow = [](kodo_link_info *, kodo_link_hash_entry *, const char *name, const char *reloc, kodo_vma,
                           kodo_file *, kodo_section *, kodo_vma) {
      // Stored as relocation name, space, symbol name; tests have to match that form.
      current->overflows.push_back(std::string(reloc) + " " + name);
      return true;
    };
    cb.reloc_dangerous = [](kodo_link_info *, const char *, kodo_file *, kodo_section *, kodo_vma) { return true; };
    cb.unattached_reloc = [](kodo_link_info *, const char *, kodo_file *, kodo_section *, kodo_vma) { return true; };
    cb.notice = [](kodo_link_info *, const char *, kodo_file *, kodo_section *, kodo_vma) { return true; };
    // Messages marked as fatal are only recorded. The process goes on, and a failure shows in the
    // return values instead.
    cb.einfo = report;
    cb.info = report;
    cb.minfo = ignore;
    info.callbacks = &cb;
    info.executable = 1;
    info.keep_memory = 1;
    info.init_function = "_init";
    info.fini_function = "_fini";
    info.spare_dynamic_tags = 5;
    info.path_separator = ':';
    info.unresolved_in_objects = RM_GENERATE_ERROR;
    info.unresolved_in_shared_libs = RM_GENERATE_ERROR;
    info.emit_sysv_hash = 1;
    info.combreloc = 1;
  }
  ~link64() {
    // The table is freed through the output's target, so this has to come before the output is
    // closed. After a link that reached its end both pointers are null and nothing is done twice.
    if (info.hash && out) out->target->link_hash_table_free(info.hash);
    if (out) kodo_close_all_done(out);
    if (stub) kodo_close_all_done(stub);
    // Inputs stay open until now, so tests can still look at their sections and flags after
    // link().
    for (kodo_file *f : opened) kodo_close(f);
    kodo_section_already_linked_table_free();
    free(stats);
    kodo_set_error_handler(old_handler);
    // Only the current object clears the pointer; a link64 constructed later keeps its own
    // registration.
    if (current == this) current = nullptr;
    // Deletes the output unless take_output() has emptied the path.
    if (!out_path.empty()) remove(out_path.c_str());
  }

  // The library's and the linker's messages: %B a file, %A a section, the
  // printf conversions the back end uses; %P %X %F print nothing.
  static std::string format(const char *fmt, va_list ap) {
    std::string s;
    for (const char *p = fmt; *p; p++) {
      if (*p != '%') {
        s += *p;
        continue;
      }
      p++;
      // One "l" is the only modifier understood. Widths and flags are not parsed.
      bool l = *p == 'l';
      if (l) p++;
      char buf[64];
      switch (*p) {
        case 'B': {
          kodo_file *f = va_arg(ap, kodo_file *);
          s += f && f->filename ? f->filename : "?";
          break;
        }
        case 'A': {
          kodo_section *sec = va_arg(ap, kodo_section *);
          s += sec && sec->name ? sec->name : "?";
          break;
        }
        case 's': {
          const char *t = va_arg(ap, const char *);
          s += t ? t : "(null)";
          break;
        }
        case 'd':
          // Both branches convert to long, so a single %ld serves for either argument size. The
          // argument must still be read with its real type. The unsigned cases below work the same
          // way.
          snprintf(buf, sizeof buf, "%ld", l ? va_arg(ap, long) : va_arg(ap, int));
          s += buf;
          break;
        case 'u':
          snprintf(buf, sizeof buf, "%lu", l ? va_arg(ap, unsigned long) : va_arg(ap, unsigned));
          s += buf;
          break;
        case 'x':
          snprintf(buf, sizeof buf, "%lx", l ? va_arg(ap, unsigned long) : va_arg(ap, unsigned));
          s += buf;
          break;
        // Takes no argument: the text comes from the library's current error.
        case 'E': s += kodo_errmsg(kodo_get_error()); break;
        case 'P':
        case 'X':
        case 'F': break;
        case '%': s += '%'; break;
        // Unknown conversions are copied as they stand and read no argument. A new conversion that
        // has one needs its own case above, or the arguments after it would be read out of step.
        default: s += '%'; s += *p;
      }
      // A format that ends in a lone % leaves p on the terminator. Without this break the loop
      // would step past the end.
      if (!*p) break;
    }
    return s;
  }
  static void ignore(const char *, ...) {}
  static void report(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string m = format(fmt, ap);
    va_end(ap);
    if (getenv("LINK64_VERBOSE")) fprintf(stderr, "%s\n", m.c_str());
    // The text is kept only while a link64 is alive; with LINK64_VERBOSE set it also goes to
    // stderr.
    if (current) current->messages.push_back(m);
  }
  // The output, left for the test to read and remove.
  std::string take_output() {
    std::string p = out_path;
    // The empty path keeps the destructor from deleting the file. A second call would return an
    // empty string.
    out_path.clear();
    return p;
  }
  bool has_message(const std::string &text) const {
    for (const std::string &m : messages)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
  std::string all_messages() const {
    std::string s;
    for (const std::string &m : messages) s += m + "\n";
    return s;
  }
  // The returned pointer is valid as long as this link64 lives, which suits section and file names
  // that the library may hold on to.
  const char *keep(const std::string &s) {
    names.push_back(s);
    return names.back().c_str();
  }

  // Call once, before add() and link(). On failure it returns false and leaves what was already
  // made to the destructor.
  bool open(const std::string &tag, bool shared = false) {
    out_path = temp_path(tag);
    out = kodo_openw(out_path.c_str(), "elf64-powerpc");
    if (!out || !kodo_set_format(out, kodo_object)) return false;
    kodo_set_arch_mach(out, kodo_arch_powerpc, kodo_mach_ppc64);
    info.shared = shared;
    info.executable = !shared;
    info.output_file = out;
    info.hash = out->target->link_hash_table_create(out);
    kodo_section_already_linked_table_init();
    if (!info.hash) return false;
    stub = kodo_create("linker stubs", out);
    if (!stub) return false;
    // The stub file is set up with the hash table in place but is not chained as an input;
    // map_inputs() adds it by hand after the real ones.
    ppc64_elf_init_stub_kodo(stub, &info);
    return true;
  }

  void add_input(kodo_file *f) {
    // The tail pointer means nothing while the list is empty, so the first file sets the head.
    // Files stay in the order they were added.
    if (!info.input_files)
      info.input_files = f;
    else
      info.input_files_tail->next_input = f;
    info.input_files_tail = f;
    // Every section is checked against those of earlier inputs, so the order of add() calls
    // decides which copy of a link-once section stays.
    for (kodo_section *s = f->sections; s; s = s->next) f->target->section_already_linked(f, s, &info);
  }

  bool add(const std::string &path) {
    // The name must outlive the file.
    kodo_file *f = kodo_openr(keep(path), nullptr);
    if (!f) return false;
    // Recorded before the format checks, so that a file refused below is still closed by the
    // destructor.
    opened.push_back(f);
    // An archive itself never enters the input chain; only members it supplies do, through
    // add_archive_element.
    if (kodo_check_format(f, kodo_archive)) return f->target->link_add_symbols(f, &info);
    if (!kodo_check_format(f, kodo_object)) return false;
    // The file is chained and its duplicate sections are sorted out before its symbols are
    // entered.
    add_input(f);
    return f->target->link_add_symbols(f, &info);
  }
  bool add(const obj64 &o, const std::string &tag) {
    std::string p = o.write(tag);
    bool ok = add(p);
    // The temporary file is removed whether or not add() succeeded.
    remove(p.c_str());
    return ok;
  }

  std::string output_name(const kodo_section *s) const {
    // Sections with a fixed address keep their own name, ahead of all other rules, since layout()
    // looks the address up by output name.
    if (place_at.count(s->name)) return s->name;
    static const char *const prefixes[] = {".text", ".rodata", ".data", ".bss", ".tdata", ".tbss"};
    std::string n = s->name;
    for (const char *p : prefixes) {
      size_t l = strlen(p);
      // The prefix must be the whole name or be followed by a dot: ".text.f1" goes to ".text",
      // while ".textual" keeps its own name.
      if (n.compare(0, l, p) == 0 && (n.size() == l || n[l] == '.')) return p;
    }
    if (n == ".sfpr" || n == ".glink") return ".text";
    // TOC and GOT share one output section. link() relies on this when it offers only the inputs
    // of ".got" to the TOC partition.
    if (n == ".toc" || n == ".got") return ".got";
    if (n == "COMMON" || n == ".dynbss" || n == ".sbss") return ".bss";
    if (n == ".sdata") return ".data";
    // Must come before the general ".rela" test, which would otherwise send it to ".rela.dyn".
    if (n == ".rela.plt") return n;
    if (n.compare(0, 5, ".rela") == 0) return ".rela.dyn";
    return n;
  }
  // Listed names rank 0 to 21, anything else 100 and so last. Read-only sections come before the
  // writable ones because layout() moves to a new page only once, at the first writable section.
  static int rank(const std::string &n) {
    static const char *const order[] = {
        ".interp",        ".hash",     ".dynsym",   ".dynstr",  ".gnu.version", ".gnu.version_d",
        ".gnu.version_r", ".rela.dyn", ".rela.plt", ".text",    ".rodata",      ".eh_frame",
        ".opd",           ".tdata",    ".tbss",     ".dynamic", ".branch_lt",   ".got",
        ".plt",           ".iplt",     ".data",     ".bss"};
    for (size_t i = 0; i < sizeof order / sizeof order[0]; i++)
      if (n == order[i]) return static_cast<int>(i);
    return 100;
  }
  out_section *find_out(kodo_section *os) {
    for (out_section &o : osecs)
      if (o.os == os) return &o;
    return nullptr;
  }

  // Makes a stub section for the library and puts it in the same output section, directly in front
  // of link_sec, so that the stubs lie close to the code that uses them.
  static kodo_section *add_stub_cb(const char *name, kodo_section *link_sec) {
    link64 *L = current;
    kodo_section *s = kodo_make_section_anyway_with_flags(
        L->stub, L->keep(name), SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_CODE | SEC_HAS_CONTENTS | SEC_IN_MEMORY);
    if (!s) return nullptr;
    // A power of two: stubs are aligned to 8 bytes.
    s->alignment_power = 3;
    s->output_section = link_sec->output_section;
    out_section *o = L->find_out(link_sec->output_section);
    if (o) {
      // If link_sec is not in the list, find() returns the end and the stub section goes last.
      auto it = std::find(o->inputs.begin(), o->inputs.end(), link_sec);
      o->inputs.insert(it, s);
    }
    return s;
  }
  static void layout_cb() { current->layout(); }

  // Offsets of inputs and addresses of outputs.
  void layout() {
    // Everything is computed afresh from the current sizes, so layout() can be repeated whenever a
    // step has changed them.
    for (out_section &o : osecs) {
      kodo_size_type size = 0;
      for (kodo_section *s : o.inputs) {
        if (s->flags & SEC_EXCLUDE) continue;
        kodo_vma align = kodo_vma{1} << s->alignment_power;
        // Rounds up to the alignment: with 8, a running size of 20 becomes 24. The padding counts
        // towards the output size.
        size = (size + align - 1) & ~(align - 1);
        s->output_offset = size;
        size += s->size;
      }
      o.os->size = size;
    }
    kodo_vma addr = base + headers;
    bool in_data = false;
    for (out_section &o : osecs) {
      kodo_section *os = o.os;
      // Sections that are not loaded, such as debug data, get address 0 and use up no address
      // space.
      if (!(os->flags & SEC_ALLOC)) {
        os->vma = os->lma = 0;
        continue;
      }
      bool writable = !(os->flags & SEC_READONLY) && !(os->flags & SEC_CODE);
      if (writable && !in_data) {
        in_data = true;
        // Moves to the next 64K page but keeps the offset within it, so that read-only and
        // writable data share no page: 0x10001234 becomes 0x10011234. An address already on a page
        // boundary stays as it is.
        addr = ((addr + 0xffff) & ~kodo_vma{0xffff}) + (addr & 0xffff);
      }
      kodo_vma align = kodo_vma{1} << os->alignment_power;
      addr = (addr + align - 1) & ~(align - 1);
      auto fixed = place_at.find(os->name);
      // A fixed address overrides the alignment just applied, and the sections that follow
      // continue from there.
      if (fixed != place_at.end()) addr = fixed->second;
      os->vma = os->lma = addr;
      os->vma_set = 1;
      // Thread-local data without contents (.tbss) takes no address space, so the next section
      // starts at the same address.
      if (!(os->flags & SEC_THREAD_LOCAL) || (os->flags & SEC_LOAD)) addr += os->size;
    }
  }

  void map_inputs() {
    std::map<std::string, size_t> by_name;
    std::vector<kodo_file *> files;
    for (kodo_file *f = info.input_files; f; f = f->next_input) files.push_back(f);
    // The stub file is not in the input chain, so it is added here and its sections follow those
    // of the inputs.
    files.push_back(stub);
    for (kodo_file *f : files) {
      // Shared libraries are only referred to; their sections are not copied into the output.
      if (f->flags & DYNAMIC) continue;
      for (kodo_section *s = f->sections; s; s = s->next) {
        // Sections that already have a place are skipped, so the second call from link() handles
        // only those that have appeared since the first.
        if (s->output_section || (s->flags & SEC_GROUP)) continue;
        // Excluded linker-created sections are still mapped at this point; link() moves them to
        // the absolute section after dynamic sizing.
        if ((s->flags & SEC_EXCLUDE) && !(s->flags & SEC_LINKER_CREATED)) {
          s->output_section = &kodo_abs_section;
          continue;
        }
        std::string on = output_name(s);
        // These flags describe how an input is handled during the link and must not pass to the
        // output section.
        unsigned flags = s->flags & ~(SEC_LINK_ONCE | SEC_LINK_DUPLICATES | SEC_LINKER_CREATED | SEC_EXCLUDE |
                                      SEC_KEEP | SEC_IS_COMMON | SEC_IN_MEMORY | SEC_MERGE | SEC_STRINGS);
        auto it = by_name.find(on);
        kodo_section *os;
        if (it == by_name.end()) {
          // Made without flags, so that the name gives its ELF type.
          os = kodo_make_section_anyway(out, keep(on));
          os->flags = flags;
          os->output_section = os;
          // The private ELF data comes from the first input of each output section; later inputs
          // add only flags and alignment.
          out->target->init_private_section_data(f, s, out, os, &info);
          by_name[on] = osecs.size();
          osecs.push_back({os, {}});
        } else {
          os = osecs[it->second].os;
          // An output section is read-only only if all its inputs are. The flag is never added
          // here, and the next line clears it as soon as one writable input arrives.
          os->flags |= flags & ~SEC_READONLY;
          if (!(flags & SEC_READONLY)) os->flags &= ~SEC_READONLY;
        }
        // The output takes the strictest alignment among its inputs, or their aligned offsets
        // would not give aligned addresses.
        if (s->alignment_power > os->alignment_power) os->alignment_power = s->alignment_power;
        os->linker_has_input = 1;
        s->output_section = os;
        // The GOT header leads the GOT.
        std::vector<kodo_section *> &inputs = osecs[by_name[on]].inputs;
        if (s == ppc64_hash_table(&info)->got)
          inputs.insert(inputs.begin(), s);
        else
          inputs.push_back(s);
      }
    }
  }

  // Output sections in rank order, the output's list to match.
  void order_outputs() {
    // Sections with a fixed address rank with ".text" whatever they are called. The sort is
    // stable, so equal ranks keep the order in which they were mapped.
    auto rank_of = [&](const out_section &o) { return place_at.count(o.os->name) ? rank(".text") : rank(o.os->name); };
    std::stable_sort(osecs.begin(), osecs.end(),
                     [&](const out_section &a, const out_section &b) { return rank_of(a) < rank_of(b); });
    // The library follows the output's own linked list, not osecs, so the list is rebuilt to agree
    // with the sorted order.
    out->sections = nullptr;
    kodo_section *prev = nullptr;
    for (out_section &o : osecs) {
      o.os->prev = prev;
      o.os->next = nullptr;
      if (prev)
        prev->next = o.os;
      else
        out->sections = o.os;
      prev = o.os;
    }
    out->last_section = prev;
  }

  // Output sections whose inputs are all excluded or empty go away.
  void drop_empty_outputs() {
    // The index advances only past a section that stays, because erase() moves the next one into
    // the current slot.
    for (size_t i = 0; i < osecs.size();) {
      out_section &o = osecs[i];
      // Linker sections sized later (dynamic symbols) stay.
      bool live = false;
      for (kodo_section *s : o.inputs)
        if (!(s->flags & SEC_EXCLUDE) && (s->size || (s->flags & SEC_LINKER_CREATED))) live = true;
      if (live) {
        i++;
        continue;
      }
      kodo_section *os = o.os;
      if (os->prev)
        os->prev->next = os->next;
      else
        out->sections = os->next;
      if (os->next)
        os->next->prev = os->prev;
      else
        out->last_section = os->prev;
      out->section_count--;
      // The inputs must not go on pointing at an output section that has left the list.
      for (kodo_section *s : o.inputs) s->output_section = &kodo_abs_section;
      osecs.erase(osecs.begin() + static_cast<ptrdiff_t>(i));
    }
  }

  // Returns false at the first step that fails and leaves the clean-up to the destructor. Call it
  // once, after all add() calls.
  bool link(const link_options &opt = {}) {
    if (info.gc_sections) {
      root.name = opt.entry;
      info.gc_roots = &root;
      // Collection comes before mapping, so that the sections it excludes go to the absolute
      // section and never reach an output section.
      if (!out->target->gc_sections(out, &info)) return false;
    }
    std::vector<kodo_link_hash_entry *> commons;
    // Common symbols are gathered first and defined afterwards, so that no entry changes while the
    // table is being walked.
    kodo_link_hash_traverse(
        info.hash,
        [](kodo_link_hash_entry *h, void *d) {
          if (h->type == kodo_link_hash_common) static_cast<std::vector<kodo_link_hash_entry *> *>(d)->push_back(h);
          return true;
        },
        &commons);
    for (kodo_link_hash_entry *h : commons)
      if (!out->target->define_common_symbol(out, &info, h)) return false;

    // Inputs the link removed go to the absolute section.
    map_inputs();
    int no_multi_toc = 0;
    ppc64_elf_tls_setup(&info, 0, &no_multi_toc);
    if (opt.edit && !ppc64_elf_edit_opd(out, &info, false)) return false;
    if (opt.tls && !ppc64_elf_tls_optimize(&info)) return false;
    if (opt.edit && !ppc64_elf_edit_toc(&info)) return false;
    if (!out->target->merge_sections(out, &info)) return false;
    kodo_section *sinterp = nullptr;
    if (!kodo_elf_size_dynamic_sections(out, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &info, &sinterp,
                                        nullptr))
      return false;
    // Sections the sizing made are mapped too.
    map_inputs();
    order_outputs();
    // Sizing may have excluded linker-created sections. They are detached here, before the next
    // call corrects the symbols that lie in excluded sections.
    for (out_section &o : osecs)
      for (kodo_section *s : o.inputs)
        if ((s->flags & SEC_EXCLUDE) && (s->flags & SEC_LINKER_CREATED)) s->output_section = &kodo_abs_section;
    _kodo_fix_excluded_sec_syms(out, &info);
    if (!info.shared)
      kodo_set_file_flags(out, EXEC_P | D_PAGED | HAS_SYMS);
    else
      kodo_set_file_flags(out, DYNAMIC | D_PAGED | HAS_SYMS);
    elf_tdata(out)->program_header_size = ~uint64_t{0};
    // Leaves 0x400 bytes beyond the size of the headers. If those take 0x120 bytes, the first
    // section starts at 0x10000000 + 0x520.
    headers = static_cast<kodo_vma>(_kodo_elf_sizeof_headers(out, &info)) + 0x400;
    layout();

    if (opt.stubs) {
      ppc64_elf_start_multitoc_partition(&info);
      // The first pass offers every GOT and TOC input in layout order. The second runs only if the
      // library asks for it through second_toc_pass.
      for (int pass = 0; pass < 2; pass++) {
        for (out_section &o : osecs)
          if (strcmp(o.os->name, ".got") == 0)
            for (kodo_section *s : o.inputs)
              if (!(s->flags & SEC_EXCLUDE) && !ppc64_elf_next_toc_section(&info, s)) {
                messages.push_back("toc partition failed");
                return false;
              }
        // The partition may change section sizes, in which case the addresses must be renewed
        // before the second pass.
        if (pass == 0 && ppc64_elf_layout_multitoc(&info)) layout();
        if (pass == 0 && !ppc64_hash_table(&info)->second_toc_pass) break;
      }
      ppc64_elf_finish_multitoc_partition(&info);
      // Negative means failure and 0 means that there is nothing to group; only a positive result
      // leads on to stub sizing.
      int r = ppc64_elf_setup_section_lists(&info, add_stub_cb, layout_cb);
      if (r < 0) return false;
      if (r > 0) {
        // The library forms its stub groups from the sections in the order they are handed over,
        // so this loop must follow the order of the layout.
        for (out_section &o : osecs)
          for (kodo_section *s : o.inputs)
            if (!ppc64_elf_next_input_section(&info, s)) return false;
        if (!ppc64_elf_size_stubs(&info, opt.group_size)) return false;
      }
      layout();
    }
    drop_empty_outputs();
    if (!kodo_elf_size_dynsym_hash_dynstr(out, &info)) return false;
    // The dynamic symbol sections have just received their sizes and empty outputs are gone, so
    // addresses are computed a last time.
    layout();

    for (out_section &o : osecs)
      for (kodo_section *s : o.inputs) {
        // Each remaining input gets one link order telling final_link where to copy it. Offset and
        // size are taken over by value, so this must follow the last layout().
        if (s->flags & SEC_EXCLUDE) continue;
        // Sections without contents, such as .bss, have nothing to copy; thread-local ones are let
        // through all the same.
        if (!(o.os->flags & SEC_HAS_CONTENTS) && !(o.os->flags & SEC_THREAD_LOCAL)) continue;
        kodo_link_order *lo = kodo_new_link_order(out, o.os);
        if (!lo) return false;
        lo->type = kodo_indirect_link_order;
        lo->offset = s->output_offset;
        lo->size = s->size;
        lo->u.indirect.section = s;
      }
    if (!_kodo_elf_map_sections_to_segments(out, &info)) return false;
    kodo_link_hash_entry *h = kodo_link_hash_lookup(info.hash, opt.entry, false, false, true);
    if (h && (h->type == kodo_link_hash_defined || h->type == kodo_link_hash_defweak) &&
        h->u.def.section->output_section)
      kodo_set_start_address(out,
                             h->u.def.value + h->u.def.section->output_offset + h->u.def.section->output_section->vma);
    // Stub contents must be written before final_link copies the sections into the file.
    if (opt.stubs && !ppc64_elf_build_stubs(opt.emit_stub_syms, &info, &stats)) return false;
    if (!out->target->final_link(out, &info)) return false;
    // The target is saved because out cannot be used after kodo_close(), and the hash table still
    // has to be freed through it.
    const kodo_target *target = out->target;
    bool ok = kodo_close(out);
    out = nullptr;
    target->link_hash_table_free(info.hash);
    info.hash = nullptr;
    return ok;
  }
};

}  // namespace t64

#endif
