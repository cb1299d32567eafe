// The XCOFF link symbol table and the adding of XCOFF inputs (objects,
// shared objects and AIX archives) to a link.  In a link whose output is
// not XCOFF only the generic parts run: the input's csects become input
// sections and its external symbols ordinary link symbols.

#include "kodo/coff/xcoff.h"
#include "quill/hashtab.h"
#include "quill/quill.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace xcoff;

namespace {

xcoff_link_hash_entry *xlookup(kodo_link_info *info, const char *name, bool create, bool copy, bool follow) {
  return xentry(kodo_link_hash_lookup(info->hash, name, create, copy, follow));
}

hashval_t xcoff_archive_info_hash(const void *data) {
  // Archives are told apart by identity, not by name; the comparison below uses the same pointer,
  // so hash and equality agree.
  return htab_hash_pointer(((const xcoff_archive_info *)data)->archive);
}

int xcoff_archive_info_eq(const void *a, const void *b) {
  return ((const xcoff_archive_info *)a)->archive == ((const xcoff_archive_info *)b)->archive;
}

}  // namespace

// ------------------------------------------------------------------
// The table.

kodo_hash_entry *xcoff_link_hash_newfunc(kodo_hash_entry *entry, kodo_hash_table *table, const char *string) {
  if (entry == nullptr) {
    entry = (kodo_hash_entry *)kodo_hash_allocate(table, sizeof(xcoff_link_hash_entry));
    if (entry == nullptr) return nullptr;
  }
  entry = _kodo_link_hash_newfunc(entry, table, string);
  if (entry != nullptr) {
    xcoff_link_hash_entry *ret = (xcoff_link_hash_entry *)entry;
    // -1 stands for an index not assigned yet, and XMC_UA below for a class not known yet, which
    // the first symbol added then fills in.
    ret->output_index = -1;
    ret->toc_section = nullptr;
    ret->u.toc_symbol_index = -1;
    ret->descriptor = nullptr;
    ret->loader_symbol = nullptr;
    ret->loader_index = -1;
    ret->flags = 0;
    ret->storage_class = XMC_UA;
  }
  return entry;
}

kodo_link_hash_table *_kodo_xcoff_kodo_link_hash_table_create(kodo_file *abfd) {
  xcoff_link_hash_table *ret = (xcoff_link_hash_table *)kodo_zmalloc(sizeof(xcoff_link_hash_table));
  if (ret == nullptr) return nullptr;
  if (!_kodo_link_hash_table_init(&ret->root, abfd, xcoff_link_hash_newfunc, sizeof(xcoff_link_hash_entry))) {
    free(ret);
    return nullptr;
  }
  ret->debug_strings = _kodo_xcoff_stringtab_init();
  ret->archive_table = htab_try_create(37, xcoff_archive_info_hash, xcoff_archive_info_eq, nullptr);
  if (ret->debug_strings == nullptr || ret->archive_table == nullptr) {
    // The table was allocated zeroed, so the free function can tell which of the two parts exists.
    _kodo_xcoff_kodo_link_hash_table_free(&ret->root);
    kodo_set_error(kodo_error_no_memory);
    return nullptr;
  }
  // The table's output gets the full optional header, so that its size is
  // counted before any size is asked for.
  if (xcoff_data(abfd) != nullptr) xcoff_data(abfd)->full_aouthdr = true;
  return &ret->root;
}

void _kodo_xcoff_kodo_link_hash_table_free(kodo_link_hash_table *hash) {
  xcoff_link_hash_table *ret = (xcoff_link_hash_table *)hash;
  if (ret->debug_strings) _kodo_stringtab_free(ret->debug_strings);
  if (ret->archive_table) htab_delete(ret->archive_table);
  kodo_hash_table_free(&ret->root.table);
  free(ret);
}

// True means that the table's entries have the XCOFF fields, so callers need it before they read
// those fields. An input of a different XCOFF target than the output's gives false as well.
bool xcoff_link_table_p(kodo_link_info *info, kodo_file *input) {
  return info->output_file != nullptr && info->output_file->target == input->target;
}

// Finds the record of ARCHIVE or makes an empty one. Records are allocated with the archive, and
// the table is created without a function to delete them.
xcoff_archive_info *xcoff_get_archive_info(kodo_link_info *info, kodo_file *archive) {
  htab_t table = xcoff_hash_table(info)->archive_table;
  xcoff_archive_info key;
  memset(&key, 0, sizeof key);
  key.archive = archive;
  void **slot = htab_find_slot(table, &key, INSERT);
  if (slot == nullptr) {
    kodo_set_error(kodo_error_no_memory);
    return nullptr;
  }
  if (*slot == nullptr) {
    xcoff_archive_info *entry = (xcoff_archive_info *)kodo_zalloc(archive, sizeof(xcoff_archive_info));
    if (entry == nullptr) return nullptr;
    entry->archive = archive;
    *slot = entry;
  }
  return (xcoff_archive_info *)*slot;
}

bool kodo_xcoff_split_import_path(kodo_file *abfd, const char *filename, const char **imppath, const char **impfile) {
  // "/usr/lib/libc.a" gives the path "/usr/lib" and the file "libc.a"; "/unix" gives "/" and
  // "unix"; a plain "libc.a" gives an empty path. The file part points into FILENAME, which must
  // therefore outlive the result.
  const char *base = lbasename(filename);
  size_t length = (size_t)(base - filename);
  if (length == 0)
    *imppath = "";
  else if (length == 1)
    *imppath = "/";
  else {
    // Everything before the last separator.
    char *path = (char *)kodo_alloc(abfd, length);
    if (path == nullptr) return false;
    // LENGTH counts the final separator, and its place is taken by the null: for "/usr/lib/" it is
    // 9, with 8 characters copied.
    memcpy(path, filename, length - 1);
    path[length - 1] = 0;
    *imppath = path;
  }
  *impfile = base;
  return true;
}

// Returns the index of the first relocation at or after ADDRESS, or COUNT when there is none, so
// callers must test the result before using it. RELOCS must be sorted by address. With addresses
// 0, 4, 4, 8, a search for 4 tries 2, 1 and 0 and gives 1.
uint64_t xcoff_find_reloc(const xcoff_reloc_entry *relocs, uint64_t count, kodo_vma address) {
  if (count < 2) return count == 1 && relocs[0].r_vaddr < address ? 1 : 0;
  uint64_t min = 0, max = count;
  while (min < max) {
    uint64_t mid = min + (max - min) / 2;
    if (relocs[mid].r_vaddr < address)
      min = mid + 1;
    else
      max = mid;
  }
  return min;
}

// The relocations of a csect are a slice of those of its enclosing section, so they are taken from
// that section's cache when possible. Without REQUIRE_INTERNAL the result can point into this
// shared cache and must not be freed; with it, the slice is copied to INTERNAL.
xcoff_reloc_entry *xcoff_read_internal_relocs(kodo_file *abfd, kodo_section *sec, bool cache, uint8_t *external,
                                              bool require_internal, xcoff_reloc_entry *internal) {
  coff_section_data *sd = coff_section_data_of(sec);
  xcoff_csect_data *csd = xcoff_section_data(sec);
  if (sd != nullptr && sd->relocs == nullptr && csd != nullptr && csd->enclosing != nullptr) {
    kodo_section *enclosing = csd->enclosing;
    coff_section_data *esd = coff_section_data_of(enclosing);
    if (cache && (esd == nullptr || esd->relocs == nullptr) && enclosing->reloc_count > 0) {
      if (_kodo_coff_read_internal_relocs(abfd, enclosing, true, external, false, nullptr) == nullptr) return nullptr;
      esd = coff_section_data_of(enclosing);
    }
    if (esd != nullptr && esd->relocs != nullptr) {
      // rel_filepos was set to the enclosing section's position plus index times relsz, so the
      // division gives the index back: with 10-byte relocations a distance of 50 is index 5.
      kodo_file_ptr delta = sec->rel_filepos - enclosing->rel_filepos;
      uint64_t off = (uint64_t)delta / xcoff_backend(abfd)->relsz;
      // The csect's slice lies inside the cached relocations of the enclosing
      // section (whose own count is cleared once its symbols are added).
      if (delta < 0 || off > esd->relocs_count || sec->reloc_count > esd->relocs_count - off) {
        kodo_set_error(kodo_error_bad_value);
        return nullptr;
      }
      xcoff_reloc_entry *erelocs = esd->relocs + off;
      if (!require_internal) return erelocs;
      memcpy(internal, erelocs, sec->reloc_count * sizeof(xcoff_reloc_entry));
      return internal;
    }
  }
  // Reached for a plain section, for a csect with relocations cached of its own, and when the
  // enclosing section's relocations are not in the cache.
  return _kodo_coff_read_internal_relocs(abfd, sec, cache, external, require_internal, internal);
}

// Tells whether a shared object's symbol may take over H. A new or still undefined entry may be
// taken, unless another shared object was there first; a strong definition also replaces a weak
// one from a shared object. A definition by a regular input stays.
bool xcoff_dynamic_definition_p(xcoff_link_hash_entry *h, const xcoff_loader_symbol *ldsym) {
  if (h->root.type == kodo_link_hash_new) return true;
  if ((ldsym->l_smtype & L_WEAK) == 0 && (h->flags & XLINK_DEFINED_DYNAMIC) && !(h->flags & XLINK_DEFINED) &&
      (h->root.type == kodo_link_hash_defweak || h->root.type == kodo_link_hash_undefweak))
    return true;
  if (!(h->flags & XLINK_DEFINED_DYNAMIC) &&
      (h->root.type == kodo_link_hash_undefined || h->root.type == kodo_link_hash_undefweak))
    return true;
  return false;
}

bool _kodo_xcoff_define_common_symbol(kodo_file *output, kodo_link_info *info, kodo_link_hash_entry *harg) {
  if (!kodo_generic_define_common_symbol(output, info, harg)) return false;
  // The generic code has turned the common into a definition; the flag makes the XCOFF steps see
  // it as one of a regular input.
  xentry(harg)->flags |= XLINK_DEFINED;
  return true;
}

// ------------------------------------------------------------------
// Shared objects.

namespace {

void drop_loader(kodo_section *lsec) {
  coff_section_data *sd = coff_section_data_of(lsec);
  if (sd != nullptr && !sd->keep_contents) sd->contents = nullptr;
}

// Enters what the shared object exports, pairs descriptors with their code symbols, and appends
// the object to the import files. Nothing of its code or data is linked, so most symbols stay
// undefined with XLINK_DEFINED_DYNAMIC set.
bool xcoff_link_add_dynamic_symbols(kodo_file *abfd, kodo_link_info *info) {
  xcoff_link_hash_table *htab = xcoff_hash_table(info);
  kodo_section *lsec = kodo_get_section_by_name(abfd, ".loader");
  if (lsec == nullptr) {
    kodo_error_handler(_("%s: dynamic object with no .loader section"), abfd->filename);
    kodo_set_error(kodo_error_no_symbols);
    return false;
  }
  xcoff_loader_exports exports;
  if (!exports.start(abfd, lsec)) return false;
  // Only the loader contents stay.
  kodo_section_list_clear(abfd);

  xcoff_loader_symbol ldsym;
  const char *name;
  char buf[SYMNMLEN + 1];
  while (exports.next(&ldsym, &name, buf)) {
    xcoff_link_hash_entry *h = xlookup(info, name, true, true, true);
    if (h == nullptr) return false;
    if (!xcoff_dynamic_definition_p(h, &ldsym)) continue;
    h->flags |= XLINK_DEFINED_DYNAMIC;
    h->storage_class = ldsym.l_smclas;
    // An XMC_XO symbol has a fixed address, so it can be defined at once in the absolute section.
    if (h->storage_class == XMC_XO) {
      h->root.type = (ldsym.l_smtype & L_WEAK) ? kodo_link_hash_defweak : kodo_link_hash_defined;
      h->root.u.def.section = kodo_abs_section_ptr;
      h->root.u.def.value = ldsym.l_value;
    } else {
      // No section to put it in: an undefined symbol that a shared object
      // defines.
      h->root.type = (ldsym.l_smtype & L_WEAK) ? kodo_link_hash_undefweak : kodo_link_hash_undefined;
      h->root.u.undef.file = abfd;
    }
    // Shared objects export the descriptor "foo", while calls in the inputs refer to the code
    // symbol ".foo". The code symbol is therefore made here if it is missing, and tied to the
    // descriptor.
    if (h->storage_class == XMC_DS || (h->storage_class == XMC_XO && name[0] != '.')) h->flags |= XLINK_DESCRIPTOR;
    if (h->flags & XLINK_DESCRIPTOR) {
      xcoff_link_hash_entry *hds = h->descriptor;
      if (hds == nullptr) {
        std::string dsnm = std::string(".") + name;
        hds = xlookup(info, dsnm.c_str(), true, true, true);
        if (hds == nullptr) return false;
        hds->descriptor = h;
        h->descriptor = hds;
      }
      // The code symbol is tested on its own, as a regular input may define ".foo" though the
      // shared object gave "foo".
      if (xcoff_dynamic_definition_p(hds, &ldsym)) {
        hds->root.type = h->root.type;
        hds->flags |= XLINK_DEFINED_DYNAMIC;
        if (h->storage_class == XMC_XO) {
          hds->storage_class = XMC_XO;
          hds->root.u.def.section = kodo_abs_section_ptr;
          hds->root.u.def.value = ldsym.l_value;
        } else {
          hds->storage_class = XMC_PR;
          hds->root.u.undef.file = abfd;
        }
      }
    }
  }
  // The loop ends the same way at the last export and after a failure; this flag tells them apart.
  if (exports.failed) return false;
  drop_loader(lsec);

  // Record the import file.
  xcoff_import_file *n = (xcoff_import_file *)kodo_zalloc(abfd, sizeof(xcoff_import_file));
  if (n == nullptr) return false;
  if (abfd->containing_archive != nullptr) {
    xcoff_archive_info *archive_info = xcoff_get_archive_info(info, abfd->containing_archive);
    if (archive_info == nullptr) return false;
    // A path set through kodo_xcoff_set_archive_import_path, or by an earlier member, is used as
    // it is.
    if (archive_info->import_file == nullptr &&
        !kodo_xcoff_split_import_path(archive_info->archive, archive_info->archive->filename,
                                      &archive_info->import_path, &archive_info->import_file))
      return false;
    n->path = archive_info->import_path;
    n->file = archive_info->import_file;
    n->member = abfd->filename;
  } else {
    if (!kodo_xcoff_split_import_path(abfd, abfd->filename, &n->path, &n->file)) return false;
    n->member = "";
  }
  // Ids count from 1 as in xcoff_set_import_path, and the record goes to the end so that numbers
  // given out earlier stay valid: after two files this one is 3.
  uint32_t c = 1;
  xcoff_import_file **pp = &htab->import_files;
  for (; *pp != nullptr; pp = &(*pp)->next) c++;
  *pp = n;
  xcoff_data(abfd)->import_file_id = c;
  return true;
}

// The linker's own sections, made once per link in the first XCOFF input.
bool xcoff_link_create_extra_sections(kodo_file *abfd, kodo_link_info *info) {
  xcoff_link_hash_table *htab = xcoff_hash_table(info);
  const unsigned alloc = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY;
  // A relocatable link gets no loader section, and later steps take its absence to mean no loader
  // symbols or relocations.
  if (htab->loader_section == nullptr && !info->relocatable) {
    kodo_section *s = kodo_make_section_anyway_with_flags(abfd, ".loader", SEC_HAS_CONTENTS | SEC_IN_MEMORY);
    if (s == nullptr) return false;
    htab->loader_section = s;
  }
  // The sections start empty; xcoff_mark_symbol lets them grow. As the pointers live in the hash
  // table, a later input finds them set and makes none.
  kodo_section **slots[3] = {&htab->linkage_section, &htab->toc_section, &htab->descriptor_section};
  const char *names[3] = {".gl", ".tc", ".ds"};
  for (int i = 0; i < 3; i++)
    if (*slots[i] == nullptr) {
      kodo_section *s = kodo_make_section_anyway_with_flags(abfd, names[i], alloc);
      if (s == nullptr) return false;
      s->alignment_power = 2;
      *slots[i] = s;
    }
  if (htab->debug_section == nullptr && info->strip != strip_all) {
    kodo_section *s = kodo_make_section_anyway_with_flags(abfd, ".debug", SEC_HAS_CONTENTS | SEC_IN_MEMORY);
    if (s == nullptr) return false;
    htab->debug_section = s;
  }
  return true;
}

// Per section number: its relocations, the csect of each relocation and
// its raw line numbers.
struct reloc_info_struct {
  // Points to the relocations cached by the reader, so add_state does not free it.
  xcoff_reloc_entry *relocs;
  // Runs parallel to relocs: null until a csect claims the relocation, and the undefined section
  // for one that belongs to a dropped TOC entry.
  kodo_section **csects;
  uint8_t *linenos;
};

struct add_state {
  kodo_file *abfd;
  std::vector<reloc_info_struct> reloc_info;
  bool keep_syms;
  // Runs on each way out of xcoff_link_add_symbols once the state exists, so an early error return
  // frees the arrays and restores keep_syms.
  ~add_state() {
    for (reloc_info_struct &r : reloc_info) {
      free(r.csects);
      free(r.linenos);
    }
    xcoff_data(abfd)->keep_syms = keep_syms;
  }
  reloc_info_struct *of(kodo_section *s) {
    // The absolute and undefined sections do not belong to the file and so have no record; callers
    // must expect null.
    if (s == nullptr || s->owner != abfd || s->target_index < 0 || (size_t)s->target_index >= reloc_info.size())
      return nullptr;
    return &reloc_info[s->target_index];
  }
};

// The zeroed section data of a new csect whose symbol is raw entry INDEX.
xcoff_csect_data *new_csect_data(kodo_file *abfd, kodo_section *csect, uint64_t index) {
  coff_section_data *sd = coff_section_data_of(csect);
  if (sd == nullptr) sd = (coff_section_data *)kodo_zalloc(abfd, sizeof(coff_section_data));
  xcoff_csect_data *csd = (xcoff_csect_data *)kodo_zalloc(abfd, sizeof(xcoff_csect_data));
  if (sd == nullptr || csd == nullptr) return nullptr;
  csect->format_data = sd;
  sd->target_data = csd;
  csd->first_symbol_index = index;
  return csd;
}

// What kind of contents a csect holds comes from the section that encloses
// it: a csect of a text section is code and, as the text is, read-only; one
// of a data section is data.  Without these flags an ELF output would take
// a code csect for writable data and map it without execute permission.
unsigned csect_kind_flags(const kodo_section *enclosing) {
  if (enclosing->flags & SEC_CODE) return SEC_CODE | SEC_READONLY;
  return enclosing->flags & (SEC_DATA | SEC_READONLY);
}

const char *raw_name(kodo_file *abfd, const coff_syment *sym, char *buf) {
  const char *name = _kodo_coff_internal_syment_name(abfd, sym, buf);
  if (name == nullptr && kodo_get_error() == kodo_error_no_error) kodo_set_error(kodo_error_bad_value);
  return name;
}

bool bad() {
  kodo_set_error(kodo_error_bad_value);
  return false;
}

}  // namespace

// The symbols of one object or shared object.
static bool xcoff_link_add_symbols(kodo_file *abfd, kodo_link_info *info) {
  // Walks the raw symbols in file order. A csect symbol becomes a section of its own and takes its
  // range of relocations; labels find their csect through its index; global symbols go into the
  // link's table. At the end the original sections are emptied, as the csects now stand for their
  // contents.
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  xcoff_file_data *xd = xcoff_data(abfd);
  bool same = xcoff_link_table_p(info, abfd);
  bool shared = (abfd->flags & DYNAMIC) && !info->static_link;

  if (shared) {
    if (!same) {
      kodo_error_handler(_("%s: XCOFF shared object when not producing XCOFF output"), abfd->filename);
      kodo_set_error(kodo_error_invalid_operation);
      return false;
    }
    if (!xcoff_link_add_dynamic_symbols(abfd, info)) return false;
  }
  // This must follow the reading of a shared object's symbols, which clears the file's section
  // list and would drop the sections made here.
  if (same && !xcoff_link_create_extra_sections(abfd, info)) return false;
  if (shared) return true;

  uint64_t count = xd->raw_syment_count;
  if (count == 0) return true;
  if (xd->external_syms == nullptr && !_kodo_coff_get_external_symbols(abfd)) return false;
  // These arrays have a slot for each raw entry, auxiliary ones included, so a symbol index from
  // the file can be used directly. Auxiliary slots stay null.
  xd->sym_hashes = (xcoff_link_hash_entry **)kodo_zalloc2(abfd, count, sizeof(xcoff_link_hash_entry *));
  xd->csects = (kodo_section **)kodo_zalloc2(abfd, count, sizeof(kodo_section *));
  xd->lineno_counts = (uint32_t *)kodo_zalloc2(abfd, count, sizeof(uint32_t));
  if (xd->sym_hashes == nullptr || xd->csects == nullptr || xd->lineno_counts == nullptr) return false;

  add_state st;
  st.abfd = abfd;
  st.keep_syms = xd->keep_syms;
  int max_index = 0;
  for (kodo_section *o = abfd->sections; o; o = o->next)
    if (o->target_index > max_index) max_index = o->target_index;
  // Section numbers index the vector directly, hence the extra slot: a highest number of 5 needs
  // 6.
  st.reloc_info.assign((size_t)max_index + 1, reloc_info_struct{nullptr, nullptr, nullptr});
  for (kodo_section *o = abfd->sections; o; o = o->next) {
    reloc_info_struct *ri = st.of(o);
    if (ri == nullptr) continue;
    if ((o->flags & SEC_RELOC) && o->reloc_count) {
      // Cached, so the csects can later take their slices from the same array.
      ri->relocs = xcoff_read_internal_relocs(abfd, o, true, nullptr, false, nullptr);
      ri->csects = (kodo_section **)kodo_zmalloc2(o->reloc_count, sizeof(kodo_section *));
      if (ri->relocs == nullptr || ri->csects == nullptr) return false;
    }
    if ((info->strip == strip_none || info->strip == strip_some) && coff_lines_of(o).lineno_count > 0) {
      kodo_size_type amt = (kodo_size_type)coff_lines_of(o).lineno_count * bd->linesz;
      kodo_ufile_ptr fsize = xcoff_file_size(abfd);
      // Compared with the room left, so that position plus length cannot overflow; a file size of
      // 0 skips the check.
      if (fsize != 0 && (coff_lines_of(o).line_filepos < 0 || (kodo_ufile_ptr)coff_lines_of(o).line_filepos > fsize ||
                         amt > fsize - (kodo_ufile_ptr)coff_lines_of(o).line_filepos)) {
        kodo_set_error(kodo_error_file_truncated);
        return false;
      }
      ri->linenos = (uint8_t *)kodo_malloc(amt);
      if (ri->linenos == nullptr || !xcoff_read_at(abfd, coff_lines_of(o).line_filepos, ri->linenos, amt)) return false;
    }
  }
  // Sections made from here on are csects and go after this one. The last loop stops at it, so the
  // csects are not emptied with the original sections.
  kodo_section *last_real = abfd->last_section;
  xd->keep_syms = true;

  xcoff_link_hash_table *htab = same ? xcoff_hash_table(info) : nullptr;
  kodo_section *csect = nullptr, *first_csect = nullptr;
  uint64_t csect_index = 0;
  for (uint64_t i = 0; i < count;) {
    coff_syment sym;
    coff_auxent aux;
    if (!xcoff_raw_symbol(abfd, i, &sym, &aux)) return false;
    unsigned numaux = sym.n_numaux;
    uint64_t step = numaux + 1;
    unsigned sclass = sym.n_sclass;
    if (sclass != C_EXT && sclass != C_HIDEXT && sclass != C_AIX_WEAKEXT) {
      // A new source file ends the current csect. Symbols before the first csect, and file
      // symbols, are placed by section number instead.
      if (sclass == C_FILE) csect = nullptr;
      if (csect != nullptr)
        xd->csects[i] = csect;
      else if (first_csect == nullptr || sclass == C_FILE)
        xd->csects[i] = coff_section_from_kodo_index(abfd, sym.n_scnum);
      else
        xd->csects[i] = nullptr;
      i += step;
      continue;
    }
    char buf[SYMNMLEN + 1];
    const char *name = raw_name(abfd, &sym, buf);
    if (name == nullptr) return false;

    // Line numbers of a function.
    if ((info->strip == strip_none || info->strip == strip_some) && numaux > 1 && csect != nullptr &&
        ISFCN(sym.n_type)) {
      coff_auxent auxlin;
      bd->swap_aux_in(abfd, xcoff_raw_entry(abfd, i + 1), sym.n_type, sclass, 0, numaux, &auxlin);
      uint64_t lnnoptr = auxlin.x_sym.x_fcnary.x_fcn.x_lnnoptr;
      if (lnnoptr != 0) {
        xcoff_csect_data *csd = xcoff_section_data(csect);
        kodo_section *enclosing = csd ? csd->enclosing : nullptr;
        if (enclosing == nullptr) {
          kodo_error_handler(_("%B: `%s' has line numbers but no enclosing section"), abfd, name);
          return bad();
        }
        reloc_info_struct *ri = st.of(enclosing);
        // If lnnoptr lies before the table this wraps to a huge value; the comparison with
        // line_filepos below rejects that case before linoff is used.
        uint64_t linoff = lnnoptr - (uint64_t)coff_lines_of(enclosing).line_filepos;
        uint64_t total = (uint64_t)coff_lines_of(enclosing).lineno_count * bd->linesz;
        if (ri != nullptr && ri->linenos != nullptr && lnnoptr >= (uint64_t)coff_lines_of(enclosing).line_filepos &&
            linoff < total && total - linoff >= bd->linesz) {
          const uint8_t *linpstart = ri->linenos + linoff;
          internal_lineno lin;
          bd->swap_lineno_in(abfd, linpstart, &lin);
          if (lin.l_lnno == 0 && (uint64_t)lin.l_addr.l_symndx == i) {
            // Cuts off a partial last entry: with 6-byte entries, a total of 64 and an offset of
            // 12, the remaining 52 bytes hold 8 entries, so the end is at 60.
            const uint8_t *linpend = ri->linenos + total - (total - linoff) % bd->linesz;
            const uint8_t *linp;
            for (linp = linpstart + bd->linesz; linp + bd->linesz <= linpend; linp += bd->linesz) {
              bd->swap_lineno_in(abfd, linp, &lin);
              if (lin.l_lnno == 0) break;
            }
            xd->lineno_counts[i] = (uint32_t)((linp - linpstart) / bd->linesz);
            if (coff_lines_of(csect).line_filepos == 0)
              coff_section_data_of(csect)->line_filepos = (kodo_file_ptr)lnnoptr;
          }
        }
      }
    }

    if (numaux == 0) {
      kodo_error_handler(_("%B: class %d symbol `%s' has no aux entries"), abfd, (int)sclass, name);
      return bad();
    }
    unsigned smtyp = SMTYP_SMTYP(aux.x_csect.x_smtyp);
    kodo_section *section = nullptr;
    kodo_vma value = 0;
    // Held back until the csect is made, because the hash entry must point to the new section.
    xcoff_link_hash_entry *set_toc = nullptr;

    switch (smtyp) {
      default:
        kodo_error_handler(_("%B: symbol `%s' has unrecognized csect type %d"), abfd, name, (int)smtyp);
        return bad();

      case XTY_ER:
        if (sclass == C_HIDEXT || sym.n_scnum != N_UNDEF || aux.x_csect.x_scnlen != 0) {
          kodo_error_handler(_("%B: bad XTY_ER symbol `%s': class %d scnum %d scnlen %d"), abfd, name, (int)sclass,
                             sym.n_scnum, (int)aux.x_csect.x_scnlen);
          return bad();
        }
        // An XMC_XO reference carries its fixed address in the symbol, so it is entered as a
        // definition in the absolute section; other references are undefined.
        if (aux.x_csect.x_smclas != XMC_XO)
          section = kodo_und_section_ptr;
        else {
          section = kodo_abs_section_ptr;
          value = sym.n_value;
        }
        break;

      case XTY_SD: {
        // If the symbol turns out to be a dropped TOC entry, no csect is current and its slot in
        // csects is null.
        csect = nullptr;
        if (aux.x_csect.x_smclas == XMC_TC0) {
          if (sclass != C_HIDEXT || aux.x_csect.x_scnlen != 0) {
            kodo_error_handler(_("%B: XMC_TC0 symbol `%s' is class %d scnlen %d"), abfd, name, (int)sclass,
                               (int)aux.x_csect.x_scnlen);
            return bad();
          }
          xd->toc = sym.n_value;
        }
        // Two TOC entries for one global symbol are merged into one.
        bool dropped = false;
        unsigned magic = bd->magic;
        // Candidates are hidden TOC entries exactly one address wide: 4 bytes in 32-bit XCOFF and
        // 8 in 64-bit.
        if (aux.x_csect.x_smclas == XMC_TC && sclass == C_HIDEXT && same &&
            ((magic == U802TOCMAGIC && aux.x_csect.x_scnlen == 4) ||
             ((magic == U803XTOCMAGIC || magic == U64_TOCMAGIC) && aux.x_csect.x_scnlen == 8))) {
          kodo_section *enclosing = coff_section_from_kodo_index(abfd, sym.n_scnum);
          reloc_info_struct *ri = st.of(enclosing);
          if (ri != nullptr && ri->relocs != nullptr) {
            // relindx can equal reloc_count, so rel must not be read before the range test below.
            uint64_t relindx = xcoff_find_reloc(ri->relocs, enclosing->reloc_count, sym.n_value);
            xcoff_reloc_entry *rel = ri->relocs + relindx;
            // r_size holds the field's length in bits less one, so 31 means a 32-bit address and
            // 63 a 64-bit one.
            unsigned want_size = magic == U802TOCMAGIC ? 31 : 63;
            if (relindx < enclosing->reloc_count && rel->r_vaddr == sym.n_value && rel->r_size == want_size &&
                rel->r_type == R_POS && rel->r_symndx >= 0 && (uint64_t)rel->r_symndx < count) {
              coff_syment relsym;
              bd->swap_sym_in(abfd, xcoff_raw_entry(abfd, (uint64_t)rel->r_symndx), &relsym);
              if (extern_class(relsym.n_sclass)) {
                char relbuf[SYMNMLEN + 1];
                const char *relname = raw_name(abfd, &relsym, relbuf);
                if (relname == nullptr) return false;
                if (strcmp(name, relname) == 0) {
                  // A short name was built in the local buffer and must be copied; a name in the
                  // string table can be shared if that memory is kept.
                  bool copy = !info->keep_memory || relsym.n.n_n.n_zeroes != 0 || relsym.n.n_n.n_offset == 0;
                  xcoff_link_hash_entry *h = xlookup(info, relname, true, copy, false);
                  if (h == nullptr) return false;
                  // References to this entry's index now lead to the global symbol, and marking
                  // that symbol keeps the TOC csect recorded in it.
                  xd->sym_hashes[i] = h;
                  if (h->toc_section != nullptr) {
                    // A TOC entry for this symbol exists already.
                    ri->csects[relindx] = kodo_und_section_ptr;
                    // The relocation has just been given the undefined section as its csect, so
                    // that the last loop neither reports it as unclaimed nor follows its symbol.
                    dropped = true;
                  } else
                    set_toc = h;
                }
              }
            }
          }
        }
        if (dropped) break;

        csect = bd->create_csect_from_smclas(abfd, &aux, name);
        if (csect == nullptr) return false;
        kodo_section *enclosing = coff_section_from_kodo_index(abfd, sym.n_scnum);
        // The length is compared with the section's size first, so the subtraction cannot wrap. In
        // a section at 0x100 of size 0x40, a csect of length 0x10 may start at 0x130 at the
        // latest.
        if (!kodo_is_abs_section(enclosing) &&
            (sym.n_value < enclosing->vma || (uint64_t)aux.x_csect.x_scnlen > enclosing->size ||
             sym.n_value - enclosing->vma > enclosing->size - (uint64_t)aux.x_csect.x_scnlen)) {
          kodo_error_handler(_("%B: csect `%s' not in enclosing section"), abfd, name);
          return bad();
        }
        // The address from the file is kept, because relocations and labels of this csect are
        // given in the same addresses.
        csect->vma = sym.n_value;
        csect->filepos = enclosing->filepos + (kodo_file_ptr)(sym.n_value - enclosing->vma);
        csect->size = (kodo_size_type)aux.x_csect.x_scnlen;
        csect->flags |= SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | csect_kind_flags(enclosing);
        csect->alignment_power = SMTYP_ALIGN(aux.x_csect.x_smtyp);
        xcoff_csect_data *csd = new_csect_data(abfd, csect, i);
        if (csd == nullptr) return false;
        csd->enclosing = enclosing;
        csd->lineno_count = coff_lines_of(enclosing).lineno_count;
        if (reloc_info_struct *ri = st.of(enclosing); ri != nullptr && ri->relocs != nullptr) {
          uint64_t relindx = xcoff_find_reloc(ri->relocs, enclosing->reloc_count, csect->vma);
          // Relocations are sorted by address, so those of a csect form one run;
          // xcoff_read_internal_relocs works out its start from this position.
          csect->rel_filepos = enclosing->rel_filepos + (kodo_file_ptr)(relindx * bd->relsz);
          // A relocation already claimed ends the run, so none gets two csects.
          while (relindx < enclosing->reloc_count && ri->csects[relindx] == nullptr &&
                 ri->relocs[relindx].r_vaddr < csect->vma + csect->size) {
            ri->csects[relindx] = csect;
            csect->flags |= SEC_RELOC;
            csect->reloc_count++;
            relindx++;
          }
        }
        csect_index = i;
        if (first_csect == nullptr) first_csect = csect;
        if (extern_class(sclass)) {
          section = csect;
          value = 0;
        }
        if (set_toc != nullptr) set_toc->toc_section = csect;
        break;
      }

      case XTY_LD: {
        // For a label x_scnlen holds the symbol index of its csect, not a length. The csect must
        // come earlier, since its slot is filled when its own symbol is handled.
        int64_t idx = aux.x_csect.x_scnlen;
        kodo_section *lsec = (idx >= 0 && (uint64_t)idx < i) ? xd->csects[idx] : nullptr;
        if (lsec == nullptr || !(lsec->flags & SEC_HAS_CONTENTS)) {
          kodo_error_handler(_("%B: misplaced XTY_LD `%s'"), abfd, name);
          return bad();
        }
        section = lsec;
        csect = lsec;
        // A label at 0x230 in a csect at 0x200 gets the value 0x30.
        value = sym.n_value - csect->vma;
        break;
      }

      case XTY_CM: {
        csect = kodo_make_section_anyway_with_flags(abfd, aux.x_csect.x_smclas == XMC_TD ? ".td" : ".bss", SEC_ALLOC);
        if (csect == nullptr) return false;
        csect->vma = sym.n_value;
        csect->size = (kodo_size_type)aux.x_csect.x_scnlen;
        csect->alignment_power = SMTYP_ALIGN(aux.x_csect.x_smtyp);
        if (new_csect_data(abfd, csect, i) == nullptr) return false;
        csect_index = i;
        if (first_csect == nullptr) first_csect = csect;
        if (extern_class(sclass)) {
          // For an external common the length goes into the symbol's value and the section stays
          // empty, because several inputs may offer the same common; xcoff_post_gc_symbol sets the
          // size. A hidden one keeps its own length.
          csect->flags |= SEC_IS_COMMON;
          csect->size = 0;
          section = csect;
          value = (kodo_vma)aux.x_csect.x_scnlen;
        }
        break;
      }
    }

    // Csects that define the special symbols.
    if (same && (smtyp == XTY_SD || smtyp == XTY_CM) && aux.x_csect.x_smclas != XMC_TC &&
        aux.x_csect.x_smclas != XMC_TD) {
      // The order is that of special_sections, which kodo_xcoff_size_dynamic_sections hands to its
      // caller by position.
      static const char *const special[6] = {"_text", "_etext", "_data", "_edata", "_end", "end"};
      for (int k = 0; k < 6; k++)
        if (strcmp(name, special[k]) == 0) htab->special_sections[k] = csect;
    }

    if (extern_class(sclass)) {
      KODO_ASSERT(section != nullptr);
      bool copy = !info->keep_memory || sym.n.n_n.n_zeroes != 0 || sym.n.n_n.n_offset == 0;
      // In a static link, glue from an input is entered as a reference, so that the real function
      // has to be found.
      if (info->static_link && (smtyp == XTY_SD || smtyp == XTY_LD) && aux.x_csect.x_smclas == XMC_GL) {
        section = kodo_und_section_ptr;
        value = 0;
      }
      kodo_link_hash_entry *hh = nullptr;
      if (same) {
        if (!kodo_is_und_section(section))
          hh = kodo_link_hash_lookup(info->hash, name, true, copy, false);
        else
          hh = kodo_wrapped_link_hash_lookup(abfd, info, name, true, true, false);
        if (hh == nullptr) return false;
        xcoff_link_hash_entry *h = xentry(hh);
        // A second definition is settled here before the generic rules see it. Changing SECTION to
        // the undefined one turns the new definition into a reference, so the earlier one stays.
        if ((h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak) &&
            !kodo_is_und_section(section) && !kodo_is_com_section(section)) {
          if (!(h->flags & XLINK_DEFINED) && (h->flags & XLINK_DEFINED_DYNAMIC)) {
            // The old definition came from a shared object: this one wins.
            h->root.type = kodo_link_hash_undefined;
            h->root.u.undef.file = h->root.u.def.section->owner;
          } else if (abfd->containing_archive != nullptr) {
            // An archive member may have been pulled in for another symbol, so its duplicate
            // definition gives way without a report.
            section = kodo_und_section_ptr;
            value = 0;
          } else if (sclass == C_AIX_WEAKEXT || h->root.type == kodo_link_hash_defweak) {
            // The generic rules decide.
          } else if (h->root.u.undef.next != nullptr || info->hash->undefs_tail == &h->root) {
            // Referenced: the multiple definition is reported.
          } else if (h->storage_class == aux.x_csect.x_smclas) {
            // Both have the same storage class and nothing has referred to the symbol yet, so the
            // report is put off; the flag makes a later reference bring it up.
            section = kodo_und_section_ptr;
            value = 0;
            h->flags |= XLINK_MULTIPLY_DEFINED;
          }
        } else if ((h->flags & XLINK_MULTIPLY_DEFINED) && h->root.type == kodo_link_hash_defined &&
                   (kodo_is_und_section(section) || kodo_is_com_section(section))) {
          if (!info->callbacks->multiple_definition(info, h->root.root.string, nullptr, nullptr, 0,
                                                    h->root.u.def.section->owner, h->root.u.def.section,
                                                    h->root.u.def.value))
            return false;
          // Cleared so that further references do not repeat the report.
          h->flags &= ~XLINK_MULTIPLY_DEFINED;
        }
      }
      // Reports made while the symbol is entered see the real sections only.
      kodo_section *after = last_real ? last_real->next : nullptr;
      if (last_real) last_real->next = nullptr;
      unsigned flags = sclass == C_EXT ? SYM_GLOBAL : SYM_WEAK;
      bool ok = bd->link_add_one_symbol(info, abfd, name, flags, section, value, nullptr, copy, true, &hh);
      // Restored before the result is tested, or an error return would leave the csects cut off
      // from the section list.
      if (last_real) last_real->next = after;
      if (!ok) return false;
      xd->sym_hashes[i] = xentry(hh);
      if (smtyp == XTY_CM) {
        // If another definition or a common in another section won, this csect must take no space.
        if (hh->type != kodo_link_hash_common || hh->u.c.info->section != csect)
          csect->size = 0;
        else
          hh->u.c.info->alignment_power = csect->alignment_power;
      }
      if (same) {
        xcoff_link_hash_entry *h = xentry(hh);
        uint64_t flag =
            (smtyp == XTY_ER || smtyp == XTY_CM || kodo_is_und_section(section)) ? XLINK_REFERENCED : XLINK_DEFINED;
        h->flags |= flag;
        // The first class seen replaces XMC_UA, and after that a definition's class overrides that
        // of references.
        if (h->storage_class == XMC_UA || flag == XLINK_DEFINED) h->storage_class = aux.x_csect.x_smclas;
      }
    }

    if (smtyp == XTY_ER)
      xd->csects[i] = section;
    else {
      xd->csects[i] = csect;
      if (csect != nullptr && xcoff_section_data(csect) != nullptr) xcoff_section_data(csect)->last_symbol_index = i;
    }
    i += step;
  }
  (void)csect_index;

  // The real sections hand their data to the csects.
  for (kodo_section *o = abfd->sections; o; o = o->next) {
    reloc_info_struct *ri = st.of(o);
    // The csects carry the contents now, so a size here would bring them in twice. ".debug" keeps
    // its size, which xcoff_keep_input_symbols needs to read its names.
    if (strcmp(o->name, ".debug") != 0) o->size = 0;
    coff_section_data_of(o)->lineno_count = 0;
    if ((o->flags & SEC_RELOC) && ri != nullptr && ri->relocs != nullptr) {
      for (unsigned k = 0; k < o->reloc_count; k++) {
        xcoff_reloc_entry *rel = ri->relocs + k;
        // A relocation outside the csects would be lost, since the section gives up its own below.
        if (ri->csects[k] == nullptr) {
          kodo_error_handler(_("%B: reloc %s:%d not in csect"), abfd, o->name, (int)k);
          return bad();
        }
        if (same && ri->csects[k] != kodo_und_section_ptr && rel->r_symndx >= 0 && (uint64_t)rel->r_symndx < count &&
            xd->sym_hashes[rel->r_symndx] != nullptr) {
          xcoff_link_hash_entry *h = xd->sym_hashes[rel->r_symndx];
          // A relocation against ".foo" without a known descriptor makes an entry for "foo" if
          // there is none and links the two both ways, so that xcoff_mark_symbol can make glue
          // that goes through it.
          if (h->root.root.string[0] == '.' && h->descriptor == nullptr) {
            xcoff_link_hash_entry *hds = xlookup(info, h->root.root.string + 1, true, false, true);
            if (hds == nullptr) return false;
            if (hds->root.type == kodo_link_hash_new) {
              kodo_link_hash_entry *bh = &hds->root;
              if (!_kodo_generic_link_add_one_symbol(info, abfd, hds->root.root.string, 0, kodo_und_section_ptr, 0,
                                                     nullptr, false, true, &bh))
                return false;
              hds = xentry(bh);
            }
            hds->flags |= XLINK_DESCRIPTOR;
            KODO_ASSERT((h->flags & XLINK_DESCRIPTOR) == 0);
            hds->descriptor = h;
            h->descriptor = hds;
          }
          if (h->root.root.string[0] == '.') h->flags |= XLINK_CALLED;
        }
      }
      free(ri->csects);
      // The destructor of add_state frees this pointer too, so it must be null after this.
      ri->csects = nullptr;
      o->flags &= ~SEC_RELOC;
      o->reloc_count = 0;
      coff_section_data *sd = coff_section_data_of(o);
      // With the count cleared, xcoff_read_internal_relocs does not fill this cache again; once it
      // is dropped, relocations are read for one csect at a time, from its own rel_filepos.
      if (!info->keep_memory && sd != nullptr && sd->relocs != nullptr && !sd->keep_relocs) sd->relocs = nullptr;
    }
    if (ri != nullptr) {
      free(ri->linenos);
      ri->linenos = nullptr;
    }
    if (o == last_real) break;
  }
  return true;
}

// ------------------------------------------------------------------
// Archives.

static bool xcoff_link_check_dynamic_ar_symbols(kodo_file *abfd, kodo_link_info *info, bool *needed) {
  *needed = false;
  // A shared member is needed when it exports a symbol that the link has strongly undefined and
  // that no shared object defines yet. Without a loader section there are no exports to look at,
  // which is no error.
  kodo_section *lsec = kodo_get_section_by_name(abfd, ".loader");
  if (lsec == nullptr) return true;
  xcoff_loader_exports exports;
  if (!exports.start(abfd, lsec)) return false;
  xcoff_loader_symbol ldsym;
  const char *name;
  char buf[SYMNMLEN + 1];
  while (exports.next(&ldsym, &name, buf)) {
    xcoff_link_hash_entry *h = xlookup(info, name, false, false, true);
    if (h != nullptr && h->root.type == kodo_link_hash_undefined && !(h->flags & XLINK_DEFINED_DYNAMIC)) {
      if (!info->callbacks->add_archive_element(info, abfd, name)) return false;
      *needed = true;
      return true;
    }
  }
  if (exports.failed) return false;
  drop_loader(lsec);
  return true;
}

static bool xcoff_link_check_ar_symbols(kodo_file *abfd, kodo_link_info *info, bool *needed) {
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  xcoff_file_data *xd = xcoff_data(abfd);
  bool same = xcoff_link_table_p(info, abfd);
  *needed = false;
  // Stops at the first symbol that makes the member needed; a weak undefined entry in the table
  // does not.
  for (uint64_t i = 0; i < xd->raw_syment_count;) {
    coff_syment sym;
    bd->swap_sym_in(abfd, xcoff_raw_entry(abfd, i), &sym);
    if (extern_class(sym.n_sclass) && sym.n_scnum != N_UNDEF) {
      char buf[SYMNMLEN + 1];
      const char *name = raw_name(abfd, &sym, buf);
      if (name == nullptr) return false;
      kodo_link_hash_entry *h = kodo_link_hash_lookup(info->hash, name, false, false, true);
      // A common entry does not pull a member in, nor does a symbol that a
      // shared object defines.
      if (h != nullptr && h->type == kodo_link_hash_undefined &&
          (!same || !(xentry(h)->flags & XLINK_DEFINED_DYNAMIC))) {
        if (!info->callbacks->add_archive_element(info, abfd, name)) return false;
        *needed = true;
        return true;
      }
    }
    i += (uint64_t)sym.n_numaux + 1;
  }
  return true;
}

// A member of another format (an ELF object in a big archive): it is
// needed when it defines a symbol the link has undefined, as the armap of
// its own format's archives would say, and then added by its own format's
// reader.
static bool is_foreign_member(const kodo_file *abfd) {
  return abfd->target->link_add_symbols != _kodo_xcoff_kodo_link_add_symbols;
}

static bool check_foreign_archive_element(kodo_file *abfd, kodo_link_info *info, bool *needed) {
  *needed = false;
  // Once added, it is not looked at again (a later pass over a group).
  if (abfd->archive_pass == -1) return true;
  if (!kodo_generic_link_read_symbols(abfd)) return false;
  for (kodo_size_type i = 0; i < abfd->symbol_count; i++) {
    const kodo_symbol *p = abfd->output_symbols[i];
    if ((p->flags & (SYM_GLOBAL | SYM_WEAK | SYM_INDIRECT)) == 0 || kodo_is_und_section(p->section) ||
        kodo_is_com_section(p->section))
      continue;
    kodo_link_hash_entry *h = kodo_link_hash_lookup(info->hash, p->name, false, false, true);
    if (h == nullptr || h->type != kodo_link_hash_undefined) continue;
    if (!info->callbacks->add_archive_element(info, abfd, p->name)) return false;
    *needed = true;
    // Unlike the XCOFF checks, this one adds the member itself, because its caller returns
    // straight after it.
    return abfd->target->link_add_symbols(abfd, info);
  }
  return true;
}

static bool xcoff_link_check_archive_element(kodo_file *abfd, kodo_link_info *info, bool *needed) {
  if (is_foreign_member(abfd)) return check_foreign_archive_element(abfd, info, needed);
  xcoff_file_data *xd = xcoff_data(abfd);
  // Symbols that were loaded before this call are left in place; those read just for the check are
  // freed, unless the member was added and memory is kept.
  bool keep_syms_p = xd->external_syms != nullptr;
  if (!_kodo_coff_get_external_symbols(abfd)) return false;
  *needed = false;
  bool ok;
  if ((abfd->flags & DYNAMIC) && !info->static_link && xcoff_link_table_p(info, abfd))
    ok = xcoff_link_check_dynamic_ar_symbols(abfd, info, needed);
  else
    ok = xcoff_link_check_ar_symbols(abfd, info, needed);
  if (!ok) return false;
  if (*needed) {
    if (!xcoff_link_add_symbols(abfd, info)) return false;
    if (info->keep_memory) keep_syms_p = true;
  }
  if (!keep_syms_p) _kodo_coff_free_symbols(abfd);
  return true;
}

bool _kodo_xcoff_kodo_link_add_symbols(kodo_file *abfd, kodo_link_info *info) {
  switch (abfd->format) {
    case kodo_object:
      if (!_kodo_coff_get_external_symbols(abfd) || !xcoff_link_add_symbols(abfd, info)) return false;
      if (!info->keep_memory) _kodo_coff_free_symbols(abfd);
      return true;

    case kodo_archive: {
      // The index pass runs first; the walk over the members then picks up what the index does not
      // cover. The walk is made once, so a symbol first left undefined by a later member does not
      // bring an earlier one back.
      if (abfd->has_armap && !_kodo_generic_link_add_archive_symbols(abfd, info, xcoff_link_check_archive_element))
        return false;
      for (kodo_file *member = kodo_openr_next_archived_file(abfd, nullptr); member != nullptr;
           member = kodo_openr_next_archived_file(abfd, member)) {
        // Without an index every member is looked at; with one, the
        // shared objects of the output's format (which the index leaves
        // out) are.  A member of another format, read by its own format's
        // reader, may go into an output of any format.
        if (kodo_check_format(member, kodo_object) &&
            (is_foreign_member(member)
                 ? !abfd->has_armap
                 : info->output_file->target == member->target && ((member->flags & DYNAMIC) || !abfd->has_armap))) {
          bool needed;
          if (!xcoff_link_check_archive_element(member, info, &needed)) return false;
          // Marks the member as added, which check_foreign_archive_element tests on a later pass.
          if (needed) member->archive_pass = -1;
        }
      }
      return true;
    }

    default: kodo_set_error(kodo_error_wrong_format); return false;
  }
}
