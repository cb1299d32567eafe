// DWARF 2/3 functions and variables: the DIE scan of a unit, the names of
// abstract instances, the index that finds the function of an address, and
// the name tables of definition-line lookups.
#include <algorithm>
#include <cstring>
#include <vector>

#include "kodo/dwarf2-int.h"

// Longest chain of DW_AT_specification references followed for one name.
constexpr int MAX_SPECIFICATION_DEPTH = 64;

// Gives the name of the DIE that a reference attribute points to, by reading that DIE's own
// attributes and following DW_AT_specification from there. DEPTH is 0 for the outside caller and
// grows by one per step, which also ends a chain that loops. Null means no name was found or the
// reference could not be followed.
static const char *find_abstract_instance_name(dwarf2_comp_unit *unit, const dwarf2_attribute *attr, int depth) {
  if (depth > MAX_SPECIFICATION_DEPTH) {
    kodo_error_handler(_("Dwarf Error: chain of DIE references is too long."));
    kodo_set_error(kodo_error_bad_value);
    return nullptr;
  }
  const uint8_t *base, *limit;
  // DW_FORM_ref_addr counts from the start of the section's data, the other reference forms from
  // the start of the unit. Base and limit are chosen together so that the check below fits either
  // case.
  if (attr->form == DW_FORM_ref_addr) {
    if (attr->val == 0) return nullptr;
    base = unit->sec_info_ptr;
    limit = unit->stash->info_ptr_end;
  } else {
    base = unit->info_ptr_unit;
    limit = unit->end_ptr;
  }
  if (attr->val >= (uint64_t)(limit - base)) {
    kodo_error_handler(_("Dwarf Error: DIE reference %lu lies outside its unit."), (unsigned long)attr->val);
    kodo_set_error(kodo_error_bad_value);
    return nullptr;
  }
  kodo_cursor c{base + attr->val, limit, false};
  uint32_t number = (uint32_t)c.uleb128();
  // Number 0 marks a null entry, which has no attributes and so no name.
  if (number == 0 || !c.ok()) return nullptr;
  dwarf2_abbrev *abbrev = dwarf2_lookup_abbrev(number, unit->abbrevs);
  if (abbrev == nullptr) {
    kodo_error_handler(_("Dwarf Error: Could not find abbrev number %u."), number);
    kodo_set_error(kodo_error_bad_value);
    return nullptr;
  }
  const char *name = nullptr;
  for (uint32_t i = 0; i < abbrev->num_attrs; ++i) {
    dwarf2_attribute a;
    // A failed read ends the loop but keeps a name found before it.
    if (!dwarf2_read_attribute(&a, &abbrev->attrs[i], unit, c)) break;
    switch (a.name) {
      case DW_AT_name:
        // A plain name only fills a gap, while a linkage name replaces what is there, so the
        // linkage name wins over the plain one in either order.
        if (name == nullptr) name = a.str;
        break;
      case DW_AT_MIPS_linkage_name: name = a.str; break;
      case DW_AT_specification: name = find_abstract_instance_name(unit, &a, depth + 1); break;
      default: break;
    }
  }
  return name;
}

// Recognises a location that starts with a fixed address and marks the variable as not on the
// stack. Any other expression leaves the variable untouched.
static bool read_location_address(const dwarf2_comp_unit *unit, const dwarf2_block &blk, dwarf2_varinfo *var) {
  if (blk.size == 0 || blk.data[0] != DW_OP_addr) return false;
  var->stack = 0;
  // The address is taken only when it is the whole expression: 5 bytes with 4-byte addresses, 9
  // with 8-byte ones. With more operations after it, addr keeps its value.
  if (blk.size == (uint32_t)unit->addr_size + 1u) {
    const uint8_t *p = blk.data + 1;
    const kodo_target *t = unit->file->target;
    var->addr = unit->addr_size == 8 ? t->getx64(p) : unit->addr_size == 4 ? t->getx32(p) : t->getx16(p);
  }
  return true;
}

// Walks all DIEs below the unit's own in one pass, filling function_table and variable_table. The
// line table must be decoded first, because file numbers are turned into names here.
static bool scan_unit_for_symbols(dwarf2_comp_unit *unit) {
  kodo_file *file = unit->file;
  kodo_cursor c = dwarf2_unit_cursor(unit, unit->first_child_die_ptr);
  // Function entries of the enclosing DIEs, by nesting level.
  std::vector<dwarf2_funcinfo *> nested(32, nullptr);
  // Level 1 holds the children of the unit's DIE. The null entry that closes them brings the level
  // to 0 and ends the scan.
  size_t level = 1;

  // A unit whose last level is never closed ends at the unit's end.
  while (level > 0 && c.left() != 0) {
    uint32_t number = (uint32_t)c.uleb128();
    if (!c.ok()) break;
    if (number == 0) {
      --level;
      continue;
    }
    dwarf2_abbrev *abbrev = dwarf2_lookup_abbrev(number, unit->abbrevs);
    if (abbrev == nullptr) {
      kodo_error_handler(_("Dwarf Error: Could not find abbrev number %u."), number);
      kodo_set_error(kodo_error_bad_value);
      return false;
    }

    dwarf2_funcinfo *func = nullptr;
    dwarf2_varinfo *var = nullptr;
    uint32_t tag = abbrev->tag;
    if (tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine || tag == DW_TAG_entry_point) {
      func = (dwarf2_funcinfo *)kodo_zalloc(file, sizeof(dwarf2_funcinfo));
      if (func == nullptr) return false;
      func->tag = tag;
      // Putting each entry in front leaves the list newest DIE first; the function lookup and the
      // name tables both rely on that order.
      func->next = unit->function_table;
      unit->function_table = func;
      // Once the unit's names are in the hash tables, an entry added here would never be found
      // through them.
      KODO_ASSERT(!unit->cached);
      // The caller is the nearest enclosing function, whatever lies between. For an inlined call
      // at level 3 inside a lexical block at level 2 of a function at level 1, slot 2 is null and
      // slot 1 gives the caller.
      if (tag == DW_TAG_inlined_subroutine)
        for (size_t i = level - 1; i > 0; --i)
          if (nested[i] != nullptr) {
            func->caller = nested[i];
            break;
          }
      nested[level] = func;
    } else {
      // Clears what an earlier sibling left at this level; otherwise an inlined call below this
      // DIE could take that sibling for its caller.
      nested[level] = nullptr;
      if (tag == DW_TAG_variable) {
        var = (dwarf2_varinfo *)kodo_zalloc(file, sizeof(dwarf2_varinfo));
        if (var == nullptr) return false;
        var->tag = tag;
        // Counts as a stack variable until DW_AT_external or a fixed address shows otherwise;
        // stack variables are left out of lookups by symbol.
        var->stack = 1;
        var->next = unit->variable_table;
        unit->variable_table = var;
        KODO_ASSERT(!unit->cached);
      }
    }

    // Held back until all attributes are read, since the two bounds may come in either order.
    kodo_vma low_pc = 0, high_pc = 0;
    for (uint32_t i = 0; i < abbrev->num_attrs; ++i) {
      dwarf2_attribute attr;
      // A DIE carries no length, so the attributes of uninteresting tags must be read too: that is
      // how the cursor reaches the next DIE.
      if (!dwarf2_read_attribute(&attr, &abbrev->attrs[i], unit, c)) return false;
      if (func != nullptr) {
        switch (attr.name) {
          case DW_AT_name:
            if (func->name == nullptr) func->name = attr.str;
            break;
          case DW_AT_MIPS_linkage_name: func->name = attr.str; break;
          case DW_AT_abstract_origin: func->name = find_abstract_instance_name(unit, &attr, 0); break;
          case DW_AT_low_pc: low_pc = attr.val; break;
          case DW_AT_high_pc: high_pc = attr.val; break;
          case DW_AT_ranges:
            if (!dwarf2_read_rangelist(unit, &func->arange, attr.val)) return false;
            break;
          case DW_AT_decl_file: func->file = dwarf2_concat_filename(unit->line_table, (uint32_t)attr.val); break;
          case DW_AT_decl_line: func->line = (uint32_t)attr.val; break;
          case DW_AT_call_file: func->caller_file = dwarf2_concat_filename(unit->line_table, (uint32_t)attr.val); break;
          case DW_AT_call_line: func->caller_line = (uint32_t)attr.val; break;
          default: break;
        }
      } else if (var != nullptr) {
        switch (attr.name) {
          case DW_AT_name: var->name = attr.str; break;
          case DW_AT_decl_file: var->file = dwarf2_concat_filename(unit->line_table, (uint32_t)attr.val); break;
          case DW_AT_decl_line: var->line = (uint32_t)attr.val; break;
          case DW_AT_external:
            if (attr.val != 0) var->stack = 0;
            break;
          case DW_AT_location:
            // Only a block holds an expression. In other forms the value is no block, and the
            // variable stays marked as on the stack.
            if (attr.form == DW_FORM_block1 || attr.form == DW_FORM_block2 || attr.form == DW_FORM_block4 ||
                attr.form == DW_FORM_block)
              read_location_address(unit, attr.blk, var);
            break;
          default: break;
        }
      }
    }
    if (func != nullptr && high_pc != 0 && !dwarf2_arange_add(unit->stash, file, &func->arange, low_pc, high_pc))
      return false;

    if (abbrev->has_children) {
      ++level;
      // Doubling is enough, as the level grows by one at a time: reaching level 32 makes 64 slots.
      if (level >= nested.size()) nested.resize(nested.size() * 2, nullptr);
      nested[level] = nullptr;
    }
  }
  return true;
}

// Reads the line table and the symbols of a unit once. Success is remembered by line_table and
// failure by error, so that neither a good nor a bad unit is decoded again.
bool dwarf2_comp_unit_maybe_decode_line_info(dwarf2_comp_unit *unit, dwarf2_stash *stash) {
  // Must come before the test of line_table: when the symbol scan fails, the table is set but the
  // unit still counts as bad.
  if (unit->error) return false;
  if (unit->line_table != nullptr) return true;
  if (!unit->stmtlist) {
    unit->error = 1;
    return false;
  }
  unit->line_table = dwarf2_decode_line_info(unit, stash);
  if (unit->line_table == nullptr) {
    unit->error = 1;
    return false;
  }
  /* The line program's sequences added to the unit's ranges.  */
  dwarf2_unit_ranges_changed(unit);
  if (unit->first_child_die_ptr < unit->end_ptr && !scan_unit_for_symbols(unit)) {
    unit->error = 1;
    return false;
  }
  return true;
}

// ------------------------------------------------------------ function index

namespace {

// One non-empty range [low, high) of a function. The two positions let hits found in address order
// be put back into list order.
struct func_range {
  kodo_vma low;
  kodo_vma high;
  uint32_t func_pos;   // position in the unit's list, newest DIE first
  uint32_t range_pos;  // position in the entry's range list
};

}  // namespace

// The ranges of every function entry, sorted by low address, with an
// implicit balanced tree over the array: max_high[m] is the largest high
// address in the subtree whose root is element m.
struct dwarf2_func_index {
  func_range *ranges;
  kodo_vma *max_high;
  dwarf2_funcinfo **funcs;  // by list position
  uint32_t count;
};

// Fills max_high for the elements [LO, HI) and returns their largest high address, or 0 for none.
// Highs of 0x20, 0x90 and 0x40 give 0x90 at the middle element and each outer one its own value.
static kodo_vma build_max_high(dwarf2_func_index *ix, uint32_t lo, uint32_t hi) {
  if (lo >= hi) return 0;
  // The same midpoint as in collect_hits. Both must split alike, or max_high would describe other
  // subtrees than the ones searched.
  uint32_t mid = lo + (hi - lo) / 2;
  kodo_vma m = ix->ranges[mid].high;
  m = std::max(m, build_max_high(ix, lo, mid));
  m = std::max(m, build_max_high(ix, mid + 1, hi));
  ix->max_high[mid] = m;
  return m;
}

// Collects the ranges among [LO, HI) that hold ADDR. It recurses into the left half and loops on
// the right one, skipping subtrees that cannot contain a hit.
static void collect_hits(const dwarf2_func_index *ix, uint32_t lo, uint32_t hi, kodo_vma addr,
                         std::vector<const func_range *> &hits) {
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    // Highs are exclusive, so a subtree whose largest high equals the address holds no hit.
    if (ix->max_high[mid] <= addr) return;
    collect_hits(ix, lo, mid, addr, hits);
    const func_range &r = ix->ranges[mid];
    // Ranges are sorted by low address, so everything to the right starts after the address as
    // well.
    if (r.low > addr) return;
    if (addr < r.high) hits.push_back(&r);
    lo = mid + 1;
  }
}

static dwarf2_func_index *build_func_index(dwarf2_comp_unit *unit) {
  kodo_file *file = unit->file;
  std::vector<dwarf2_funcinfo *> funcs;
  std::vector<func_range> ranges;
  for (dwarf2_funcinfo *f = unit->function_table; f != nullptr; f = f->next) {
    uint32_t pos = (uint32_t)funcs.size(), rpos = 0;
    // Functions without any range are stored too, so that func_pos stays a valid index into funcs.
    funcs.push_back(f);
    // The first range is embedded in the function entry and may be unset. Empty ranges are
    // dropped, but rpos still counts them.
    for (dwarf2_arange *a = &f->arange; a != nullptr; a = a->next, ++rpos)
      if (a->low < a->high) ranges.push_back({a->low, a->high, pos, rpos});
  }
  // The order of ranges with equal low addresses does not matter, because each lookup sorts its
  // hits again.
  std::sort(ranges.begin(), ranges.end(), [](const func_range &x, const func_range &y) { return x.low < y.low; });
  auto *ix = (dwarf2_func_index *)kodo_zalloc(file, sizeof(dwarf2_func_index));
  if (ix == nullptr) return nullptr;
  size_t n = ranges.size();
  ix->ranges = (func_range *)kodo_alloc2(file, n ? n : 1, sizeof(func_range));
  ix->max_high = (kodo_vma *)kodo_alloc2(file, n ? n : 1, sizeof(kodo_vma));
  ix->funcs = (dwarf2_funcinfo **)kodo_alloc2(file, funcs.empty() ? 1 : funcs.size(), sizeof(dwarf2_funcinfo *));
  if (ix->ranges == nullptr || ix->max_high == nullptr || ix->funcs == nullptr) return nullptr;
  std::copy(ranges.begin(), ranges.end(), ix->ranges);
  std::copy(funcs.begin(), funcs.end(), ix->funcs);
  ix->count = (uint32_t)n;
  build_max_high(ix, 0, ix->count);
  return ix;
}

// Measures the embedded first range only, even for a function with several.
static kodo_vma first_range_size(const dwarf2_funcinfo *f) { return f->arange.high - f->arange.low; }

// The function entry of an address: among the entries with a range that
// holds it, taken newest DIE first, the first one, replaced by a later one
// only when the later one's holding range is strictly smaller than the
// first range of the one chosen so far.
dwarf2_funcinfo *dwarf2_lookup_function(dwarf2_comp_unit *unit, kodo_vma addr) {
  if (unit->function_table == nullptr) return nullptr;
  if (unit->func_index == nullptr) {
    unit->func_index = build_func_index(unit);
    if (unit->func_index == nullptr) return nullptr;
  }
  const dwarf2_func_index *ix = unit->func_index;
  /* Reused by every lookup: the library runs on one thread.  */
  static std::vector<const func_range *> hits;
  hits.clear();
  collect_hits(ix, 0, ix->count, addr, hits);
  // Hits arrive by address, but the rule above depends on list order, and within a function on
  // range order.
  std::sort(hits.begin(), hits.end(), [](const func_range *x, const func_range *y) {
    return x->func_pos != y->func_pos ? x->func_pos < y->func_pos : x->range_pos < y->range_pos;
  });
  dwarf2_funcinfo *best = nullptr;
  // Take a function at [0x100, 0x200) with an inlined call at [0x140, 0x150). For 0x145 the
  // inlined call, being the newer DIE, comes first with size 0x10, and the function's 0x100 does
  // not replace it.
  for (const func_range *r : hits)
    if (best == nullptr || r->high - r->low < first_range_size(best)) best = ix->funcs[r->func_pos];
  return best;
}

// ------------------------------------------------------------ by symbol

static bool arange_holds(const dwarf2_arange *a, kodo_vma addr) { return addr >= a->low && addr < a->high; }

// Applies the range rule of dwarf2_lookup_function to one candidate.
static void consider_function(dwarf2_funcinfo *f, kodo_vma addr, dwarf2_funcinfo **best) {
  for (const dwarf2_arange *a = &f->arange; a != nullptr; a = a->next)
    if (arange_holds(a, addr) && (*best == nullptr || a->high - a->low < first_range_size(*best))) *best = f;
}

static bool found_function(dwarf2_funcinfo *f, kodo_symbol *sym, const char **filename, unsigned *line) {
  // Binds the entry to the section of this symbol. Later lookups pass it over for a symbol of the
  // same name in another section.
  f->sec = sym->section;
  *filename = f->file;
  *line = f->line;
  return true;
}

// A variable not yet bound to a section matches on its address alone.
static bool var_matches(const dwarf2_varinfo *v, const kodo_symbol *sym, kodo_vma addr) {
  return v->addr == addr && (v->sec == nullptr || v->sec == sym->section);
}

static bool found_variable(dwarf2_varinfo *v, kodo_symbol *sym, const char **filename, unsigned *line) {
  v->sec = sym->section;
  *filename = v->file;
  *line = v->line;
  return true;
}

// Looks a symbol up by comparing its name with the unit's own lists, without the hash tables. The
// symbol's flags decide whether functions or variables are searched.
bool dwarf2_comp_unit_find_line(dwarf2_comp_unit *unit, kodo_symbol *sym, kodo_vma addr, const char **filename,
                                unsigned *line) {
  if (!dwarf2_comp_unit_maybe_decode_line_info(unit, unit->stash)) return false;
  if ((sym->flags & SYM_FUNCTION) != 0) {
    dwarf2_funcinfo *best = nullptr;
    for (dwarf2_funcinfo *f = unit->function_table; f != nullptr; f = f->next)
      if (f->name != nullptr && strcmp(f->name, sym->name) == 0 && (f->sec == nullptr || f->sec == sym->section))
        consider_function(f, addr, &best);
    return best != nullptr && found_function(best, sym, filename, line);
  }
  for (dwarf2_varinfo *v = unit->variable_table; v != nullptr; v = v->next)
    if (!v->stack && v->file != nullptr && v->name != nullptr && var_matches(v, sym, addr) &&
        strcmp(v->name, sym->name) == 0)
      return found_variable(v, sym, filename, line);
  return false;
}

// ------------------------------------------------------------ name tables

namespace {

// One entry under a name. INFO is a dwarf2_funcinfo or a dwarf2_varinfo, depending on which of the
// two tables the node belongs to.
struct info_list_node {
  info_list_node *next;
  void *info;
};

struct info_hash_entry {
  // Must stay the first member: pointers to it are cast to info_hash_entry and back.
  kodo_hash_entry root;
  info_list_node *head;
};

}  // namespace

struct dwarf2_info_hash_table {
  kodo_hash_table base;
};

static kodo_hash_entry *info_hash_table_newfunc(kodo_hash_entry *entry, kodo_hash_table *table, const char *string) {
  auto *ret = (info_hash_entry *)entry;
  // The entry is allocated here only when the caller passes none; either way the base part is set
  // up before the list is emptied.
  if (ret == nullptr) {
    ret = (info_hash_entry *)kodo_hash_allocate(table, sizeof(info_hash_entry));
    if (ret == nullptr) return nullptr;
  }
  ret = (info_hash_entry *)kodo_hash_newfunc(&ret->root, table, string);
  if (ret == nullptr) return nullptr;
  ret->head = nullptr;
  return &ret->root;
}

dwarf2_info_hash_table *dwarf2_create_info_hash_table(kodo_file *file) {
  auto *t = (dwarf2_info_hash_table *)kodo_zalloc(file, sizeof(dwarf2_info_hash_table));
  if (t == nullptr) return nullptr;
  if (!kodo_hash_table_init(&t->base, info_hash_table_newfunc, sizeof(info_hash_entry))) {
    kodo_release(file, t);
    return nullptr;
  }
  return t;
}

// Frees what the hash table holds. The structure itself was allocated from the file's pool and is
// not released here.
void dwarf2_free_info_hash_table(dwarf2_info_hash_table *table) {
  if (table != nullptr) kodo_hash_table_free(&table->base);
}

static bool insert_info_hash_table(dwarf2_info_hash_table *table, const char *name, void *info) {
  auto *entry = (info_hash_entry *)kodo_hash_lookup(&table->base, name, true, false);
  if (entry == nullptr) return false;
  auto *node = (info_list_node *)kodo_hash_allocate(&table->base, sizeof(info_list_node));
  if (node == nullptr) return false;
  node->info = info;
  // New nodes go in front, so a list runs from the last insertion to the first.
  node->next = entry->head;
  entry->head = node;
  return true;
}

static info_list_node *lookup_info_hash_table(dwarf2_info_hash_table *table, const char *name) {
  auto *entry = (info_hash_entry *)kodo_hash_lookup(&table->base, name, false, false);
  return entry != nullptr ? entry->head : nullptr;
}

static bool comp_unit_hash_info(dwarf2_stash *stash, dwarf2_comp_unit *unit) {
  // Status 2 is set when filling the tables has failed; they may then hold part of a unit and must
  // not be added to.
  KODO_ASSERT(stash->info_hash_status != 2);
  if (!dwarf2_comp_unit_maybe_decode_line_info(unit, stash)) return false;
  // In DIE order, so that a name's list starts with the newest DIE.
  std::vector<dwarf2_funcinfo *> funcs;
  for (dwarf2_funcinfo *f = unit->function_table; f != nullptr; f = f->next) funcs.push_back(f);
  // The lists run newest first and insertion puts each entry in front, so walking backwards keeps
  // newest first within a name, as in the unit's own list.
  for (size_t i = funcs.size(); i-- > 0;)
    if (funcs[i]->name != nullptr && !insert_info_hash_table(stash->funcinfo_hash_table, funcs[i]->name, funcs[i]))
      return false;
  std::vector<dwarf2_varinfo *> vars;
  for (dwarf2_varinfo *v = unit->variable_table; v != nullptr; v = v->next) vars.push_back(v);
  for (size_t i = vars.size(); i-- > 0;) {
    dwarf2_varinfo *v = vars[i];
    // The same filter as in dwarf2_comp_unit_find_line. It has to be applied here, since the
    // lookup in the table does not repeat it.
    if (!v->stack && v->file != nullptr && v->name != nullptr &&
        !insert_info_hash_table(stash->varinfo_hash_table, v->name, v))
      return false;
  }
  unit->cached = 1;
  return true;
}

// Brings the name tables up to date with the units read since the last call. Units are added from
// oldest to newest, so entries of newer units come first under each name.
bool dwarf2_stash_maybe_update_info_hash_tables(dwarf2_stash *stash) {
  if (stash->hash_units_head == stash->all_comp_units) return true;
  // Resumes after the last unit entered, or starts from the oldest when none has been.
  dwarf2_comp_unit *each =
      stash->hash_units_head != nullptr ? stash->hash_units_head->next_newer : stash->last_comp_unit;
  for (; each != nullptr; each = each->next_newer)
    if (!comp_unit_hash_info(stash, each)) {
      stash->info_hash_status = 2;
      return false;
    }
  // Moved only after every new unit is in, so that the early return above means the tables are
  // complete.
  stash->hash_units_head = stash->all_comp_units;
  return true;
}

// Goes through the whole list of the name, because a later entry may have a smaller range that
// holds the address.
bool dwarf2_info_hash_lookup_funcinfo(dwarf2_info_hash_table *table, kodo_symbol *sym, kodo_vma addr,
                                      const char **filename, unsigned *line) {
  dwarf2_funcinfo *best = nullptr;
  for (info_list_node *n = lookup_info_hash_table(table, sym->name); n != nullptr; n = n->next) {
    auto *f = (dwarf2_funcinfo *)n->info;
    if (f->sec == nullptr || f->sec == sym->section) consider_function(f, addr, &best);
  }
  return best != nullptr && found_function(best, sym, filename, line);
}

bool dwarf2_info_hash_lookup_varinfo(dwarf2_info_hash_table *table, kodo_symbol *sym, kodo_vma addr,
                                     const char **filename, unsigned *line) {
  for (info_list_node *n = lookup_info_hash_table(table, sym->name); n != nullptr; n = n->next) {
    auto *v = (dwarf2_varinfo *)n->info;
    // Variables have no ranges to compare, so the first match is the answer.
    if (var_matches(v, sym, addr)) return found_variable(v, sym, filename, line);
  }
  return false;
}
