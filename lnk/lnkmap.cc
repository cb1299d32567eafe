/* The map file: discarded input sections, the memory configuration and the
   script with every placed section, symbol, assignment and fill at its
   final address.  */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lnk/lnk.h"
#include "lnk/lnkgram.h"
#include "lnk/lnklang.h"
#include "lnk/lnkmisc.h"
#include "quill/obstack.h"
#include "quill/quill.h"

namespace {

// Walks the statement tree and writes each node as text, keeping a location counter of its own
// along the way. lang_map drives it: it starts the obstack, lists the discarded sections and
// memory regions, files defined symbols under their sections, then hands the statement list to
// print_statement_list. That function and print_statement call each other through nested lists,
// with one printer for each larger kind of statement. The printers share print_dot, so statements
// must be visited in script order for addresses to come out right. Names take a first column of
// section_name_map_length characters, and addresses start after it.
constexpr int section_name_map_length = 16;
// The map's own location counter. An output section header sets it to the section's vma, the data,
// reloc, fill and input section printers move it on, and an assignment to "." replaces it.
// Expressions are folded against it, and a section with no place in the output is shown at its
// current value.
kodo_vma print_dot;
// Holds the per-section records and the symbol nodes. obstack_alloc needs a started obstack, so
// nothing may allocate here before lang_map has called obstack_begin.
obstack map_obstack;
bool map_obstack_started;

void print_spaces(int n) {
  while (n-- > 0) print_space();
}

lnk_section_userdata *get_userdata(kodo_section *s) { return static_cast<lnk_section_userdata *>(s->user_data); }

// Hash traversal callback that appends one defined symbol to the list of its section. It returns
// true for skipped symbols too, because false would stop the traversal.
bool sort_def_symbol(kodo_link_hash_entry *h, void *) {
  if (h->type != kodo_link_hash_defined && h->type != kodo_link_hash_defweak) return true;
  kodo_section *sec = h->u.def.section;
  lnk_section_userdata *ud = get_userdata(sec);
  // lang_map has already made records for the sections of the input files. A symbol defined in
  // some other section gets its record here, on first use.
  if (ud == nullptr) {
    init_map_userdata(nullptr, sec, nullptr);
    ud = get_userdata(sec);
  } else if (ud->tail == nullptr)
    ud->tail = &ud->head;
  lnk_map_symbol *def = static_cast<lnk_map_symbol *>(obstack_alloc(&map_obstack, sizeof(lnk_map_symbol)));
  def->next = nullptr;
  def->entry = h;
  *ud->tail = def;
  // tail points at the link to fill next: &head while the list is empty, then the next field of
  // the last node. Appending therefore needs no walk and no special case for the first symbol, and
  // traversal order is kept.
  ud->tail = &def->next;
  ++ud->count;
  return true;
}

// Used both as a hash traversal callback and as a direct call from print_all_symbols. The section
// test matters for the traversal, which offers every symbol in the table for each section. The
// section must be placed, since its output_section is followed without a check;
// print_input_section sees to that.
bool print_one_symbol(kodo_link_hash_entry *h, void *ptr) {
  kodo_section *sec = static_cast<kodo_section *>(ptr);
  if ((h->type == kodo_link_hash_defined || h->type == kodo_link_hash_defweak) && sec == h->u.def.section) {
    print_spaces(section_name_map_length);
    minfo("0x");
    // The value is relative to the input section. With value 0x4, output_offset 0x20 and an output
    // section at 0x400000, the line shows 0x400024.
    minfo("%V   ", h->u.def.value + h->u.def.section->output_offset + h->u.def.section->output_section->vma);
    minfo("             %T\n", h->root.string);
  }
  return true;
}

// Prints the symbols that sort_def_symbol collected for this section in address order, or nothing
// when the section has no record.
void print_all_symbols(kodo_section *sec) {
  lnk_section_userdata *ud = get_userdata(sec);
  if (ud == nullptr) return;
  std::vector<kodo_link_hash_entry *> entries;
  entries.reserve(ud->count);
  for (lnk_map_symbol *d = ud->head; d != nullptr; d = d->next) entries.push_back(d->entry);
  // All entries share one section, so comparing the raw values orders the final addresses as well.
  // The sort is stable, so symbols with equal values stay in the order they were collected.
  std::stable_sort(entries.begin(), entries.end(), [](const kodo_link_hash_entry *a, const kodo_link_hash_entry *b) {
    return a->u.def.value < b->u.def.value;
  });
  for (kodo_link_hash_entry *h : entries) print_one_symbol(h, sec);
}

// Writes one letter per set flag in the fixed order a, x, r, w, l, so code that is also read-only
// gives "xr".
void lang_map_flags(unsigned int flags) {
  if ((flags & SEC_ALLOC) != 0) minfo("a");
  if ((flags & SEC_CODE) != 0) minfo("x");
  if ((flags & SEC_READONLY) != 0) minfo("r");
  if ((flags & SEC_DATA) != 0) minfo("w");
  if ((flags & SEC_LOAD) != 0) minfo("l");
}

void print_input_section(kodo_section *i, bool is_discarded);

// Prints the header line of an output section and then its children. abs_output_section stands for
// the top level of the script, so it gets no header.
void print_output_section_statement(lang_output_section_stmt *os) {
  kodo_section *section = os->section;
  if (os != abs_output_section) {
    minfo("\n%s", os->name);
    if (section != nullptr) {
      // Children are printed relative to this address, so the counter has to be set before the
      // list is walked.
      print_dot = section->vma;
      int len = static_cast<int>(strlen(os->name));
      // A name of 15 or more characters gets a line to itself, and the address column starts
      // afresh below it. ".text" has 5 characters and is followed by 11 spaces on the same line.
      if (len >= section_name_map_length - 1) {
        print_nl();
        len = 0;
      }
      print_spaces(section_name_map_length - len);
      minfo("0x%V %W", section->vma, section->size);
      if (section->vma != section->lma) minfo(_(" load address 0x%V"), section->lma);
      // The result is not read here; the fold matters for its effect on print_dot, which is passed
      // by address.
      if (os->update_dot_tree != nullptr) exp_fold_tree(os->update_dot_tree, kodo_abs_section_ptr, &print_dot);
    }
    print_nl();
  }
  print_statement_list(os->children.head, os);
}

/* Whether the right side of an assignment to dst refers to dst.  */
bool scan_for_self_assignment(const char *dst, exp_tree *rhs) {
  if (rhs == nullptr) return false;
  switch (rhs->kind) {
    case node_trinary:
      return scan_for_self_assignment(dst, rhs->u.trinary.lhs) || scan_for_self_assignment(dst, rhs->u.trinary.rhs);
    case node_binary:
      return scan_for_self_assignment(dst, rhs->u.binary.lhs) || scan_for_self_assignment(dst, rhs->u.binary.rhs);
    case node_unary: return scan_for_self_assignment(dst, rhs->u.unary.child);
    case node_assign:
    case node_provide:
    // A nested assignment counts both when it sets dst and when its own source refers to dst.
    case node_provided: return strcmp(dst, rhs->u.assign.dst) == 0 || scan_for_self_assignment(dst, rhs->u.assign.src);
    case node_name: return rhs->u.name.name != nullptr && strcmp(dst, rhs->u.name.name) == 0;
    case node_value: return rhs->u.value.str != nullptr && strcmp(dst, rhs->u.value.str) == 0;
    default: return false;
  }
}

// Folds the expression again at the current point of the walk and prints its value, followed by
// the expression itself.
void print_assignment(lang_assignment_stmt *assignment, lang_output_section_stmt *os) {
  print_spaces(section_name_map_length);
  bool is_dot;
  bool computation_is_valid;
  exp_tree *tree;
  exp_tree *e = assignment->exp;
  // An assertion has no destination, so its child is folded and there is no self-reference to look
  // for.
  if (e->kind == node_assert) {
    is_dot = false;
    tree = e->u.assert_s.child;
    computation_is_valid = true;
  } else {
    const char *dst = e->u.assign.dst;
    is_dot = strcmp(dst, ".") == 0;
    tree = e->u.assign.src;
    // Folding "x = x + 1" again would start from the final x: if the link left x at 5, the map
    // would show 6. Such a value is taken from the symbol table instead. "." is exempt because
    // print_dot holds its value at this point of the script.
    computation_is_valid = is_dot || !scan_for_self_assignment(dst, tree);
  }
  // The outcome lands in the global expld.result, which must be read before anything else is
  // folded.
  exp_fold_tree(tree, os->section, &print_dot);
  if (expld.result.valid) {
    if (computation_is_valid) {
      kodo_vma value = expld.result.value;
      // A result with a section is relative to it, so 0x10 in a section at 0x1000 is printed as
      // 0x1010.
      if (expld.result.section != nullptr) value += expld.result.section->vma;
      minfo("0x%V", value);
      // Only the right side was folded, so the assignment to "." has to be carried out here for
      // later statements to see it.
      if (is_dot) print_dot = value;
    } else {
      kodo_link_hash_entry *h = kodo_link_hash_lookup(link_info.hash, e->u.assign.dst, false, false, true);
      if (h != nullptr) {
        kodo_vma value = h->u.def.value;
        if (expld.result.section != nullptr) value += expld.result.section->vma;
        // Brackets mark a value read from the symbol table rather than computed at this point.
        minfo("[0x%V]", value);
      } else
        minfo("[unresolved]");
    }
  } else {
    // The two strings fill 18 columns, the width of "0x" and 16 digits, so the expression lines up
    // with those of valid assignments.
    minfo("*undef*   ");
    minfo("        ");
  }
  minfo("                ");
  exp_print_tree(e);
  print_nl();
}

void print_input_statement(lang_input_stmt *statm) {
  if (statm->filename != nullptr && (statm->file == nullptr || (statm->file->flags & KODO_LINKER_CREATED) == 0))
    fprintf(config.map_file, "LOAD %s\n", statm->filename);
}

// Prints the pattern as written in the script, then the statements attached to it. A sorted
// section pattern with two excluded files comes out as "*(SORT(EXCLUDE_FILE(a.o b.o) .ctors))". A
// null file or section name stands for "*".
void print_wild_statement(lang_wild_stmt *w, lang_output_section_stmt *os) {
  print_space();
  if (w->filenames_sorted) minfo("SORT(");
  minfo("%s", w->filename != nullptr ? w->filename : "*");
  if (w->filenames_sorted) minfo(")");
  minfo("(");
  for (lang_wildcard *sec = w->section_list; sec != nullptr; sec = sec->next) {
    if (sec->sorted != sort_none) minfo("SORT(");
    if (sec->exclude != nullptr) {
      minfo("EXCLUDE_FILE(%s", sec->exclude->name);
      for (lang_name_list *t = sec->exclude->next; t != nullptr; t = t->next) minfo(" %s", t->name);
      minfo(") ");
    }
    minfo("%s", sec->name != nullptr ? sec->name : "*");
    if (sec->sorted != sort_none) minfo(")");
    if (sec->next != nullptr) minfo(" ");
  }
  minfo(")");
  print_nl();
  print_statement_list(w->children.head, os);
}

void print_fill_bytes(const lang_fill *fill) {
  for (size_t i = 0; i < fill->size; ++i) fprintf(config.map_file, "%02x", fill->data[i]);
}

void print_data_statement(lang_data_stmt *data) {
  init_opb();
  print_spaces(section_name_map_length);
  kodo_vma addr = data->output_offset;
  if (data->output_section != nullptr) addr += data->output_section->vma;
  kodo_size_type size;
  const char *name;
  switch (data->type) {
    case BYTE:
      size = 1;
      name = "BYTE";
      break;
    case SHORT:
      size = 2;
      name = "SHORT";
      break;
    case LONG:
      size = 4;
      name = "LONG";
      break;
    case QUAD:
      size = 8;
      name = "QUAD";
      break;
    case SQUAD:
      size = 8;
      name = "SQUAD";
      break;
    // lnk_abort does not return, so size and name are set whenever the code below is reached.
    default: lnk_abort(__FILE__, __LINE__, "print_data_statement");
  }
  minfo("0x%V %W %s 0x%v", addr, size, name, data->value);
  // The evaluated value is already on the line; the source expression is added only when it is
  // more than a plain constant.
  if (data->exp->kind != node_value) {
    print_space();
    exp_print_tree(data->exp);
  }
  print_nl();
  print_dot = addr + TO_ADDR(size);
}

void print_reloc_statement(lang_reloc_stmt *reloc) {
  init_opb();
  print_spaces(section_name_map_length);
  kodo_vma addr = reloc->output_offset;
  if (reloc->output_section != nullptr) addr += reloc->output_section->vma;
  kodo_size_type size = kodo_get_reloc_size(reloc->howto);
  minfo("0x%V %W RELOC %s ", addr, size, reloc->howto->name);
  // A relocation against a section has no symbol name, so the section's name is shown instead.
  minfo("%s+", reloc->name != nullptr ? reloc->name : reloc->section->name);
  exp_print_tree(reloc->addend_exp);
  print_nl();
  print_dot = addr + TO_ADDR(size);
}

void print_padding_statement(lang_padding_stmt *s) {
  minfo(" *fill*");
  print_spaces(section_name_map_length - static_cast<int>(sizeof " *fill*" - 1));
  kodo_vma addr = s->output_offset;
  if (s->output_section != nullptr) addr += s->output_section->vma;
  minfo("0x%V %W ", addr, static_cast<kodo_vma>(s->size));
  // Writes the fill pattern once, not repeated over the padded length.
  if (s->fill->size != 0) print_fill_bytes(s->fill);
  print_nl();
  print_dot = addr + TO_ADDR(s->size);
}

// Prints one input section with its address, size and owner, followed by its symbols when it is
// placed. lang_map passes is_discarded as true for the discarded list; the script walk passes
// false.
void print_input_section(kodo_section *i, bool is_discarded) {
  kodo_size_type size = i->size;
  init_opb();
  print_space();
  minfo("%s", i->name);
  int len = 1 + static_cast<int>(strlen(i->name));
  if (len >= section_name_map_length - 1) {
    print_nl();
    len = 0;
  }
  print_spaces(section_name_map_length - len);
  // Having an output section is not enough: it must belong to the output file, otherwise the
  // section is not part of the result.
  bool placed = i->output_section != nullptr && i->output_section->owner == link_info.output_file;
  kodo_vma addr;
  if (placed)
    addr = i->output_section->vma + i->output_offset;
  else {
    addr = print_dot;
    // In the script walk an unplaced section takes no room, so it shows size 0. In the discarded
    // list the real size is kept.
    if (!is_discarded) size = 0;
  }
  minfo("0x%V %W %B\n", addr, TO_ADDR(size), i->owner);
  if (size != i->rawsize && i->rawsize != 0) {
    // Skips the name column (16), the address with its "0x" (18) and one space, 35 in all, so the
    // old size sits right under the new one.
    print_spaces(section_name_map_length + 3 + 16);
    minfo(_("%W (size before relaxing)\n"), i->rawsize);
  }
  if (placed) {
    // Without the per-section lists the whole symbol table is walked for each placed section. That
    // saves memory but costs time, and symbols appear in table order rather than by address.
    if (link_info.reduce_memory_overheads)
      kodo_link_hash_traverse(link_info.hash, print_one_symbol, i);
    else
      print_all_symbols(i);
    // The counter only moves forward here, so a section ending below the current point does not
    // pull it back.
    if (addr + TO_ADDR(size) > print_dot) print_dot = addr + TO_ADDR(size);
  }
}

}  // namespace

// Gives a section an empty symbol record. It must have no user data yet, or the assertion ends the
// run.
void init_map_userdata(kodo_file *, kodo_section *sec, void *) {
  LNK_ASSERT(get_userdata(sec) == nullptr);
  lnk_section_userdata *d =
      static_cast<lnk_section_userdata *>(obstack_alloc(&map_obstack, sizeof(lnk_section_userdata)));
  memset(d, 0, sizeof *d);
  d->tail = &d->head;
  sec->user_data = d;
}

// Dispatches on the statement kind. os is the enclosing output section, which assignments need for
// folding; statements that hold a list pass it on, except that an output section becomes the os of
// its own children.
void print_statement(lang_statement *s, lang_output_section_stmt *os) {
  switch (s->kind) {
    case lang_constructors_statement_enum:
      if (constructor_list.head != nullptr) {
        minfo(constructors_sorted ? " SORT (CONSTRUCTORS)\n" : " CONSTRUCTORS\n");
        print_statement_list(constructor_list.head, os);
      }
      break;
    case lang_wild_statement_enum: print_wild_statement(stmt_cast<lang_wild_stmt>(s), os); break;
    case lang_address_statement_enum: {
      lang_address_stmt *a = stmt_cast<lang_address_stmt>(s);
      minfo(_("Address of section %s set to "), a->section_name);
      exp_print_tree(a->address);
      print_nl();
    } break;
    case lang_object_symbols_statement_enum: minfo(" CREATE_OBJECT_SYMBOLS\n"); break;
    case lang_fill_statement_enum:
      fputs(" FILL mask 0x", config.map_file);
      print_fill_bytes(stmt_cast<lang_fill_stmt>(s)->fill);
      fputs("\n", config.map_file);
      break;
    case lang_data_statement_enum: print_data_statement(stmt_cast<lang_data_stmt>(s)); break;
    case lang_reloc_statement_enum: print_reloc_statement(stmt_cast<lang_reloc_stmt>(s)); break;
    case lang_input_section_enum: print_input_section(stmt_cast<lang_input_section_stmt>(s)->section, false); break;
    case lang_padding_statement_enum: print_padding_statement(stmt_cast<lang_padding_stmt>(s)); break;
    case lang_output_section_statement_enum:
      print_output_section_statement(stmt_cast<lang_output_section_stmt>(s));
      break;
    case lang_assignment_statement_enum: print_assignment(stmt_cast<lang_assignment_stmt>(s), os); break;
    case lang_target_statement_enum:
      fprintf(config.map_file, "TARGET(%s)\n", stmt_cast<lang_target_stmt>(s)->target);
      break;
    case lang_output_statement_enum:
      minfo("OUTPUT(%s", stmt_cast<lang_output_stmt>(s)->name);
      if (output_target != nullptr) minfo(" %s", output_target);
      minfo(")\n");
      break;
    case lang_input_statement_enum: print_input_statement(stmt_cast<lang_input_stmt>(s)); break;
    case lang_group_statement_enum:
      minfo("START GROUP\n");
      print_statement_list(stmt_cast<lang_group_stmt>(s)->children.head, os);
      minfo("END GROUP\n");
      break;
    case lang_insert_statement_enum: {
      lang_insert_stmt *i = stmt_cast<lang_insert_stmt>(s);
      minfo("INSERT %s %s\n", i->is_before ? "BEFORE" : "AFTER", i->where);
    } break;
    // An unknown kind is written to the map, then FAIL ends the run.
    default: fprintf(config.map_file, _("Fail with %d\n"), static_cast<int>(s->kind)); FAIL();
  }
}

void print_statement_list(lang_statement *s, lang_output_section_stmt *os) {
  for (; s != nullptr; s = s->next) print_statement(s, os);
}

void lang_map() {
  if (!map_obstack_started) {
    obstack_begin(&map_obstack, 1000);
    map_obstack_started = true;
  }
  bool dis_header_printed = false;
  for (lang_input_stmt *file = file_chain.head; file != nullptr; file = file->next_file) {
    if ((file->file->flags & (KODO_LINKER_CREATED | DYNAMIC)) != 0 || file->just_syms) continue;
    for (kodo_section *s = file->file->sections; s != nullptr; s = s->next)
      if ((s->output_section == nullptr || s->output_section->owner != link_info.output_file) &&
          (s->flags & (SEC_LINKER_CREATED | SEC_KEEP)) == 0) {
        // The heading waits for the first discarded section, so a link that discards none has no
        // empty heading.
        if (!dis_header_printed) {
          fputs(_("\nDiscarded input sections\n\n"), config.map_file);
          dis_header_printed = true;
        }
        print_input_section(s, true);
      }
  }

  minfo(_("\nMemory Configuration\n\n"));
  fprintf(config.map_file, "%-16s %-18s %-18s %s\n", _("Name"), _("Origin"), _("Length"), _("Attributes"));
  for (lang_memory_region *m = lang_memory_region_list; m != nullptr; m = m->next) {
    fprintf(config.map_file, "%-16s ", m->names.name);
    char buf[32];
    snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(m->origin));
    minfo("0x%s ", buf);
    minfo("0x%V", m->length);
    if (m->flags != 0 || m->not_flags != 0) {
      if (m->flags != 0) {
        print_space();
        lang_map_flags(m->flags);
      }
      // Attributes after "!" are the excluded ones: code and read-only wanted with data excluded
      // prints "xr !w".
      if (m->not_flags != 0) {
        minfo(" !");
        lang_map_flags(m->not_flags);
      }
    }
    print_nl();
  }

  fputs(_("\nLinker script and memory map\n\n"), config.map_file);

  if (!link_info.reduce_memory_overheads) {
    // Every input section needs its record before the traversal files symbols. In the other order,
    // sort_def_symbol would create records first and the assertion in init_map_userdata would
    // fail.
    for (kodo_file *f = link_info.input_files; f != nullptr; f = f->next_input)
      for (kodo_section *s = f->sections; s != nullptr; s = s->next) init_map_userdata(f, s, nullptr);
    kodo_link_hash_traverse(link_info.hash, sort_def_symbol, nullptr);
  }
  ++lang_statement_iteration;
  print_statement_list(statement_list.head, abs_output_section);
}
