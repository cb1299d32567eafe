// The stabs reader: stabs entries (type, desc, value, string) in file
// order turned into calls on the debugging-information model, with the
// context later entries need (the pending unit name, the open function,
// the block depth, the include files and the per-file type numbers).
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "lathe/lathecomm.h"
#include "lathe/stabs.h"
#include "quill/safe-ctype.h"

// Turns each stabs entry into debug-model calls, with a stab_handle carrying the state from one
// entry to the next. start_stab makes the handle, parse_stab takes the entries one at a time in
// file order, finish_stab closes what is still open, and free_stab comes last. parse_stab deals
// with units, blocks, include files and lines itself, and hands strings holding a colon to
// parse_stab_string, which picks an action by descriptor letter and leaves the type text to
// parse_stab_type. A false return means the entry could not be recorded.
void bad_stab(const char *text) { fprintf(stderr, _("Bad stab: %s\n"), text); }

void warn_stab(const char *message, const char *text) { fprintf(stderr, _("Warning: %s: %s\n"), message, text); }

// all_tables owns the table until free_stab, so file_types and the include records can share plain
// pointers to it.
stab_type_table *stab_new_type_table(stab_handle *info) {
  stab_type_table *t = new stab_type_table();
  info->all_tables.push_back(t);
  return t;
}

stab_handle *start_stab(debug_handle *dhandle, kodo_file *file, bool sections, kodo_symbol **syms, long symcount) {
  stab_handle *info = new stab_handle();
  info->dhandle = dhandle;
  info->file = file;
  info->sections = sections;
  info->syms = syms;
  info->symcount = symcount;
  // Index 0 is the unit's own table; N_BINCL and N_EXCL append theirs, so the position in
  // file_types is the file number.
  info->file_types.push_back(stab_new_type_table(info));
  // All ones means that no end address is known yet. As the largest address it also loses every
  // comparison for the smaller end.
  info->function_end = ~kodo_vma(0);
  return info;
}

void free_stab(stab_handle *info) {
  if (info == nullptr) return;
  // Goes through all_tables, not file_types: a new unit drops tables from file_types, and N_EXCL
  // can list one table twice.
  for (stab_type_table *t : info->all_tables) delete t;
  delete info;
}

namespace {

// Detaches the list before walking it, so a failure drops the remaining variables. record_variable
// pushes at the head, hence they come out newest first.
bool emit_pending_vars(debug_handle *dhandle, stab_handle *info) {
  stab_pending_var *v = info->pending;
  info->pending = nullptr;
  for (; v != nullptr; v = v->next)
    if (!debug_record_variable(dhandle, v->name, v->type, v->kind, v->val)) return false;
  return true;
}

// Pending variables go out first, while the function is still open in the model. Resetting
// function_end keeps this end from leaking into the next function.
bool end_function(debug_handle *dhandle, stab_handle *info, kodo_vma address) {
  if (!emit_pending_vars(dhandle, info) || !debug_end_function(dhandle, address)) return false;
  info->within_function = false;
  info->function_end = ~kodo_vma(0);
  return true;
}

// Global and file-static variables, and every variable outside a function
// (or of a foreign compiler's unit), are recorded at once; the others wait
// for the next block boundary so that they land in the right block.
bool record_variable(debug_handle *dhandle, stab_handle *info, const char *name, debug_type *type, debug_var_kind kind,
                     kodo_vma value) {
  if (kind == DEBUG_VAR_GLOBAL || kind == DEBUG_VAR_STATIC || !info->within_function ||
      (info->gcc_compiled == 0 && info->n_opt_found))
    return debug_record_variable(dhandle, name, type, kind, value);

  stab_pending_var *v = static_cast<stab_pending_var *>(debug_xzalloc(dhandle, sizeof *v));
  v->next = info->pending;
  // Only the pointer is kept, so the name must outlive the current entry; parse_stab_string passes
  // pool copies or literals.
  v->name = name;
  v->type = type;
  v->kind = kind;
  v->val = value;
  info->pending = v;
  return true;
}

const char *pool_copy(debug_handle *dhandle, const char *text) { return debug_strdup(dhandle, text); }

// The value of a global variable: the address of the first symbol of that
// name (the target's leading character on the symbol ignored).
kodo_vma global_value(stab_handle *info, const char *name, kodo_vma value) {
  // The index is built once, on the first global looked up, which avoids a scan of the whole
  // symbol table for each one.
  if (!info->symbol_index_built) {
    info->symbol_index_built = true;
    char leading = info->file != nullptr ? info->file->target->leading_char : '\0';
    for (long i = 0; i < info->symcount && info->syms != nullptr; i++) {
      kodo_symbol *sym = info->syms[i];
      if (sym == nullptr) break;
      if (sym->name == nullptr) continue;
      const char *n = sym->name;
      // One character at most is dropped: with a leading '_', "_main" is indexed as "main" and
      // "__x" as "_x".
      if (leading != '\0' && *n == leading) n++;
      info->symbol_index.emplace(n, sym);
    }
  }
  auto it = info->symbol_index.find(name);
  if (it == info->symbol_index.end()) return value;
  kodo_symbol *sym = it->second;
  // Symbol values are relative to their section: vma 0x1000 and value 0x20 give 0x1020.
  return (sym->section != nullptr ? sym->section->vma : 0) + sym->value;
}

// Reads the argument types after a function's return type, as in ";1;2", and discards the results.
// They are still parsed because a type string may define numbers that later entries use.
bool skip_prototype_types(debug_handle *dhandle, stab_handle *info, const char **pp) {
  while (**pp == ';') {
    ++*pp;
    if (parse_stab_type(dhandle, info, nullptr, pp, nullptr) == nullptr) return false;
  }
  return true;
}

// A symbol entry: name ":" descriptor type-and-value.
bool parse_stab_string(debug_handle *dhandle, stab_handle *info, int stabtype, int desc, kodo_vma value,
                       const char *string) {
  (void)desc;
  const char *p = strchr(string, ':');
  if (p == nullptr) return true;

  // A new function entry also closes the one still open, at the smaller of the known end and the
  // new start. If one opened at 0x100 and the next N_FUN is at 0x150, the first ends at 0x150.
  if (p[1] == 'f' || p[1] == 'F') {
    if (info->within_function) {
      kodo_vma end = info->function_end;
      if (value < end) end = value;
      if (!end_function(dhandle, info, end)) return false;
    }
    // With sections, block and line addresses count from the function's start, so N_LBRAC, N_RBRAC
    // and N_SLINE add this offset. Without them, block addresses use file_start_offset instead.
    if (info->sections) info->function_start_offset = value;
    info->within_function = true;
  }

  // A name such as A::B goes on past its "::".
  while (p[1] == ':') {
    // For "A::B:t5" the search resumes at 'B' and stops at the colon before 't', leaving "A::B" as
    // the name.
    p = strchr(p + 2, ':');
    if (p == nullptr) {
      bad_stab(string);
      return false;
    }
  }

  const char *name;
  bool ordinary = true;
  if (string[0] == '$') switch (string[1]) {
      case 't':
        name = "this";
        ordinary = false;
        break;
      case 'e':
        name = "eh_throw";
        ordinary = false;
        break;
      case 'v':
      case '_':
      case 'X': break;
      default: warn_stab(_("unknown C++ encoded name"), string); break;
    }
  if (ordinary) {
    // An empty or single-space name, as in ":t5" or " :T5", means an unnamed symbol and becomes
    // null.
    if (p == string || (p == string + 1 && string[0] == ' '))
      name = nullptr;
    else
      name = debug_strndup(dhandle, string, size_t(p - string));
  }

  ++p;
  char type;
  // Without a descriptor letter the type follows the colon directly and the symbol is a local. p
  // must not advance here: "i:1" leaves it at "1", just as "i:r1" does after taking the 'r'.
  if (ISDIGIT(*p) || *p == '(' || *p == '-')
    type = 'l';
  else if (*p == '\0') {
    bad_stab(string);
    return false;
  } else
    type = *p++;

  debug_type *dtype;
  debug_type **slot;
  switch (type) {
    // Constants carry their value in the string, not in the entry: "RED:c=e(0,3),2" reads type
    // (0,3), then the value 2 after the comma.
    case 'c':
      if (*p != '=') {
        bad_stab(string);
        return false;
      }
      ++p;
      switch (*p) {
        case 'r': return debug_record_float_const(dhandle, name, strtod(p + 1, nullptr));
        case 'i': return debug_record_int_const(dhandle, name, kodo_vma(strtoll(p + 1, nullptr, 10)));
        case 'e':
          ++p;
          dtype = parse_stab_type(dhandle, info, nullptr, &p, nullptr);
          if (dtype == nullptr) return false;
          if (*p != ',') {
            bad_stab(string);
            return false;
          }
          return debug_record_typed_const(dhandle, name, dtype, kodo_vma(strtoll(p + 1, nullptr, 10)));
        default: bad_stab(string); return false;
      }

    case 'C': return debug_record_label(dhandle, name, nullptr, value);

    case 'f':
    case 'F':
      dtype = parse_stab_type(dhandle, info, nullptr, &p, nullptr);
      if (dtype == nullptr || !debug_record_function(dhandle, name, dtype, type == 'F', value)) return false;
      return skip_prototype_types(dhandle, info, &p);

    case 'G':
      dtype = parse_stab_type(dhandle, info, nullptr, &p, nullptr);
      if (dtype == nullptr) return false;
      // The address comes from the symbol table when it has the name; the entry's own value is
      // only the fallback.
      if (name != nullptr) value = global_value(info, name, value);
      return debug_record_variable(dhandle, name, dtype, DEBUG_VAR_GLOBAL, value);

    case 'p':
      // "pF" is a parameter that points to a function: the type that follows is the return type,
      // wrapped here in a function type without argument information.
      if (*p == 'F') {
        ++p;
        debug_type *ret = parse_stab_type(dhandle, info, nullptr, &p, nullptr);
        dtype = ret == nullptr
                    ? nullptr
                    : debug_make_pointer_type(dhandle, debug_make_function_type(dhandle, ret, nullptr, false));
      } else
        dtype = parse_stab_type(dhandle, info, nullptr, &p, nullptr);
      return dtype != nullptr && debug_record_parameter(dhandle, name, dtype, DEBUG_PARM_STACK, value);

    case 'P':
      // On an N_FUN entry 'P' describes a prototype, so its types are read and nothing is
      // recorded; elsewhere it is a register parameter like 'R'.
      if (stabtype == N_FUN) return skip_prototype_types(dhandle, info, &p);
      [[fallthrough]];
    case 'R':
      dtype = parse_stab_type(dhandle, info, nullptr, &p, nullptr);
      return dtype != nullptr && debug_record_parameter(dhandle, name, dtype, DEBUG_PARM_REG, value);

    case 'v':
      dtype = parse_stab_type(dhandle, info, nullptr, &p, nullptr);
      return dtype != nullptr && debug_record_parameter(dhandle, name, dtype, DEBUG_PARM_REFERENCE, value);

    case 'a':
      dtype = parse_stab_type(dhandle, info, nullptr, &p, nullptr);
      return dtype != nullptr && debug_record_parameter(dhandle, name, dtype, DEBUG_PARM_REF_REG, value);

    case 'l':
    case 's':
    case 'X':
    case 'r':
    case 'S':
    case 'V': {
      debug_var_kind kind = type == 'r'   ? DEBUG_VAR_REGISTER
                            : type == 'S' ? DEBUG_VAR_STATIC
                            : type == 'V' ? DEBUG_VAR_LOCAL_STATIC
                                          : DEBUG_VAR_LOCAL;
      dtype = parse_stab_type(dhandle, info, nullptr, &p, nullptr);
      return dtype != nullptr && record_variable(dhandle, info, name, dtype, kind, value);
    }

    case 't':
      dtype = parse_stab_type(dhandle, info, name, &p, &slot);
      if (dtype == nullptr) return false;
      if (name == nullptr) return true;
      dtype = debug_name_type(dhandle, name, dtype);
      if (dtype == nullptr) return false;
      // The type number now leads to the named type, so later references to that number carry the
      // name.
      if (slot != nullptr) *slot = dtype;
      return true;

    case 'T': {
      // "Tt" declares a tag and a typedef of the same name in one entry.
      bool synonym = *p == 't';
      if (synonym) ++p;
      dtype = parse_stab_type(dhandle, info, name, &p, &slot);
      if (dtype == nullptr) return false;
      if (name == nullptr) return true;
      bool self_crossref = info->self_crossref;
      dtype = debug_tag_type(dhandle, name, dtype);
      if (dtype == nullptr) return false;
      if (slot != nullptr) *slot = dtype;
      if (!self_crossref) {
        // Earlier references to this tag hold a placeholder; filling its slot completes them.
        // Marking it defined keeps finish_stab from replacing it with an undefined type.
        auto it = info->undefined_tags.find(name);
        if (it != info->undefined_tags.end()) {
          it->second->slot = dtype;
          it->second->defined = true;
          info->undefined_tags.erase(it);
        }
      }
      if (synonym) {
        dtype = debug_name_type(dhandle, name, dtype);
        if (dtype == nullptr) return false;
        // The number ends up at the typedef, while the placeholder above keeps the tagged type.
        if (slot != nullptr) *slot = dtype;
      }
      return true;
    }

    case 'Y':
      // A namespace entry "Yn0...;" is skipped.
      if (p[0] != '\0' && p[1] == 'n' && p[2] == '0') return true;
      bad_stab(string);
      return false;

    default: bad_stab(string); return false;
  }
}

}  // namespace

// The string must not be null; an empty one has its own meaning for N_SO and N_FUN. Entries that
// are ignored return true.
bool parse_stab(debug_handle *dhandle, stab_handle *info, int type, int desc, kodo_vma value, const char *string) {
  // A unit's name may come in several N_SO entries; the unit starts at the
  // first entry of another kind.
  if (info->has_so_string && (type != N_SO || *string == '\0' || value != info->so_value)) {
    const char *name = pool_copy(dhandle, info->so_string.c_str());
    if (!debug_set_filename(dhandle, name)) return false;
    info->main_filename = name;
    info->gcc_compiled = 0;
    info->n_opt_found = false;
    if (!info->sections) info->file_start_offset = info->so_value;
    // The old tables stay: placeholders may point into them.
    info->file_types.assign(1, stab_new_type_table(info));
    info->has_so_string = false;
    info->so_string.clear();
  }

  switch (type) {
    case N_FN_SEQ:
    case N_WARNING:
    case N_FN:
    case N_MAIN:
    case N_OBJ:
    case N_ENDM: return true;

    case N_LBRAC:
      // N_RBRAC skips on the same condition, which keeps block_depth balanced.
      if (info->n_opt_found && desc == 1) return true;
      if (!info->within_function) {
        fprintf(stderr, _("N_LBRAC not within function\n"));
        return false;
      }
      // A block's variables precede its N_LBRAC, so they are recorded after the block is opened.
      // With sections, value 0x10 in a function at 0x400 starts the block at 0x410.
      if (!debug_start_block(dhandle, value + info->file_start_offset + info->function_start_offset) ||
          !emit_pending_vars(dhandle, info))
        return false;
      info->block_depth++;
      return true;

    case N_RBRAC:
      if (info->n_opt_found && desc == 1) return true;
      // Variables still waiting belong to the block being closed, so they must go out before it
      // ends.
      if (!emit_pending_vars(dhandle, info) ||
          !debug_end_block(dhandle, value + info->file_start_offset + info->function_start_offset))
        return false;
      if (--info->block_depth < 0) {
        fprintf(stderr, _("Too many N_RBRACs\n"));
        return false;
      }
      return true;

    case N_SO:
      if (info->within_function) {
        kodo_vma end = value;
        // A named N_SO starts another unit, so a smaller known end wins: 0x180 against a unit at
        // 0x200 gives 0x180. An empty N_SO uses its own value.
        if (*string != '\0' && info->function_end != ~kodo_vma(0) && info->function_end < end) end = info->function_end;
        if (!end_function(dhandle, info, end)) return false;
      }
      if (*string == '\0') return true;
      // An absolute path replaces the pending name; a relative one is appended to it.
      if (!info->has_so_string || string[0] == '/')
        info->so_string = string;
      else
        info->so_string += string;
      info->has_so_string = true;
      info->so_value = value;
      return true;

    case N_SOL: return debug_start_source(dhandle, pool_copy(dhandle, string));

    case N_BINCL: {
      stab_bincl *b = static_cast<stab_bincl *>(debug_xzalloc(dhandle, sizeof *b));
      b->name = pool_copy(dhandle, string);
      b->hash = value;
      // Taken before the push, so the first include after the unit's own table gets number 1.
      b->file_number = unsigned(info->file_types.size());
      b->file_types = stab_new_type_table(info);
      info->file_types.push_back(b->file_types);
      b->next = info->bincl_list;
      info->bincl_list = b;
      b->next_stack = info->bincl_stack;
      info->bincl_stack = b;
      // Indexed by name so that a later N_EXCL can find this table and reuse its types.
      info->bincl_index[b->name].push_back(b);
      return debug_start_source(dhandle, b->name);
    }

    case N_EINCL:
      // Only the nesting is undone; the table stays in file_types, so file numbers already given
      // out remain valid.
      if (info->bincl_stack != nullptr) info->bincl_stack = info->bincl_stack->next_stack;
      return debug_start_source(dhandle, info->bincl_stack != nullptr ? info->bincl_stack->name : info->main_filename);

    case N_EXCL: {
      stab_type_table *table = nullptr;
      auto it = info->bincl_index.find(string);
      if (it != info->bincl_index.end())
        // The newest inclusion of that name and hash.
        for (auto r = it->second.rbegin(); r != it->second.rend(); ++r)
          if ((*r)->hash == value) {
            table = (*r)->file_types;
            break;
          }
      if (table == nullptr) {
        warn_stab(_("Undefined N_EXCL"), string);
        table = stab_new_type_table(info);
      }
      // An excluded include still takes a file number. Even an unknown one gets an empty table, or
      // the numbers of later includes would shift.
      info->file_types.push_back(table);
      return true;
    }

    case N_SLINE:
      return debug_record_line(dhandle, (unsigned long)(desc & 0xffff),
                               value + (info->within_function ? info->function_start_offset : 0));

    case N_BCOMM: return debug_start_common_block(dhandle, string);

    case N_ECOMM: return debug_end_common_block(dhandle, string);

    case N_OPT:
      if (strcmp(string, "gcc2_compiled.") == 0)
        info->gcc_compiled = 2;
      else if (strcmp(string, "gcc_compiled.") == 0)
        info->gcc_compiled = 1;
      else
        info->n_opt_found = true;
      return true;

    case N_FUN:
      // An empty N_FUN closes the function. With sections its value is the size, so start 0x400
      // and value 0x30 end it at 0x430.
      if (*string == '\0') {
        if (info->within_function &&
            !end_function(dhandle, info, value + (info->sections ? info->function_start_offset : 0)))
          return false;
        return true;
      }
      // Remembers the highest N_FUN address met while the function is open, ahead of the code in
      // parse_stab_string that closes it.
      if (info->within_function && (info->function_end == ~kodo_vma(0) || info->function_end < value))
        info->function_end = value;
      [[fallthrough]];

    default:
      if (strchr(string, ':') == nullptr) return true;
      return parse_stab_string(dhandle, info, type, desc, value, string);
  }
}

// Call after the last entry: only then is it certain that a tag without a definition will not get
// one.
bool finish_stab(debug_handle *dhandle, stab_handle *info) {
  if (info->within_function) {
    if (!emit_pending_vars(dhandle, info) || !debug_end_function(dhandle, info->function_end)) return false;
    info->within_function = false;
    info->function_end = ~kodo_vma(0);
  }
  // Newest first, as the tags were met.
  for (auto it = info->tags.rbegin(); it != info->tags.rend(); ++it) {
    stab_tag *tag = *it;
    if (tag->defined) continue;
    // A tag whose kind was never learned is treated as a struct.
    debug_type_kind kind = tag->kind == DEBUG_KIND_ILLEGAL ? DEBUG_KIND_STRUCT : tag->kind;
    debug_type *t = debug_make_undefined_tagged_type(dhandle, tag->name, kind);
    if (t == nullptr) return false;
    // Types built on the placeholder reach the undefined type through this slot.
    tag->slot = t;
    tag->defined = true;
  }
  info->undefined_tags.clear();
  return true;
}
