/* Script expressions: construction (constants fold at once), folding
   against the layout in each phase of the link, and printing for the map.  */
#include "lnk/lnkexp.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "lnk/lnk.h"
#include "lnk/lnkgram.h"
#include "lnk/lnklang.h"
#include "lnk/lnklex.h"
#include "lnk/lnkmisc.h"
#include "quill/quill.h"

// Builds, evaluates and prints the expression trees of linker scripts. Evaluation has one shared
// state, expld: an entry point sets the location counter and current section there, fold walks the
// tree, and each step leaves its answer in expld.result, overwriting the one before. A result
// counts only while its valid flag is set, and its value is an offset from its section. What can
// be evaluated depends on expld.phase, so the same tree is folded again as layout proceeds. The
// constructors fold too, and so disturb the shared state.
lnk_exp_state expld;
// The values that SEGMENT_START looks up by name. With a constant default that operator is folded
// while it is built, so entries added later do not affect it.
segment_type *segments;

namespace {

void fold(exp_tree *tree);

unsigned int depth_of(const exp_tree *t) { return t != nullptr ? t->depth : 0; }

exp_tree *new_node(exp_node_kind kind, int op, unsigned int line, unsigned int child_depth) {
  // A leaf has depth 1 and a parent one more than its deepest child. The limit bounds the
  // recursion of fold, of the printer and of the other tree walks.
  if (child_depth + 1 > exp_max_depth) yyerror("memory exhausted");
  exp_tree *t = static_cast<exp_tree *>(stat_alloc(sizeof(exp_tree)));
  // Clearing the whole node gives unset members, such as the literal text and the reported flags,
  // their null or false start.
  memset(t, 0, sizeof *t);
  t->kind = kind;
  t->op = op;
  t->lineno = line;
  t->depth = child_depth + 1;
  return t;
}

/* Result operations.  */
void new_abs(kodo_vma value) {
  expld.result.valid = true;
  expld.result.section = kodo_abs_section_ptr;
  expld.result.value = value;
  expld.result.str = nullptr;
}

void new_rel(kodo_vma value, char *str, kodo_section *section) {
  expld.result.valid = true;
  expld.result.value = value;
  expld.result.str = str;
  expld.result.section = section;
}

void new_rel_from_abs(kodo_vma value) {
  expld.result.valid = true;
  // Turns an address into an offset: with the section at 0x1000, an address of 0x1020 is stored as
  // 0x20 in that section. Adding the section's vma gives the address back.
  expld.result.value = value - expld.section->vma;
  expld.result.str = nullptr;
  expld.result.section = expld.section;
}

void make_abs() {
  // The value must take in the section's address before the section is replaced, otherwise the
  // offset would be read as an address.
  if (expld.result.section != nullptr) expld.result.value += expld.result.section->vma;
  expld.result.section = kodo_abs_section_ptr;
}

kodo_vma align_n(kodo_vma value, kodo_vma align) {
  // Alignments of 0 and 1 change nothing, and the test also keeps zero out of the division. Since
  // the code divides instead of masking, the alignment need not be a power of two: 10 aligned to 6
  // gives 12.
  if (align <= 1) return value;
  return (value + align - 1) / align * align;
}

kodo_link_hash_table *link_hash() { return link_info.hash; }

void fold_unary(exp_tree *tree) {
  fold(tree->u.unary.child);
  if (!expld.result.valid) return;
  switch (tree->op) {
    case '!':
      make_abs();
      expld.result.value = expld.result.value == 0 ? 1 : 0;
      break;
    case '-':
      make_abs();
      expld.result.value = -expld.result.value;
      break;
    case '~':
      make_abs();
      expld.result.value = ~expld.result.value;
      break;
    case ABSOLUTE: make_abs(); break;
    case ALIGN_K:
      // While parsing there is no location counter yet, so the node stays unevaluated and is
      // folded again later.
      if (expld.phase == phase_parse)
        expld.result.valid = false;
      else
        new_rel_from_abs(align_n(expld.dot, expld.result.value));
      break;
    case NEXT:
      if (expld.phase == phase_parse)
        expld.result.valid = false;
      else {
        make_abs();
        // Same rounding as ALIGN, but the result is absolute, even inside an output section.
        expld.result.value = align_n(expld.dot, expld.result.value);
      }
      break;
    case DATA_SEGMENT_END:
      if (expld.phase == phase_parse || expld.section != kodo_abs_section_ptr)
        expld.result.valid = false;
      else if (expld.dataseg.phase == dataseg_align_seen || expld.dataseg.phase == dataseg_relro_seen) {
        expld.dataseg.phase = dataseg_end_seen;
        expld.dataseg.end = expld.result.value;
      } else if (expld.dataseg.phase == dataseg_relro_adjust || expld.dataseg.phase == dataseg_adjust)
        ;
      else if (expld.phase != phase_final)
        expld.result.valid = false;
      break;
    default: FAIL();
  }
}

void fold_data_segment_align(kodo_vma maxpage, kodo_vma commonpage) {
  // Set before the phase test, so that even the fold made while the script is parsed records that
  // the operator was used.
  expld.dataseg.relro = 1;
  if (expld.phase == phase_parse || expld.section != kodo_abs_section_ptr) {
    expld.result.valid = false;
    return;
  }
  dataseg_phase dp = expld.dataseg.phase;
  // A new data segment may start only when none is open. In the final phase the value is still
  // worked out, but the bookkeeping below is left alone.
  if (!(dp == dataseg_none || dp == dataseg_relro_adjust || dp == dataseg_adjust || expld.phase == phase_final)) {
    expld.result.valid = false;
    return;
  }
  kodo_vma a = align_n(expld.dot, maxpage);
  kodo_vma value;
  // The base was stored on an earlier pass and is reused as it stands, so the relro end can be
  // placed against it.
  if (dp == dataseg_relro_adjust)
    value = expld.dataseg.base;
  else if (dp == dataseg_adjust) {
    value = a;
    // Starts at a common page boundary inside the next maximum page. With dot 0x1234, maxpage
    // 0x10000 and commonpage 0x1000, a is 0x10000, the added part is 0x2233 & 0xf000 = 0x2000, and
    // the result is 0x12000.
    if (commonpage < maxpage) value += (expld.dot + commonpage - 1) & (maxpage - commonpage);
  } else {
    // Moves to the next maximum page but keeps the offset within it: dot 0x10234 with maxpage
    // 0x1000 gives 0x11000 + 0x234 = 0x11234. The mask needs maxpage to be a power of two.
    value = a + (expld.dot & (maxpage - 1));
    // Only the allocation phase opens the segment. The saved dot, base and page sizes are the data
    // that the adjusting phases start from.
    if (expld.phase == phase_allocate) {
      expld.dataseg.phase = dataseg_align_seen;
      expld.dataseg.min_base = expld.dot;
      expld.dataseg.base = value;
      expld.dataseg.pagesize = commonpage;
      expld.dataseg.maxpagesize = maxpage;
      expld.dataseg.relro_end = 0;
    }
  }
  new_abs(value);
}

void fold_data_segment_relro_end(kodo_vma exp_value, kodo_vma offset) {
  expld.dataseg.relro = 2;
  if (expld.phase == phase_parse) {
    expld.result.valid = false;
    return;
  }
  dataseg_phase dp = expld.dataseg.phase;
  if (dp == dataseg_align_seen || dp == dataseg_relro_adjust) {
    expld.dataseg.relro_end = exp_value + offset;
    kodo_vma value = exp_value;
    // Pads so that the relro end falls on a page boundary. With value 0x12f10, offset 0x18 and
    // page size 0x1000, the end 0x12f28 is rounded up to 0x13000, and the result becomes 0x13000 -
    // 0x18 = 0x12fe8.
    if (dp == dataseg_relro_adjust && expld.dataseg.pagesize != 0 &&
        (expld.dataseg.relro_end & (expld.dataseg.pagesize - 1)) != 0) {
      expld.dataseg.relro_end += expld.dataseg.pagesize - 1;
      expld.dataseg.relro_end &= ~(expld.dataseg.pagesize - 1);
      value = expld.dataseg.relro_end - offset;
    }
    // Only the first sighting advances the phase; during relro adjustment it stays, so repeated
    // folds calculate the end anew.
    if (dp == dataseg_align_seen) expld.dataseg.phase = dataseg_relro_seen;
    new_abs(value);
  } else if (dp == dataseg_adjust || expld.phase == phase_final)
    new_abs(exp_value);
  else
    expld.result.valid = false;
}

void fold_binary(exp_tree *tree) {
  fold(tree->u.binary.lhs);
  if (!expld.result.valid) {
    // The right side is folded although the result is already lost, because folding has effects of
    // its own, such as entering undefined symbols in the link table. The result is then marked
    // invalid again.
    fold(tree->u.binary.rhs);
    expld.result.valid = false;
    return;
  }

  if (tree->op == SEGMENT_START) {
    // The right operand is read as a name node and not folded: it names a segment, not a symbol.
    // If no entry matches, the left operand's value, still in expld.result, is the answer.
    const char *name = tree->u.binary.rhs->u.name.name;
    for (segment_type *seg = segments; seg != nullptr; seg = seg->next)
      if (strcmp(seg->name, name) == 0) {
        seg->used = true;
        new_rel(seg->value, nullptr, expld.section);
        break;
      }
    return;
  }

  // The copy is needed because folding the right side overwrites expld.result.
  fold_result lhs = expld.result;
  fold(tree->u.binary.rhs);
  if (!expld.result.valid) return;

  int op = tree->op;
  // Outside an output section both operands become absolute. Inside one, adding an absolute number
  // keeps the other operand's section, and two operands of the same section are combined as
  // offsets. With a section at 0x1000 and dot 0x1020, ". + 4" is 0x20 + 4 = 0x24 in that section.
  if (expld.section == kodo_abs_section_ptr) {
    lhs.value += lhs.section->vma;
    lhs.section = kodo_abs_section_ptr;
    make_abs();
  } else if (lhs.section == kodo_abs_section_ptr && op == '+') {
    expld.result.value += lhs.value;
    return;
  } else if (expld.result.section == kodo_abs_section_ptr && (op == '+' || op == '-'))
    expld.result.section = lhs.section;
  else if (expld.result.section != lhs.section) {
    lhs.value += lhs.section->vma;
    make_abs();
  }

  kodo_vma l = lhs.value, r = expld.result.value;
  // v refers to the shared result itself; l and r are copies, so they survive the assignment.
  kodo_vma &v = expld.result.value;
  switch (op) {
    case '+': v = l + r; break;
    case '-': v = l - r; break;
    case '*': v = l * r; break;
    case '/':
    case '%':
      // Division and remainder are signed, unlike the comparisons and MAX and MIN below. A divisor
      // of -1 is handled apart, because dividing the smallest 64-bit value by -1 overflows in C++.
      if (r != 0) {
        int64_t sl = static_cast<int64_t>(l), sr = static_cast<int64_t>(r);
        if (sr == -1)
          v = op == '/' ? -l : 0;
        else
          v = static_cast<kodo_vma>(op == '/' ? sl / sr : sl % sr);
      } else if (expld.phase != phase_mark)
        einfo(op == '/' ? _("%F%S / by zero\n") : _("%F%S %% by zero\n"));
      break;
    case '&': v = l & r; break;
    case '|': v = l | r; break;
    case '^': v = l ^ r; break;
    // Only the low six bits of the count are used, which avoids the undefined shift by 64 or more:
    // a count of 65 shifts by 1.
    case LSHIFT: v = l << (r & 63); break;
    case RSHIFT: v = l >> (r & 63); break;
    case EQ: v = l == r; break;
    case NE: v = l != r; break;
    case '<': v = l < r; break;
    case '>': v = l > r; break;
    case LE: v = l <= r; break;
    case GE: v = l >= r; break;
    case ANDAND: v = l != 0 && r != 0; break;
    case OROR: v = l != 0 || r != 0; break;
    case MAX_K: v = l > r ? l : r; break;
    case MIN_K: v = l < r ? l : r; break;
    case ALIGN_K: v = align_n(l, r); break;
    // These two helpers replace the whole of expld.result, section and validity included, not just
    // the value.
    case DATA_SEGMENT_ALIGN: fold_data_segment_align(l, r); break;
    case DATA_SEGMENT_RELRO_END: fold_data_segment_relro_end(l, r); break;
    default: FAIL();
  }
}

/* The entry a PROVIDE of DST defines, or none when nothing asks for DST
   or something else defines it (the PROVIDE is then not performed).  */
kodo_link_hash_entry *provided_entry(const char *dst) {
  kodo_link_hash_entry *h = kodo_link_hash_lookup(link_hash(), dst, false, false, true);
  // A common symbol still lets the PROVIDE go ahead; a real definition or a missing entry does
  // not. The lookup does not create an entry, so asking has no effect on the table.
  if (h == nullptr ||
      !(h->type == kodo_link_hash_new || h->type == kodo_link_hash_undefined || h->type == kodo_link_hash_common))
    return nullptr;
  return h;
}

/* A symbol that nothing defines becomes an undefined reference of no file,
   on the list of undefined symbols.  */
void make_undefined(kodo_link_hash_entry *h) {
  h->type = kodo_link_hash_undefined;
  h->u.undef.file = nullptr;
  // An entry is already on the list if it has a successor or is the tail. Testing both keeps it
  // from being linked in twice.
  if (h->u.undef.next == nullptr && h != link_hash()->undefs_tail) kodo_link_add_undef(link_hash(), h);
}

/* Whether input section SEC was left out of the link (sent to /DISCARD/,
   removed as unused, a duplicate of a link-once section): it stands in the
   absolute section then, as the sections of a just-symbols file do, whose
   symbols keep their addresses.  */
bool left_out(const kodo_section *sec) {
  if (sec->output_section != kodo_abs_section_ptr) return false;
  const lang_input_stmt *in = sec->owner != nullptr ? static_cast<lang_input_stmt *>(sec->owner->user_data) : nullptr;
  return in == nullptr || !in->just_syms;
}

void fold_name(exp_tree *tree) {
  // Starts from an invalid result, so each case that breaks off early reports "no value" without
  // further work.
  memset(&expld.result, 0, sizeof expld.result);
  const char *name = tree->u.name.name;
  switch (tree->op) {
    case NAME:
      if (expld.phase == phase_parse) break;
      if (strcmp(name, ".") == 0) {
        // The location counter is held as an address, and is handed on as an offset from the
        // current section.
        new_rel_from_abs(expld.dot);
        break;
      }
      {
        if (link_hash() == nullptr) break;
        // The lookup creates a missing entry, so a name that only the script mentions can become
        // an undefined reference below. The code after the check dereferences h and relies on the
        // fatal message not returning.
        kodo_link_hash_entry *h =
            kodo_wrapped_link_hash_lookup(link_info.output_file, &link_info, name, true, false, true);
        if (h == nullptr) einfo(_("%P%F: kodo_link_hash_lookup failed: %E\n"));
        if (h->type == kodo_link_hash_defined || h->type == kodo_link_hash_defweak) {
          kodo_section *sec = h->u.def.section;
          if (kodo_is_abs_section(sec))
            new_abs(h->u.def.value);
          else if (sec->output_section != nullptr && !left_out(sec))
            new_rel(h->u.def.value + sec->output_offset, nullptr, sec->output_section);
          else if (expld.phase != phase_mark && !tree->u.name.reported) {
            /* Each sizing pass folds the tree again: one report is enough.  */
            tree->u.name.reported = true;
            einfo(_("%X%S: unresolvable symbol `%s' referenced in expression\n"), name);
          }
        } else if (expld.phase == phase_final || expld.assigning_to_dot)
          einfo(_("%F%S: undefined symbol `%s' referenced in expression\n"), name);
        else if (h->type == kodo_link_hash_new)
          make_undefined(h);
      }
      break;

    case DEFINED:
      // While parsing, the name is only registered; the answer depends on definitions made later.
      if (expld.phase == phase_parse)
        lang_track_definedness(name);
      else if (link_hash() != nullptr) {
        kodo_link_hash_entry *h =
            kodo_wrapped_link_hash_lookup(link_info.output_file, &link_info, name, false, false, true);
        int def_iteration = lang_symbol_definition_iteration(name);
        bool defined = h != nullptr &&
                       (h->type == kodo_link_hash_defined || h->type == kodo_link_hash_defweak ||
                        h->type == kodo_link_hash_common) &&
                       (def_iteration == lang_statement_iteration || def_iteration == -1);
        new_rel(defined ? 1 : 0, nullptr, expld.section);
      }
      break;

    case SIZEOF_HEADERS:
      if (expld.phase == phase_parse) break;
      // The mark phase takes zero and does not ask the target for the header size.
      if (expld.phase == phase_mark)
        new_abs(0);
      else {
        kodo_file *out = link_info.output_file;
        new_abs(static_cast<kodo_vma>(out->target->sizeof_headers(out, &link_info)));
      }
      break;

    case SIZEOF:
    case ALIGNOF:
    case ADDR:
    case LOADADDR: {
      if (expld.phase == phase_parse) break;
      lang_output_section_stmt *os = lang_output_section_find(name);
      if (os == nullptr) {
        if (expld.phase == phase_final) einfo(_("%F%S: undefined section `%s' referenced in expression\n"), name);
        // A section that does not exist has size and alignment 0 until the final phase makes it an
        // error; its address remains without a value.
        if (tree->op == SIZEOF || tree->op == ALIGNOF) new_abs(0);
        break;
      }
      if (tree->op == LOADADDR) {
        // Until the load address has been worked out in this layout the result is invalid, not
        // stale. The vma test below does the same for the other three operators.
        if (!os->processed_lma || os->section == nullptr) break;
        if (os->load_base == nullptr)
          new_abs(os->section->lma);
        else {
          fold(os->load_base);
          if (expld.result.valid) make_abs();
        }
        break;
      }
      if (!os->processed_vma || os->section == nullptr) break;
      if (tree->op == ADDR)
        new_rel(0, nullptr, os->section);
      else if (tree->op == SIZEOF) {
        unsigned int opb = kodo_octets_per_byte(link_info.output_file);
        // Sizes are kept in octets and given in target bytes; the inner test guards against
        // dividing by zero.
        new_abs(os->section->size / (opb != 0 ? opb : 1));
      } else
        new_abs(kodo_vma(1) << os->section->alignment_power);
    } break;

    case ORIGIN:
    case LENGTH: {
      lang_memory_region *mem = lang_memory_region_lookup(name, false);
      new_abs(tree->op == ORIGIN ? mem->origin : mem->length);
    } break;

    case CONSTANT:
      // Needs no layout, so it folds while the tree is being built. The page sizes in config must
      // therefore be final before the script is parsed.
      if (strcmp(name, "MAXPAGESIZE") == 0)
        new_abs(config.maxpagesize);
      else if (strcmp(name, "COMMONPAGESIZE") == 0)
        new_abs(config.commonpagesize);
      else
        einfo(_("%F%S: unknown constant `%s' referenced in expression\n"), name);
      break;

    default: FAIL();
  }
}

/* How a symbol name of an expression reads while telling addresses from
   numbers: by the symbol's definition as the link table stands, or, before
   the script's values are in, with an assumption for a symbol whose value
   is still to come.  */
enum name_reading { read_definition, read_unknown_as_address, read_unknown_as_number };

bool name_denotes_address(const char *name, name_reading reading) {
  kodo_link_hash_entry *h =
      link_hash() != nullptr ? kodo_link_hash_lookup(link_hash(), name, false, false, true) : nullptr;
  bool defined = h != nullptr && (h->type == kodo_link_hash_defined || h->type == kodo_link_hash_defweak);
  if (reading == read_definition) return defined && !kodo_is_abs_section(h->u.def.section);
  // What is recorded about the script's own value comes before the table entry, which may still
  // hold a definition the script will replace.
  if (h != nullptr && h->script_value == kodo_script_value_absolute) return false;
  if (h != nullptr && h->script_value == kodo_script_value_none && defined)
    return !kodo_is_abs_section(h->u.def.section);
  return reading == read_unknown_as_address;
}

/* Whether TREE gives an address in the output (from the location counter,
   a symbol of a section, a section's place) rather than a plain number.  */
bool denotes_address(const exp_tree *tree, name_reading reading = read_definition) {
  // Carries the chosen reading into the subtrees; a plain recursive call would fall back to
  // read_definition.
  auto sub = [reading](const exp_tree *t) { return denotes_address(t, reading); };
  switch (tree->kind) {
    case node_rel: return true;
    case node_name:
      if (tree->op == NAME)
        return strcmp(tree->u.name.name, ".") == 0 || name_denotes_address(tree->u.name.name, reading);
      return tree->op == ADDR || tree->op == LOADADDR;
    case node_unary:
      if (tree->op == DATA_SEGMENT_END) return sub(tree->u.unary.child);
      return tree->op == ALIGN_K || tree->op == NEXT;
    case node_binary:
      switch (tree->op) {
        case '+':
        case MAX_K:
        case MIN_K: return sub(tree->u.binary.lhs) || sub(tree->u.binary.rhs);
        // The difference of two addresses is a number, as in "end - start", while an address less
        // a number is still an address.
        case '-': return sub(tree->u.binary.lhs) && !sub(tree->u.binary.rhs);
        case ALIGN_K: return sub(tree->u.binary.lhs);
        case SEGMENT_START:
        case DATA_SEGMENT_ALIGN:
        case DATA_SEGMENT_RELRO_END: return true;
        default: return false;
      }
    case node_trinary: return sub(tree->u.trinary.lhs) || sub(tree->u.trinary.rhs);
    default: return false;
  }
}

/* Makes H, defined at an absolute address, relative to the output section
   that holds the address, or else to the nearest one before it (the first
   one when none is before), so that a loader moves it with the output.  */
void make_section_relative(kodo_link_hash_entry *h) {
  kodo_vma addr = h->u.def.value;
  kodo_section *holding = nullptr, *before = nullptr, *first = nullptr;
  for (kodo_section *s = link_info.output_file->sections; s != nullptr && holding == nullptr; s = s->next) {
    // The thread-local .tbss takes no room of its own in the image.
    if ((s->flags & SEC_ALLOC) == 0 || (s->flags & (SEC_THREAD_LOCAL | SEC_LOAD)) == SEC_THREAD_LOCAL) continue;
    if (s->vma > addr) {
      // The subtraction cannot wrap, as s->vma is not above addr here. The end is exclusive: for a
      // section at 0x1000 of size 0x200, address 0x1200 is outside and goes to the nearest section
      // before it, with value 0x200.
      if (first == nullptr || s->vma < first->vma) first = s;
    } else if (addr - s->vma < s->size) {
      holding = s;
    } else if (before == nullptr || s->vma >= before->vma) {
      before = s;
    }
  }
  kodo_section *s = holding != nullptr ? holding : before != nullptr ? before : first;
  if (s == nullptr) return;
  h->u.def.section = s;
  // If only a later section exists the difference wraps below zero, and adding the section's vma
  // wraps it back to the same address.
  h->u.def.value = addr - s->vma;
}

void fold_assignment(exp_tree *tree) {
  const char *dst = tree->u.assign.dst;
  if (strcmp(dst, ".") == 0) {
    if (tree->kind != node_assign) einfo(_("%F%S can not PROVIDE assignment to location counter\n"));
    // Dot moves in the mark and allocation phases, and in the final phase only outside the output
    // sections. In other cases the assignment gives an invalid result and leaves dot alone.
    if (expld.phase == phase_mark || expld.phase == phase_allocate ||
        (expld.phase == phase_final && expld.section == kodo_abs_section_ptr)) {
      // The flag makes fold_name treat an undefined symbol as fatal, and is cleared right after so
      // that it does not affect other expressions.
      expld.assigning_to_dot = true;
      fold(tree->u.assign.src);
      expld.assigning_to_dot = false;
      if (!expld.result.valid) {
        if (expld.phase != phase_mark) einfo(_("%F%S invalid assignment to location counter\n"));
      } else if (expld.dotp == nullptr)
        einfo(_("%F%S assignment to location counter invalid outside of SECTION\n"));
      else {
        // The result is taken as an offset in the current section: 0x24 with the section at 0x1000
        // moves dot to 0x1024. A plain literal inside a section is thus an offset too.
        kodo_vma nextdot = expld.result.value + expld.section->vma;
        // Inside a section dot can only stay or grow; at the outer level it may go back.
        if (nextdot < expld.dot && expld.section != kodo_abs_section_ptr)
          einfo(_("%F%S cannot move location counter backwards (from %V to %V)\n"), expld.dot, nextdot);
        else {
          // Both copies are updated: expld.dot for the rest of this expression, *dotp for the
          // caller's layout.
          expld.dot = nextdot;
          *expld.dotp = nextdot;
        }
      }
    } else
      memset(&expld.result, 0, sizeof expld.result);
    return;
  }

  kodo_link_hash_entry *h = nullptr;
  if (link_hash() == nullptr || expld.phase == phase_parse) {
    memset(&expld.result, 0, sizeof expld.result);
    return;
  }
  // The test comes before the source is folded, so a PROVIDE that is not performed makes no
  // references to the symbols in its source.
  if (tree->kind == node_provide) {
    h = provided_entry(dst);
    if (h == nullptr) {
      memset(&expld.result, 0, sizeof expld.result);
      return;
    }
  }
  fold(tree->u.assign.src);
  if (!expld.result.valid) {
    /* The last pass found no value for DST: an entry that the dynamic-symbol
       walk made for it, neither defined nor undefined, goes out as the
       undefined symbol it is instead of stopping the output writer.  */
    if (expld.phase == phase_final) {
      kodo_link_hash_entry *undone = h != nullptr ? h : kodo_link_hash_lookup(link_hash(), dst, false, false, true);
      if (undone != nullptr && undone->type == kodo_link_hash_new) make_undefined(undone);
    }
    return;
  }
  if (h == nullptr) {
    h = kodo_link_hash_lookup(link_hash(), dst, true, false, true);
    if (h == nullptr) einfo(_("%P%F:%s: hash creation failed\n"), dst);
  }
  // Called before the entry is overwritten, so it can still see the type and value from before
  // this assignment.
  lang_update_definedness(dst, h);
  h->type = kodo_link_hash_defined;
  h->u.def.value = expld.result.value;
  h->u.def.section = expld.result.section;
  /* An address outside the output sections is absolute in the script; a
     position-independent output exports it relative to a section.  */
  if (expld.phase == phase_final && link_info.shared && kodo_is_abs_section(h->u.def.section) &&
      denotes_address(tree->u.assign.src))
    make_section_relative(h);
  // Once performed, a PROVIDE is folded as an ordinary assignment. Otherwise the next pass would
  // find the symbol defined, by this very statement, and never update its value.
  if (tree->kind == node_provide) tree->kind = node_provided;

  exp_tree *src = tree->u.assign.src;
  // A plain alias such as "a = b" also takes over b's symbol type; for any larger expression there
  // is no single symbol to copy from.
  if (src->kind == node_name && src->op == NAME) {
    kodo_link_hash_entry *hsrc = kodo_link_hash_lookup(link_hash(), src->u.name.name, false, false, true);
    if (hsrc != nullptr) {
      kodo_file *out = link_info.output_file;
      out->target->copy_link_hash_symbol_type(out, h, hsrc);
    }
  }
}

void fold(exp_tree *tree) {
  // A missing tree is folded to an invalid result, not treated as an error.
  if (tree == nullptr) {
    memset(&expld.result, 0, sizeof expld.result);
    return;
  }
  switch (tree->kind) {
    // A literal belongs to the current section, so inside one it is an offset. Its text goes along
    // for exp_get_fill.
    case node_value: new_rel(tree->u.value.value, tree->u.value.str, expld.section); break;
    case node_rel:
      // Without an output section the place of the input section is unknown, so there is no value.
      if (expld.phase == phase_parse || tree->u.rel.section->output_section == nullptr)
        memset(&expld.result, 0, sizeof expld.result);
      else {
        kodo_section *s = tree->u.rel.section;
        new_rel(tree->u.rel.value + s->output_offset, nullptr, s->output_section);
      }
      break;
    case node_assert:
      fold(tree->u.assert_s.child);
      // Checked only in the final phase, when the values are settled, and reported once however
      // often the tree is folded.
      if (expld.phase == phase_final && expld.result.value == 0 && !tree->u.assert_s.reported) {
        tree->u.assert_s.reported = true;
        einfo("%X%P: %s\n", tree->u.assert_s.message);
      }
      break;
    case node_unary: fold_unary(tree); break;
    case node_binary: fold_binary(tree); break;
    case node_trinary:
      fold(tree->u.trinary.cond);
      // Only the chosen branch is folded, so the other one can neither fail nor enter symbols in
      // the table. An invalid condition leaves the whole result invalid.
      if (expld.result.valid) fold(expld.result.value != 0 ? tree->u.trinary.lhs : tree->u.trinary.rhs);
      break;
    case node_assign:
    case node_provide:
    case node_provided: fold_assignment(tree); break;
    case node_name: fold_name(tree); break;
    default: FAIL();
  }
}

/* Folds a node built on the stack; a constant replaces it.  */
exp_tree *fold_or_keep(const exp_tree &node) {
  // Folding may write to the node, so it works on a copy and the caller's node is kept as built.
  exp_tree copy = node;
  exp_fold_tree_no_dot(&copy);
  // The new literal has no text, so a computed fill takes the four-byte form in exp_get_fill. The
  // value is absolute, as this fold runs in the absolute section.
  if (expld.result.valid) return exp_intop(expld.result.value);
  // The depth less one gives new_node the child depth it expects; the copy below then overwrites
  // everything in the new node.
  exp_tree *t = new_node(node.kind, node.op, node.lineno, node.depth - 1);
  *t = node;
  return t;
}

exp_tree stack_node(exp_node_kind kind, int op, unsigned int line, unsigned int depth) {
  // The same limit as in new_node, applied before the node is folded and not only when it is kept.
  if (depth + 1 > exp_max_depth) yyerror("memory exhausted");
  exp_tree t;
  memset(&t, 0, sizeof t);
  t.kind = kind;
  t.op = op;
  t.lineno = line;
  t.depth = depth + 1;
  return t;
}

unsigned int max_depth(const exp_tree *a, const exp_tree *b, const exp_tree *c = nullptr) {
  unsigned int d = depth_of(a);
  if (depth_of(b) > d) d = depth_of(b);
  if (depth_of(c) > d) d = depth_of(c);
  return d;
}

}  // namespace

exp_tree *exp_intop(kodo_vma value) {
  exp_tree *t = new_node(node_value, INT, lineno, 0);
  t->u.value.value = value;
  return t;
}

exp_tree *exp_bigintop(kodo_vma value, char *str) {
  exp_tree *t = exp_intop(value);
  // Keeps the digits as written, since the number alone cannot show leading zeros or a length
  // beyond its own width.
  t->u.value.str = str;
  return t;
}

exp_tree *exp_relop(kodo_section *section, kodo_vma value) {
  exp_tree *t = new_node(node_rel, REL, lineno, 0);
  t->u.rel.section = section;
  t->u.rel.value = value;
  return t;
}

exp_tree *exp_binop(int op, exp_tree *lhs, exp_tree *rhs) {
  exp_tree t = stack_node(node_binary, op, lhs->lineno, max_depth(lhs, rhs));
  t.u.binary.lhs = lhs;
  t.u.binary.rhs = rhs;
  return fold_or_keep(t);
}

exp_tree *exp_trinop(int op, exp_tree *cond, exp_tree *lhs, exp_tree *rhs) {
  exp_tree t = stack_node(node_trinary, op, lhs->lineno, max_depth(cond, lhs, rhs));
  t.u.trinary.cond = cond;
  t.u.trinary.lhs = lhs;
  t.u.trinary.rhs = rhs;
  return fold_or_keep(t);
}

exp_tree *exp_unop(int op, exp_tree *child) {
  exp_tree t = stack_node(node_unary, op, child->lineno, depth_of(child));
  t.u.unary.child = child;
  return fold_or_keep(t);
}

exp_tree *exp_nameop(int op, const char *name) {
  exp_tree t = stack_node(node_name, op, lineno, 0);
  t.u.name.name = name;
  return fold_or_keep(t);
}

exp_tree *exp_assop(int op, const char *dst, exp_tree *src) {
  // The operator is kept for printing; fold_assignment ignores it. For "x += 4" the source must
  // therefore already be the full sum x + 4.
  exp_tree *t = new_node(node_assign, op, src != nullptr ? src->lineno : lineno, depth_of(src));
  t->u.assign.dst = dst;
  t->u.assign.src = src;
  return t;
}

exp_tree *exp_provide(const char *dst, exp_tree *src, bool hidden) {
  exp_tree *t = new_node(node_provide, '=', src->lineno, depth_of(src));
  t->u.assign.dst = dst;
  t->u.assign.src = src;
  t->u.assign.hidden = hidden;
  return t;
}

exp_tree *exp_assert(exp_tree *child, const char *message) {
  // Unlike operators and names, an assertion is not folded here, and is first judged when its
  // statement is folded.
  exp_tree *t = new_node(node_assert, '!', child->lineno, depth_of(child));
  t->u.assert_s.child = child;
  t->u.assert_s.message = message;
  t->u.assert_s.reported = false;
  return t;
}

bool exp_gives_number(const exp_tree *tree) {
  // A number under both assumptions is a number whatever the unknown symbols turn out to be. For
  // unknown a and b, "a - b" passes; ". - a" fails, because it is an address if a is a number.
  return !denotes_address(tree, read_unknown_as_address) && !denotes_address(tree, read_unknown_as_number);
}

bool exp_provide_wanted(const char *dst, bool script_refers) {
  if (link_hash() == nullptr) return false;
  // A name the link table does not know yet is wanted only if the script itself refers to it.
  if (kodo_link_hash_lookup(link_hash(), dst, false, false, true) == nullptr) return script_refers;
  return provided_entry(dst) != nullptr;
}

void exp_symbol_refs(const exp_tree *tree, void (*func)(const char *name), bool (*performed)(const char *dst)) {
  if (tree == nullptr) return;
  switch (tree->kind) {
    case node_binary:
      exp_symbol_refs(tree->u.binary.lhs, func, performed);
      exp_symbol_refs(tree->u.binary.rhs, func, performed);
      break;
    case node_trinary:
      exp_symbol_refs(tree->u.trinary.cond, func, performed);
      exp_symbol_refs(tree->u.trinary.lhs, func, performed);
      exp_symbol_refs(tree->u.trinary.rhs, func, performed);
      break;
    case node_unary: exp_symbol_refs(tree->u.unary.child, func, performed); break;
    case node_assert: exp_symbol_refs(tree->u.assert_s.child, func, performed); break;
    case node_provide:
      // Symbols used only by a PROVIDE that will not be performed are not reported. The caller
      // decides that through the callback, which is not asked about the location counter.
      if (strcmp(tree->u.assign.dst, ".") == 0 || !performed(tree->u.assign.dst)) break;
      [[fallthrough]];
    case node_assign:
    // A PROVIDE already performed is not put to the callback again: its symbol is defined now, so
    // a check for a missing definition would refuse it.
    case node_provided: exp_symbol_refs(tree->u.assign.src, func, performed); break;
    case node_name:
      if (tree->op == NAME && strcmp(tree->u.name.name, ".") != 0) func(tree->u.name.name);
      break;
    case node_value:
    case node_rel: break;
  }
}

void exp_fold_tree(exp_tree *tree, kodo_section *section, kodo_vma *dotp) {
  // The caller's counter is copied in, and an assignment to dot writes back through dotp, which
  // must stay valid during the fold.
  expld.dot = *dotp;
  expld.dotp = dotp;
  expld.section = section != nullptr ? section : kodo_abs_section_ptr;
  fold(tree);
}

void exp_fold_tree_no_dot(exp_tree *tree) {
  expld.dot = 0;
  // The null pointer makes an assignment to dot an error in trees folded this way, and dot itself
  // reads as 0.
  expld.dotp = nullptr;
  expld.section = kodo_abs_section_ptr;
  fold(tree);
}

kodo_vma exp_get_vma(exp_tree *tree, kodo_vma def, const char *what) {
  if (tree == nullptr) return def;
  exp_fold_tree_no_dot(tree);
  if (expld.result.valid) return expld.result.value;
  // A caller that passes no description gets the default silently, and so does any caller in the
  // mark phase.
  if (what != nullptr && expld.phase != phase_mark) einfo(_("%F%S: nonconstant expression for %s\n"), what);
  return def;
}

int exp_get_value_int(exp_tree *tree, int def, const char *what) {
  // The default is widened and narrowed again, so -1 comes back as -1; a larger result keeps only
  // what fits an int.
  return static_cast<int>(exp_get_vma(tree, static_cast<kodo_vma>(def), what));
}

kodo_vma exp_get_abs_int(exp_tree *tree, int def, const char *what) {
  if (tree == nullptr) return static_cast<kodo_vma>(def);
  exp_fold_tree_no_dot(tree);
  if (expld.result.valid) {
    // Gives an address where exp_get_vma gives the bare value. The sum is also stored in
    // expld.result.
    if (expld.result.section != nullptr) expld.result.value += expld.result.section->vma;
    return expld.result.value;
  }
  if (what != nullptr && expld.phase != phase_mark) {
    // Points the message at the line of the expression, as the parser may have read on since.
    lineno = tree->lineno;
    einfo(_("%F%S: nonconstant expression for %s\n"), what);
  }
  return static_cast<kodo_vma>(def);
}

lang_fill *exp_get_fill(exp_tree *tree, lang_fill *def, const char *what) {
  if (tree == nullptr) return def;
  exp_fold_tree_no_dot(tree);
  if (!expld.result.valid) {
    if (what != nullptr && expld.phase != phase_mark) einfo(_("%F%S: nonconstant expression for %s\n"), what);
    return def;
  }
  lang_fill *fill;
  const char *str = expld.result.str;
  // A literal with its text fills with exactly the digits written, so leading zeros count and the
  // length is free.
  if (str != nullptr && *str != '\0') {
    size_t digits = strlen(str);
    size_t len = (digits + 1) / 2;
    fill = static_cast<lang_fill *>(stat_alloc(sizeof(lang_fill) + len));
    fill->size = len;
    /* Pairs from the right; an odd count leaves one digit for the first
       byte.  */
    size_t at = len;
    // "123" has three digits and takes two bytes: the first round stores 0x23 at index 1, the
    // second finds one digit and stores 0x01 at index 0.
    size_t i = digits;
    while (i > 0) {
      unsigned int lo = hex_value[static_cast<unsigned char>(str[--i])];
      unsigned int hi = i > 0 ? hex_value[static_cast<unsigned char>(str[--i])] : 0;
      fill->data[--at] = static_cast<unsigned char>((hi << 4) | lo);
    }
  } else {
    fill = static_cast<lang_fill *>(stat_alloc(sizeof(lang_fill) + 4));
    fill->size = 4;
    // Otherwise the fill is the low 32 bits, highest byte first, whatever the byte order of the
    // output: 0x1234 gives 00 00 12 34.
    kodo_vma v = expld.result.value;
    fill->data[0] = static_cast<unsigned char>(v >> 24);
    fill->data[1] = static_cast<unsigned char>(v >> 16);
    fill->data[2] = static_cast<unsigned char>(v >> 8);
    fill->data[3] = static_cast<unsigned char>(v);
  }
  return fill;
}

/* Printing.  */

namespace {

const struct {
  int code;
  const char *name;
} token_spelling[] = {
    {ALIGN_K, "ALIGN"},
    {TARGET_K, "TARGET"},
    {MAX_K, "MAX"},
    {MIN_K, "MIN"},
    {ASSERT_K, "ASSERT"},
    {BLOCK, "BLOCK"},
    {QUAD, "QUAD"},
    {SQUAD, "SQUAD"},
    {LONG, "LONG"},
    {SHORT, "SHORT"},
    {BYTE, "BYTE"},
    {SECTIONS, "SECTIONS"},
    {SIZEOF_HEADERS, "SIZEOF_HEADERS"},
    {MEMORY, "MEMORY"},
    {DEFINED, "DEFINED"},
    {SEARCH_DIR, "SEARCH_DIR"},
    {MAP, "MAP"},
    {ENTRY, "ENTRY"},
    {NEXT, "NEXT"},
    {ALIGNOF, "ALIGNOF"},
    {SIZEOF, "SIZEOF"},
    {ADDR, "ADDR"},
    {LOADADDR, "LOADADDR"},
    {CONSTANT, "CONSTANT"},
    {ABSOLUTE, "ABSOLUTE"},
    {DATA_SEGMENT_ALIGN, "DATA_SEGMENT_ALIGN"},
    {DATA_SEGMENT_RELRO_END, "DATA_SEGMENT_RELRO_END"},
    {DATA_SEGMENT_END, "DATA_SEGMENT_END"},
    {ORIGIN, "ORIGIN"},
    {LENGTH, "LENGTH"},
    {SEGMENT_START, "SEGMENT_START"},
    {INT, "int"},
    {NAME, "NAME"},
    {REL, "relocatable"},
    {PLUSEQ, "+="},
    {MINUSEQ, "-="},
    {MULTEQ, "*="},
    {DIVEQ, "/="},
    {LSHIFTEQ, "<<="},
    {RSHIFTEQ, ">>="},
    {ANDEQ, "&="},
    {OREQ, "|="},
    {OROR, "||"},
    {ANDAND, "&&"},
    {EQ, "=="},
    {NE, "!="},
    {LE, "<="},
    {GE, ">="},
    {LSHIFT, "<<"},
    {RSHIFT, ">>"},
};
// Catches an entry added or lost by accident; change the count together with the table.
static_assert(sizeof token_spelling / sizeof token_spelling[0] == 50);

// Without a map file the trees go to stderr, so the printers can also be used while debugging.
FILE *print_stream() { return config.map_file != nullptr ? config.map_file : stderr; }

}  // namespace

void exp_print_token(int code, bool infix) {
  FILE *f = print_stream();
  if (infix) fputc(' ', f);
  const char *text = nullptr;
  for (const auto &t : token_spelling)
    if (t.code == code) {
      text = t.name;
      break;
    }
  if (text != nullptr)
    fputs(text, f);
  else if (code < 127)
    fputc(code, f);
  else
    fprintf(f, "<code %d>", code);
  if (infix) fputc(' ', f);
}

void exp_print_tree(exp_tree *tree) {
  FILE *f = print_stream();
  if (tree == nullptr) {
    fputs("NULL TREE\n", f);
    return;
  }
  switch (tree->kind) {
    case node_value: fprintf(f, "0x%" PRIx64, static_cast<uint64_t>(tree->u.value.value)); break;
    case node_rel:
      if (tree->u.rel.section->owner != nullptr) lfinfo(f, "%B:", tree->u.rel.section->owner);
      fprintf(f, "%s+0x%" PRIx64, tree->u.rel.section->name, static_cast<uint64_t>(tree->u.rel.value));
      break;
    case node_assign:
      fputs(tree->u.assign.dst, f);
      exp_print_token(tree->op, true);
      exp_print_tree(tree->u.assign.src);
      break;
    // Both kinds print alike, so the map does not show whether the PROVIDE was performed.
    case node_provide:
    case node_provided:
      fprintf(f, "PROVIDE (%s, ", tree->u.assign.dst);
      exp_print_tree(tree->u.assign.src);
      fputc(')', f);
      break;
    case node_binary:
      // The parentheses show how the operands were grouped, so no precedence has to be worked out
      // when reading the map.
      fputc('(', f);
      exp_print_tree(tree->u.binary.lhs);
      exp_print_token(tree->op, true);
      exp_print_tree(tree->u.binary.rhs);
      fputc(')', f);
      break;
    case node_trinary:
      exp_print_tree(tree->u.trinary.cond);
      fputc('?', f);
      exp_print_tree(tree->u.trinary.lhs);
      fputc(':', f);
      exp_print_tree(tree->u.trinary.rhs);
      break;
    case node_unary:
      exp_print_token(tree->op, false);
      if (tree->u.unary.child != nullptr) {
        fputs(" (", f);
        exp_print_tree(tree->u.unary.child);
        fputc(')', f);
      }
      break;
    case node_assert:
      fputs("ASSERT (", f);
      exp_print_tree(tree->u.assert_s.child);
      fprintf(f, ", %s)", tree->u.assert_s.message);
      break;
    case node_name:
      if (tree->op == NAME)
        fputs(tree->u.name.name, f);
      else {
        exp_print_token(tree->op, false);
        // Operators without an operand, such as SIZEOF_HEADERS, may have no name and then print
        // just their spelling.
        if (tree->u.name.name != nullptr) fprintf(f, " (%s)", tree->u.name.name);
      }
      break;
    default: FAIL();
  }
}
