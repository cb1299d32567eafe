// The COFF debugging reader: storage classes, type words and auxiliary
// entries of a COFF symbol table, and the line numbers of its functions,
// turned into the debugging-information model.
#include <cstring>
#include <unordered_map>
#include <vector>

#include "kodo/coff/xcoff.h"
#include "lathe/debug-read.h"
#include "lathe/lathecomm.h"

namespace {

enum : int {
  // The class is 255 and not -1 because library_syment narrows it to an unsigned byte.
  C_EFCN = 255,
  C_NULL = 0,
  C_AUTO = 1,
  C_EXT = 2,
  C_STAT = 3,
  C_REG = 4,
  C_EXTDEF = 5,
  C_LABEL = 6,
  C_ULABEL = 7,
  C_MOS = 8,
  C_ARG = 9,
  C_STRTAG = 10,
  C_MOU = 11,
  C_UNTAG = 12,
  C_TPDEF = 13,
  C_USTATIC = 14,
  C_ENTAG = 15,
  C_MOE = 16,
  C_REGPARM = 17,
  C_FIELD = 18,
  C_BLOCK = 100,
  C_FCN = 101,
  C_EOS = 102,
  C_FILE = 103,
  C_LINE = 104,
  C_ALIAS = 105,
  C_HIDDEN = 106,
  C_WEAKEXT = 127
};

// The values of one derivation field of a type word, as derivation() extracts it. DT_NON means
// that only the base type is left.
enum : unsigned int { DT_NON = 0, DT_PTR = 1, DT_FCN = 2, DT_ARY = 3 };

constexpr int T_INT = 4;
// The highest base type code with an entry in the cache, which therefore has T_MAX + 1 elements.
constexpr int T_MAX = 16;

// Structures inside structures, each read from the member symbols that
// follow, nest only as deep as damaged input makes them.
constexpr unsigned int max_nesting = 200;

// Walks the symbols once, with two cursors that must move together. symno counts symbols in the
// array, while coff_symno also counts auxiliary entries, because the tag and end indexes in the
// file use that numbering. The struct and enum readers advance the same cursors, so run() does not
// meet the members again.
struct coff_reader {
  kodo_file *file;
  kodo_symbol **syms;
  long symcount;
  debug_handle *dhandle;
  const coff_debug_access *access;

  long symno = 0;          // the next symbol of the array
  int64_t coff_symno = 0;  // its number in the file's table
  // The types by file symbol number, in blocks of 16. An indirect type keeps the address of its
  // slot, so the blocks are allocated on the debug handle and do not move when the map grows.
  std::unordered_map<uint64_t, debug_type **> slots;
  // The simple types made so far, by code. Structs, unions and enums are not kept here, as two of
  // them with the same code are different types.
  debug_type *basic[T_MAX + 1] = {};
  unsigned int depth = 0;

  // The pending function.
  const char *fnname = nullptr;
  int fnclass = 0;
  unsigned int fntype = 0;
  kodo_vma fnend = 0;
  kodo_lineno *linenos = nullptr;
  bool within_function = false;

  // With the default mask 0x30 and shift 4, the type word 0x24 gives 2, a function, over base type
  // 4, int.
  unsigned int derivation(unsigned int type) const { return (type & access->n_tmask) >> access->n_btshft; }

  // Removes the outermost derivation and keeps the base type. With the default constants 0x64, a
  // function returning a pointer to int, becomes 0x14, a pointer to int.
  unsigned int decref(unsigned int type) const {
    return ((type >> access->n_tshift) & ~access->n_btmask) | (type & access->n_btmask);
  }

  // Creates the block on first use, with null entries meaning "not defined yet". Symbol 35 is
  // entry 3 of block 2.
  debug_type **slot(uint64_t index) {
    debug_type **&block = slots[index / 16];
    if (block == nullptr) block = static_cast<debug_type **>(debug_xzalloc(dhandle, 16 * sizeof(debug_type *)));
    return &block[index % 16];
  }

  // Symbol values are relative to their section, so the section's address is added; a symbol
  // without a section keeps its bare value.
  static kodo_vma value_of(const kodo_symbol *sym) {
    return (sym->section != nullptr ? sym->section->vma : 0) + sym->value;
  }

  // Reads the next symbol's entry and its first auxiliary entry.
  bool next_symbol(kodo_symbol **psym, coff_debug_syment *syment, coff_debug_auxent *aux, bool *has_aux,
                   int64_t *number) {
    // The caller must have checked that symno is below symcount.
    kodo_symbol *sym = syms[symno];
    if (!access->get_syment(file, sym, syment)) {
      non_fatal(_("kodo_coff_get_syment failed: %s"), kodo_errmsg(kodo_get_error()));
      return false;
    }
    *number = coff_symno;
    ++symno;
    // NUMBER was taken before this step. A symbol numbered 10 with one auxiliary entry is thus
    // followed by number 12, though the array moves on by just one.
    coff_symno += 1 + syment->numaux;
    *has_aux = syment->numaux > 0;
    if (*has_aux && !access->get_auxent(file, sym, 0, aux)) {
      non_fatal(_("kodo_coff_get_auxent failed: %s"), kodo_errmsg(kodo_get_error()));
      return false;
    }
    *psym = sym;
    return true;
  }

  debug_type *type_of(int64_t coffsymno, unsigned int ntype, coff_debug_auxent *paux, bool useaux);
  debug_type *base_type(int64_t coffsymno, unsigned int ntype, coff_debug_auxent *paux);
  debug_type *struct_type(int64_t coffsymno, bool structp, coff_debug_auxent *paux);
  debug_type *enum_type(int64_t coffsymno, coff_debug_auxent *paux);
  bool record_symbol(const kodo_symbol *sym, const coff_debug_syment &s, int64_t number, coff_debug_auxent *paux);
  bool run();
};

// Counts one level for as long as it lives, so that the early returns of struct_type also bring
// the depth back down.
struct nesting {
  unsigned int &depth;
  explicit nesting(unsigned int &d) : depth(d) { ++depth; }
  ~nesting() { --depth; }
};

// Peels the type word from the outermost derivation inwards, calling itself with decref() until
// only the base type is left. PAUX supplies the dimensions and the tag index on the way; USEAUX
// says whether the base type may also read a member list through it.
debug_type *coff_reader::type_of(int64_t coffsymno, unsigned int ntype, coff_debug_auxent *paux, bool useaux) {
  switch (derivation(ntype)) {
    case DT_NON: break;
    case DT_PTR: return debug_make_pointer_type(dhandle, type_of(coffsymno, decref(ntype), paux, useaux));
    case DT_FCN:
      return debug_make_function_type(dhandle, type_of(coffsymno, decref(ntype), paux, useaux), nullptr, false);
    case DT_ARY: {
      unsigned int dim = 0;
      if (paux != nullptr) {
        // The next level of the array sees the next dimension.
        dim = paux->dimen[0];
        // For int a[3][4] this level takes 3 and the next one finds 4 in first place. The caller's
        // entry is changed by this.
        for (int i = 0; i < 3; i++) paux->dimen[i] = paux->dimen[i + 1];
        paux->dimen[3] = 0;
      }
      // The dimensions share storage with the end index of a member list, so the base type must
      // not use this entry to read members.
      debug_type *element = type_of(coffsymno, decref(ntype), paux, false);
      debug_type *index = base_type(coffsymno, T_INT, nullptr);
      // A dimension of 0, or no auxiliary entry, gives an upper bound of -1, an array of unknown
      // length.
      return debug_make_array_type(dhandle, element, index, 0, int64_t(dim) - 1, false);
    }
    default: non_fatal(_("parse_coff_type: Bad type code 0x%x"), ntype); return nullptr;
  }

  // The type refers to a tag by its symbol number. A tag that is not complete yet, as in a struct
  // holding a pointer to itself, gets an indirect type that looks in the slot later.
  if (paux != nullptr && paux->tagndx > 0) {
    debug_type **s = slot(uint64_t(paux->tagndx));
    if (*s != nullptr) return *s;
    return debug_make_indirect_type(dhandle, s, nullptr);
  }
  return base_type(coffsymno, ntype & access->n_btmask, useaux ? paux : nullptr);
}

debug_type *coff_reader::base_type(int64_t coffsymno, unsigned int ntype, coff_debug_auxent *paux) {
  if (ntype <= T_MAX && basic[ntype] != nullptr) return basic[ntype];

  debug_type *ret;
  const char *name = nullptr;
  switch (ntype) {
    case 0:
    case 1:
      ret = debug_make_void_type(dhandle);
      name = "void";
      break;
    case 2:
      ret = debug_make_int_type(dhandle, 1, false);
      name = "char";
      break;
    case 3:
      ret = debug_make_int_type(dhandle, 2, false);
      name = "short";
      break;
    case 4:
      ret = debug_make_int_type(dhandle, 4, false);
      name = "int";
      break;
    case 5:
      ret = debug_make_int_type(dhandle, 4, false);
      name = "long";
      break;
    case 6:
      ret = debug_make_float_type(dhandle, 4);
      name = "float";
      break;
    case 7:
      ret = debug_make_float_type(dhandle, 8);
      name = "double";
      break;
    case 8:
    case 9:
      // Reading the type also consumes its member symbols. The result goes into the slot of the
      // defining symbol, where references by tag index find it, and returns early to bypass the
      // cache.
      ret = struct_type(coffsymno, ntype == 8, paux);
      *slot(uint64_t(coffsymno)) = ret;
      return ret;
    case 10:
      ret = enum_type(coffsymno, paux);
      *slot(uint64_t(coffsymno)) = ret;
      return ret;
    case 11: ret = debug_make_void_type(dhandle); break;
    case 12:
      ret = debug_make_int_type(dhandle, 1, true);
      name = "unsigned char";
      break;
    case 13:
      ret = debug_make_int_type(dhandle, 2, true);
      name = "unsigned short";
      break;
    case 14:
      ret = debug_make_int_type(dhandle, 4, true);
      name = "unsigned int";
      break;
    case 15:
      ret = debug_make_int_type(dhandle, 4, true);
      name = "unsigned long";
      break;
    case 16:
      ret = debug_make_float_type(dhandle, 12);
      name = "long double";
      break;
    // An unknown code is treated as void and not cached, since it may lie beyond the end of the
    // array.
    default: return debug_make_void_type(dhandle);
  }
  if (name != nullptr) ret = debug_name_type(dhandle, name, ret);
  basic[ntype] = ret;
  return ret;
}

debug_type *coff_reader::struct_type(int64_t coffsymno, bool structp, coff_debug_auxent *paux) {
  (void)coffsymno;
  // Without an auxiliary entry there is neither a size nor an end index, so the struct is made
  // with null fields and no symbols are consumed.
  if (paux == nullptr) return debug_make_struct_type(dhandle, structp, 0, nullptr);
  nesting guard(depth);
  // A member can itself start a struct, which leads back here through type_of and base_type. The
  // limit ends that before it exhausts the call stack, and the null result then fails the outer
  // levels too.
  if (depth > max_nesting) {
    non_fatal(_("parse_coff_type: structures nested too deeply"));
    return nullptr;
  }

  // The file number of the first symbol after the members. The loop also stops at an end-of-struct
  // symbol and at the end of the array, so a wrong index cannot carry it past the symbols.
  int64_t symend = paux->endndx;
  std::vector<debug_field *> fields;
  bool done = false;
  while (!done && coff_symno < symend && symno < symcount) {
    kodo_symbol *sym;
    coff_debug_syment s;
    coff_debug_auxent aux;
    bool has_aux;
    int64_t number;
    if (!next_symbol(&sym, &s, &aux, &has_aux, &number)) return nullptr;
    kodo_vma bitpos = 0, bitsize = 0;
    switch (s.sclass) {
      case C_MOS:
      // Ordinary members are placed in bytes and bit fields in bits, and the model wants bits: a
      // member at offset 4 gets bit position 32. A bit field's width comes from its auxiliary
      // entry.
      case C_MOU: bitpos = 8 * value_of(sym); break;
      case C_FIELD:
        bitpos = value_of(sym);
        bitsize = has_aux ? aux.size : 0;
        break;
      case C_EOS: done = true; break;
      default: break;
    }
    if (done) break;
    debug_type *ftype = type_of(number, s.type, has_aux ? &aux : nullptr, true);
    if (ftype == nullptr) return nullptr;
    fields.push_back(debug_make_field(dhandle, sym->name, ftype, bitpos, bitsize, DEBUG_VISIBILITY_PUBLIC));
  }
  // The extra zeroed element is the null pointer that ends the list.
  debug_field **f = static_cast<debug_field **>(debug_xzalloc(dhandle, (fields.size() + 1) * sizeof(debug_field *)));
  for (size_t i = 0; i < fields.size(); i++) f[i] = fields[i];
  return debug_make_struct_type(dhandle, structp, paux->size, f);
}

// Collects the members up to the end index or the end-of-struct symbol and passes over other
// classes. Without an auxiliary entry the result is an enum with an empty list.
debug_type *coff_reader::enum_type(int64_t coffsymno, coff_debug_auxent *paux) {
  (void)coffsymno;
  std::vector<const char *> names;
  std::vector<int64_t> values;
  if (paux != nullptr) {
    int64_t symend = paux->endndx;
    bool done = false;
    while (!done && coff_symno < symend && symno < symcount) {
      kodo_symbol *sym;
      coff_debug_syment s;
      coff_debug_auxent aux;
      bool has_aux;
      int64_t number;
      if (!next_symbol(&sym, &s, &aux, &has_aux, &number)) return nullptr;
      if (s.sclass == C_MOE) {
        names.push_back(sym->name);
        values.push_back(int64_t(value_of(sym)));
      } else if (s.sclass == C_EOS)
        done = true;
    }
  }
  const char **n = static_cast<const char **>(debug_xzalloc(dhandle, (names.size() + 1) * sizeof(const char *)));
  int64_t *v = static_cast<int64_t *>(debug_xzalloc(dhandle, (values.size() + 1) * sizeof(int64_t)));
  for (size_t i = 0; i < names.size(); i++) {
    n[i] = names[i];
    v[i] = values[i];
  }
  return debug_make_enum_type(dhandle, n, v);
}

bool coff_reader::record_symbol(const kodo_symbol *sym, const coff_debug_syment &s, int64_t number,
                                coff_debug_auxent *paux) {
  // The type is built for each class, even those that record nothing below, because building a
  // struct or enum is what moves the cursors past its members.
  debug_type *type = type_of(number, s.type, paux, true);
  if (type == nullptr) return false;
  const char *name = sym->name;
  kodo_vma value = value_of(sym);
  switch (s.sclass) {
    case C_AUTO: return debug_record_variable(dhandle, name, type, DEBUG_VAR_LOCAL, value);
    case C_WEAKEXT:
    case C_EXT: return debug_record_variable(dhandle, name, type, DEBUG_VAR_GLOBAL, value);
    case C_STAT:
      return debug_record_variable(dhandle, name, type, within_function ? DEBUG_VAR_LOCAL_STATIC : DEBUG_VAR_STATIC,
                                   value);
    case C_REG: return debug_record_variable(dhandle, name, type, DEBUG_VAR_REGISTER, value);
    case C_ARG: return debug_record_parameter(dhandle, name, type, DEBUG_PARM_STACK, value);
    case C_REGPARM: return debug_record_parameter(dhandle, name, type, DEBUG_PARM_REG, value);
    case C_TPDEF: return debug_name_type(dhandle, name, type) != nullptr;
    case C_STRTAG:
    case C_UNTAG:
    case C_ENTAG: {
      // Replaces the bare type that base_type stored with the tagged one, so that references still
      // waiting on this slot get the name too.
      debug_type *t = debug_tag_type(dhandle, name, type);
      if (t == nullptr) return false;
      *slot(uint64_t(number)) = t;
      return true;
    }
    default: return true;
  }
}

bool coff_reader::run() {
  // A file symbol's value is the number of the next file symbol. Numbers start at 0, so -1 matches
  // nothing until the first one is read.
  int64_t next_c_file = -1;
  while (symno < symcount) {
    kodo_symbol *sym;
    coff_debug_syment s;
    coff_debug_auxent aux;
    bool has_aux;
    int64_t number;
    if (!next_symbol(&sym, &s, &aux, &has_aux, &number)) return false;
    coff_debug_auxent *paux = has_aux ? &aux : nullptr;

    // The symbols after the last file's own are the global ones.
    if (number == next_c_file && s.sclass != C_FILE && !debug_set_filename(dhandle, "*globals*")) return false;

    switch (s.sclass) {
      case C_EFCN:
      case C_EXTDEF:
      case C_ULABEL:
      case C_USTATIC:
      case C_LINE:
      case C_ALIAS:
      case C_HIDDEN: continue;

      case C_FILE:
        next_c_file = int64_t(s.value);
        if (!debug_set_filename(dhandle, sym->name)) return false;
        continue;

      case C_STAT:
        if ((s.type & access->n_btmask) == 0) continue;  // a section symbol
        [[fallthrough]];
      case C_EXT:
      case C_WEAKEXT:
        // A function is only remembered here and is recorded at its .bf symbol, whose auxiliary
        // entry has the base line number. Other external and static symbols go on to record_symbol
        // as variables.
        if (derivation(s.type) == DT_FCN) {
          fnname = sym->name;
          fnclass = s.sclass;
          fntype = s.type;
          // The start plus the size from the auxiliary entry; 0 means the size is unknown and
          // leaves the end to the .ef symbol.
          fnend = paux != nullptr ? value_of(sym) + aux.fsize : 0;
          linenos = access->get_lineno(file, sym);
          continue;
        }
        break;

      case C_FCN:
        if (strcmp(sym->name, ".bf") == 0) {
          if (fnname == nullptr) {
            non_fatal(_("%ld: .bf without preceding function"), long(number));
            return false;
          }
          // debug_record_function takes the return type, so the function derivation is taken off
          // first.
          debug_type *type = type_of(number, decref(fntype), paux, false);
          if (type == nullptr ||
              !debug_record_function(dhandle, fnname, type, fnclass == C_EXT || fnclass == C_WEAKEXT, value_of(sym)))
            return false;
          if (linenos != nullptr) {
            unsigned long base = paux != nullptr ? aux.lnno - 1 : 0;
            kodo_vma addr = sym->section != nullptr ? sym->section->vma : 0;
            // The first entry stands for the function itself and is skipped. The next one with
            // line number 0 ends this function's lines.
            for (kodo_lineno *l = linenos + 1; l->line_number != 0; l++)
              if (!debug_record_line(dhandle, l->line_number + base, l->u.offset + addr)) return false;
          }
          // Clearing the pending function makes a second .bf without a new function symbol fail
          // above.
          fnname = nullptr;
          linenos = nullptr;
          fnclass = 0;
          fntype = 0;
          within_function = true;
        } else if (strcmp(sym->name, ".ef") == 0) {
          if (!within_function) {
            non_fatal(_("%ld: unexpected .ef"), long(number));
            return false;
          }
          // The later of the two addresses wins: .ef at 0x1020 in a function whose size reaches
          // 0x1028 gives 0x1028.
          kodo_vma end = value_of(sym);
          if (fnend > end) end = fnend;
          if (!debug_end_function(dhandle, end)) return false;
          fnend = 0;
          within_function = false;
        }
        continue;

      case C_BLOCK:
        if (strcmp(sym->name, ".bb") == 0) {
          if (!debug_start_block(dhandle, value_of(sym))) return false;
        } else if (strcmp(sym->name, ".eb") == 0) {
          if (!debug_end_block(dhandle, value_of(sym))) return false;
        }
        continue;

      default: break;
    }

    if (!record_symbol(sym, s, number, paux)) return false;
  }
  return true;
}

// The library's own entries: the COFF-family symbol and its first
// auxiliary entry, in the reader's terms.
bool library_syment(kodo_file *file, kodo_symbol *sym, coff_debug_syment *out) {
  // The casts to unsigned types keep high values from turning negative, which the comparison with
  // C_EFCN depends on.
  coff_syment se;
  if (!kodo_coff_get_syment(file, sym, &se)) return false;
  out->scnum = static_cast<int16_t>(se.n_scnum);
  out->type = static_cast<uint16_t>(se.n_type);
  out->sclass = static_cast<uint8_t>(se.n_sclass);
  out->numaux = static_cast<uint8_t>(se.n_numaux);
  out->value = se.n_value;
  return true;
}

// Copies the overlapping views of the entry without choosing one. Only the fields that suit the
// symbol's class and type mean anything, so the caller has to pick.
bool library_auxent(kodo_file *file, kodo_symbol *sym, int indx, coff_debug_auxent *out) {
  coff_auxent ae;
  if (!kodo_coff_get_auxent(file, sym, indx, &ae)) return false;
  out->tagndx = ae.x_sym.x_tagndx;
  out->fsize = static_cast<uint32_t>(ae.x_sym.x_misc.x_fsize);
  out->lnno = static_cast<uint16_t>(ae.x_sym.x_misc.x_lnsz.x_lnno);
  out->size = static_cast<uint16_t>(ae.x_sym.x_misc.x_lnsz.x_size);
  out->endndx = ae.x_sym.x_fcnary.x_fcn.x_endndx;
  for (int i = 0; i < 4; i++) out->dimen[i] = static_cast<uint16_t>(ae.x_sym.x_fcnary.x_ary.x_dimen[i]);
  return true;
}

kodo_lineno *file_lineno(kodo_file *file, kodo_symbol *sym) { return file->target->get_lineno(file, sym); }

}  // namespace

// Runs the reader with access functions and type-field constants supplied by the caller. ACCESS is
// borrowed and must stay valid for the whole call. On failure, what was recorded so far stays in
// DHANDLE.
bool parse_coff_with(kodo_file *file, kodo_symbol **syms, long symcount, debug_handle *dhandle,
                     const coff_debug_access *access) {
  coff_reader r;
  r.file = file;
  r.syms = syms;
  r.symcount = symcount;
  r.dhandle = dhandle;
  r.access = access;
  return r.run();
}

bool parse_coff(kodo_file *file, kodo_symbol **syms, long symcount, debug_handle *dhandle) {
  // The type word is split with the file's own type-field constants.
  coff_debug_access access = {library_syment, library_auxent, file_lineno, 0xf, 4, 0x30, 2};
  // Without COFF data the defaults stay in force: the base type in the low four bits and two-bit
  // derivations above them.
  if (file != nullptr && kodo_family_is_coff(file) && file->format_data != nullptr) {
    const xcoff_file_data *xd = xcoff_data(file);
    access.n_btmask = xd->local_n_btmask;
    access.n_btshft = xd->local_n_btshft;
    access.n_tmask = xd->local_n_tmask;
    access.n_tshift = xd->local_n_tshift;
  }
  return parse_coff_with(file, syms, symcount, dhandle, &access);
}
