// Preparing an XCOFF link between symbol adding and the final link:
// imports and exports, garbage collection of csects, global-linkage glue,
// function descriptors and TOC entries for undefined functions, the loader
// symbols and the layout of the loader section, and the choice of the
// input symbols the output keeps.

#include "kodo/coff/xcoff.h"
#include "kodo/cursor.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace xcoff;

namespace {

bool xcoff_output(kodo_file *output) { return output->target->family == kodo_family_xcoff; }

// The bytes of a TOC entry of the output, 0 when it is neither 32-bit nor
// 64-bit XCOFF.
unsigned toc_entry_size(kodo_file *output) {
  unsigned magic = xcoff_backend(output)->magic;
  if (magic == U802TOCMAGIC) return 4;
  if (magic == U803XTOCMAGIC || magic == U64_TOCMAGIC) return 8;
  return 0;
}

// Sections waiting to have their symbols and relocations marked: marking
// is a walk over a work list, so deep chains of references do not recurse.
struct mark_work {
  std::vector<kodo_section *> pending;
  // True while the loop of drain_marks runs; an xcoff_mark call made from inside that loop then
  // just queues its section and returns.
  bool draining = false;
};
// Shared by the marking functions for the whole process; drain_marks leaves it empty, after a
// failure too.
mark_work marks;

bool mark_section_contents(kodo_link_info *info, kodo_section *sec);

bool drain_marks(kodo_link_info *info) {
  marks.draining = true;
  bool ok = true;
  while (ok && !marks.pending.empty()) {
    kodo_section *sec = marks.pending.back();
    marks.pending.pop_back();
    ok = mark_section_contents(info, sec);
  }
  marks.pending.clear();
  marks.draining = false;
  return ok;
}

}  // namespace

// ------------------------------------------------------------------
// Shared with the final link.

kodo_section *xcoff_symbol_section(xcoff_link_hash_entry *h) {
  switch (h->root.type) {
    case kodo_link_hash_defined:
    case kodo_link_hash_defweak: return h->root.u.def.section;
    case kodo_link_hash_common: return h->root.u.c.info->section;
    default: return nullptr;
  }
}

// Tells whether a relocation has to be repeated in the loader section, to be applied at run time.
// mark_section_contents counts by this answer and the loader section is sized from the count, so a
// change here changes the layout too.
bool xcoff_need_ldrel_p(kodo_link_info *info, const xcoff_reloc_entry *rel, xcoff_link_hash_entry *h) {
  if (xcoff_hash_table(info)->loader_section == nullptr) return false;
  switch (rel->r_type) {
    // These are offsets from the TOC anchor, which do not change when the module is loaded at
    // another address.
    case R_TOC:
    case R_GL:
    case R_TCL:
    case R_TRL:
    case R_TRLA: return false;
    // These hold an address, which moves with the module, so a local symbol (H null) needs the
    // loader's help as well as a global one.
    case R_POS:
    case R_NEG:
    case R_RL:
    case R_RLA:
      // An absolute symbol is resolved here.
      return !(h != nullptr && defined_p(h) && kodo_is_abs_section(h->root.u.def.section));
    // Other types need the loader only when the symbol is neither defined nor common here.
    // XLINK_CALLED excludes a called function, for which xcoff_mark_symbol can make glue in the
    // output.
    default:
      return h != nullptr && !defined_p(h) && h->root.type != kodo_link_hash_common && !(h->flags & XLINK_CALLED);
  }
}

// Tells whether the symbol of this input may stand for H in the output. With two inputs defining
// H, the one whose csect is the section in the table passes and the other does not.
bool xcoff_final_definition_p(kodo_file *input, xcoff_link_hash_entry *h, kodo_section *csect) {
  while (h->root.type == kodo_link_hash_indirect || h->root.type == kodo_link_hash_warning)
    h = xentry(h->root.u.i.link);
  switch (h->root.type) {
    case kodo_link_hash_defined:
    case kodo_link_hash_defweak:
      // Absolute symbols are written with the global symbols.
      return csect != nullptr && !kodo_is_abs_section(csect) && h->root.u.def.section == csect;
    case kodo_link_hash_common: return h->root.u.c.info->section->owner == input;
    // Any input's reference will do here; xcoff_keep_input_symbols sets XLINK_ALLOCATED on the
    // first one it keeps, which drops the later ones.
    case kodo_link_hash_undefined:
    case kodo_link_hash_undefweak: return true;
    default: return false;
  }
}

// ------------------------------------------------------------------
// Garbage collection.

static bool xcoff_set_import_path(kodo_link_info *info, xcoff_link_hash_entry *h, const char *imppath,
                                  const char *impfile, const char *impmember) {
  // loader_index has two uses in turn: the import file's number from here on, then the symbol's
  // own loader index once xcoff_build_ldsym has copied the number to l_ifile.
  KODO_ASSERT(h->loader_symbol == nullptr);
  KODO_ASSERT((h->flags & XLINK_LOADER_SYMBOL) == 0);
  if (imppath == nullptr) {
    h->loader_index = -1;
    return true;
  }
  xcoff_link_hash_table *htab = xcoff_hash_table(info);
  // Numbering starts at 1 because xcoff_build_loader_section writes the library path as entry 0.
  // With two files listed, a match on the second gives 2 and a new file is appended as 3.
  int64_t c = 1;
  xcoff_import_file **pp;
  for (pp = &htab->import_files; *pp != nullptr; pp = &(*pp)->next, c++)
    if (strcmp((*pp)->path, imppath) == 0 && strcmp((*pp)->file, impfile) == 0 && strcmp((*pp)->member, impmember) == 0)
      break;
  if (*pp == nullptr) {
    xcoff_import_file *n = (xcoff_import_file *)kodo_zalloc(info->output_file, sizeof(xcoff_import_file));
    if (n == nullptr) return false;
    n->path = imppath;
    n->file = impfile;
    n->member = impmember;
    *pp = n;
  }
  h->loader_index = c;
  return true;
}

// Pairs an undefined descriptor with its defined code symbol.
static bool xcoff_find_function(kodo_link_info *info, xcoff_link_hash_entry *h) {
  // For an undefined "foo" this looks up ".foo" and, when that is defined as a code csect
  // (XMC_PR), links the two both ways. Finding nothing is no failure; the caller tests the flag.
  if ((h->flags & XLINK_DESCRIPTOR) || h->root.root.string[0] == '.') return true;
  std::string fnname = std::string(".") + h->root.root.string;
  xcoff_link_hash_entry *hfn = xentry(kodo_link_hash_lookup(info->hash, fnname.c_str(), false, false, true));
  if (hfn != nullptr && hfn->storage_class == XMC_PR && defined_p(hfn)) {
    h->flags |= XLINK_DESCRIPTOR;
    h->descriptor = hfn;
    hfn->descriptor = h;
  }
  return true;
}

// Keeps SEC and what it refers to. The outermost call drains the work list; for a nested call,
// true may just mean that SEC is queued, and a later failure comes back through the outermost
// call.
bool xcoff_mark(kodo_link_info *info, kodo_section *sec) {
  if (kodo_is_abs_section(sec) || (sec->flags & SEC_XCOFF_MARK)) return true;
  sec->flags |= SEC_XCOFF_MARK;
  marks.pending.push_back(sec);
  if (marks.draining) return true;
  return drain_marks(info);
}

// Defines H at the end of the linker-made section SEC, which grows by SIZE.
static void define_in_linker_section(xcoff_link_hash_entry *h, kodo_section *sec, unsigned smclas,
                                     kodo_size_type size) {
  // The symbol gets the section's old size as its offset: with a size of 24 and a SIZE of 12 it
  // lands at 24 and the section grows to 36. The size must therefore be raised last.
  h->root.type = kodo_link_hash_defined;
  h->root.u.def.section = sec;
  h->root.u.def.value = sec->size;
  h->storage_class = smclas;
  h->flags |= XLINK_DEFINED;
  sec->size += size;
}

// Keeps H and the sections it needs. In a final link, a symbol that nothing defines is first
// settled: by a linker-made descriptor, the undefined mark of a static link, glue for a called
// function, or an import.
bool xcoff_mark_symbol(kodo_link_info *info, xcoff_link_hash_entry *h) {
  if (h->flags & XLINK_MARK) return true;
  // H and its descriptor point to each other and are marked through one another, so the flag must
  // be set before any recursion.
  h->flags |= XLINK_MARK;
  xcoff_link_hash_table *htab = xcoff_hash_table(info);
  kodo_file *output = info->output_file;
  if (!info->relocatable && !(h->flags & XLINK_IMPORT) && !(h->flags & XLINK_DEFINED) && undefined_p(h)) {
    if (!xcoff_find_function(info, h)) return false;
    if ((h->flags & XLINK_DESCRIPTOR) && h->descriptor != nullptr && defined_p(h->descriptor)) {
      // A descriptor for a defined function: the linker makes it.
      xcoff_link_hash_entry *hds = h->descriptor;
      kodo_section *sec = htab->descriptor_section;
      define_in_linker_section(h, sec, XMC_DS, xcoff_backend(output)->function_descriptor_size);
      // The descriptor holds the function's code address and its TOC address, both of which depend
      // on where the module is loaded.
      htab->loader_reloc_count += 2;
      sec->reloc_count += 2;
      // What the descriptor points to must stay as well. The descriptor section itself is marked
      // further down, now that H is defined in it.
      if (!xcoff_mark_symbol(info, hds) || !xcoff_mark(info, htab->toc_section)) return false;
    } else if (info->static_link)
      h->flags |= XLINK_WAS_UNDEFINED;
    else if ((h->flags & XLINK_CALLED) && h->descriptor != nullptr) {
      // Global-linkage glue calls the function through its descriptor.
      xcoff_link_hash_entry *hds = h->descriptor;
      KODO_ASSERT(undefined_p(hds) && !(hds->flags & XLINK_DEFINED));
      // The descriptor is settled first, since marking it may turn it into an import and set
      // XLINK_WAS_UNDEFINED, which the glue symbol then takes over.
      if (!xcoff_mark_symbol(info, hds)) return false;
      if (hds->flags & XLINK_WAS_UNDEFINED) h->flags |= XLINK_WAS_UNDEFINED;
      define_in_linker_section(h, htab->linkage_section, XMC_GL, xcoff_backend(output)->glink_size);
      // The glue loads the descriptor's address from the TOC. One entry per descriptor is enough,
      // so an existing one, from an input csect or earlier glue, is used again.
      if (hds->toc_section == nullptr) {
        unsigned byte_size = toc_entry_size(output);
        if (byte_size == 0) return false;
        hds->toc_section = htab->toc_section;
        // The new entry goes at the end: with 4-byte entries and a size of 8 its offset is 8 and
        // the section becomes 12 bytes long.
        hds->u.toc_offset = hds->toc_section->size;
        hds->toc_section->size += byte_size;
        if (!xcoff_mark(info, hds->toc_section)) return false;
        // The descriptor's address is known at load time, so the entry needs one loader
        // relocation. It is counted by hand because it appears in no input's relocations.
        htab->loader_reloc_count++;
        hds->toc_section->reloc_count++;
        hds->output_index = -2;
        hds->flags |= XLINK_SET_TOC | XLINK_LOADER_RELOC;
      }
    } else if (!(h->flags & XLINK_DEFINED_DYNAMIC)) {
      // Nothing defines it: it is imported.
      h->flags |= XLINK_WAS_UNDEFINED | XLINK_IMPORT;
      // ".." as the file name marks a symbol for the run-time linker to look up; without run-time
      // linking the import names no file.
      if (!(htab->runtime_linking ? xcoff_set_import_path(info, h, "", "..", "")
                                  : xcoff_set_import_path(info, h, nullptr, nullptr, nullptr)))
        return false;
    }
  }
  // This comes after the steps above, so that a symbol just defined in the glue or descriptor
  // section keeps that section too.
  if (defined_p(h)) {
    kodo_section *hsec = h->root.u.def.section;
    if (!kodo_is_abs_section(hsec) && !(hsec->flags & SEC_XCOFF_MARK) && !xcoff_mark(info, hsec)) return false;
  }
  // A TOC entry recorded for H is kept with it; that also covers entries merged into this one when
  // the inputs were added.
  if (h->toc_section != nullptr && !(h->toc_section->flags & SEC_XCOFF_MARK) && !xcoff_mark(info, h->toc_section))
    return false;
  return true;
}

namespace {

// Walks one queued section in two steps: the global symbols of its csect, then the targets of its
// relocations. Sections without an owner, of another format or without csect data count as done.
bool mark_section_contents(kodo_link_info *info, kodo_section *sec) {
  kodo_file *owner = sec->owner;
  if (owner == nullptr || owner->target != info->output_file->target || xcoff_section_data(sec) == nullptr) return true;
  xcoff_file_data *xd = xcoff_data(owner);
  xcoff_csect_data *csd = xcoff_section_data(sec);
  uint64_t count = xd->raw_syment_count;
  if (xd->sym_hashes == nullptr || xd->csects == nullptr) return true;
  // The last index is included. The csects test skips auxiliary entries, whose slots are null, and
  // symbols of other csects that fall within the range.
  for (uint64_t i = csd->first_symbol_index; i <= csd->last_symbol_index && i < count; i++)
    if (xd->csects[i] == sec && xd->sym_hashes[i] != nullptr && !(xd->sym_hashes[i]->flags & XLINK_MARK) &&
        !xcoff_mark_symbol(info, xd->sym_hashes[i]))
      return false;
  if ((sec->flags & SEC_RELOC) && sec->reloc_count > 0) {
    xcoff_reloc_entry *rel = xcoff_read_internal_relocs(owner, sec, true, nullptr, false, nullptr);
    if (rel == nullptr) return false;
    xcoff_reloc_entry *relend = rel + sec->reloc_count;
    for (; rel < relend; rel++) {
      if (rel->r_symndx < 0 || (uint64_t)rel->r_symndx >= count) continue;
      xcoff_link_hash_entry *h = xd->sym_hashes[rel->r_symndx];
      if (h != nullptr) {
        if (!(h->flags & XLINK_MARK) && !xcoff_mark_symbol(info, h)) return false;
      } else {
        kodo_section *rsec = xd->csects[rel->r_symndx];
        if (rsec != nullptr && !(rsec->flags & SEC_XCOFF_MARK) && !xcoff_mark(info, rsec)) return false;
      }
      // Counted here because a kept section is walked once; relocations of csects that are swept
      // thus take no room in the loader section.
      if (xcoff_need_ldrel_p(info, rel, h)) {
        xcoff_hash_table(info)->loader_reloc_count++;
        if (h != nullptr) h->flags |= XLINK_LOADER_RELOC;
      }
    }
    coff_section_data *sd = coff_section_data_of(sec);
    if (!info->keep_memory && sd != nullptr && sd->relocs != nullptr && !sd->keep_relocs) sd->relocs = nullptr;
  }
  return true;
}

// A name that is not in the table is no failure. An undefined symbol just receives the flags; for
// a defined one the section is marked, and the walk over it marks its symbols.
bool xcoff_mark_symbol_by_name(kodo_link_info *info, const char *name, uint64_t flags) {
  xcoff_link_hash_entry *h = xentry(kodo_link_hash_lookup(info->hash, name, false, false, true));
  if (h != nullptr) {
    h->flags |= flags;
    if (defined_p(h) && !xcoff_mark(info, h->root.u.def.section)) return false;
  }
  return true;
}

bool archive_holds_shared_object(kodo_link_info *info, kodo_file *archive) {
  xcoff_archive_info *ai = xcoff_get_archive_info(info, archive);
  if (ai == nullptr) return false;
  if (!ai->contains_shared_object_known) {
    for (kodo_file *m = kodo_openr_next_archived_file(archive, nullptr); m;
         m = kodo_openr_next_archived_file(archive, m))
      if (kodo_check_format(m, kodo_object) && (m->flags & DYNAMIC)) {
        ai->contains_shared_object = 1;
        break;
      }
    ai->contains_shared_object_known = 1;
  }
  return ai->contains_shared_object;
}

bool xcoff_auto_export_p(kodo_link_info *info, xcoff_link_hash_entry *h, unsigned flags) {
  if ((h->flags & XLINK_EXPORT) || !(h->flags & XLINK_DEFINED) || h->root.root.string[0] == '.') return false;
  kodo_file *owner = defined_p(h) ? h->root.u.def.section->owner : nullptr;
  if (owner != nullptr && owner->containing_archive != nullptr &&
      archive_holds_shared_object(info, owner->containing_archive))
    return false;
  // AUTO_EXPORT_ALL is tested before the underscore rule, so "_foo" can be exported under it but
  // not under AUTO_EXPORT_FULL.
  if (flags & AUTO_EXPORT_ALL) return true;
  if (!(flags & AUTO_EXPORT_FULL) || h->root.root.string[0] == '_') return false;
  return (h->flags & XLINK_MARK) || !defined_p(h) || owner == nullptr || owner->containing_archive == nullptr;
}

bool xcoff_mark_auto_exports(kodo_link_hash_entry *bh, void *data) {
  loader_build_state *ldinfo = (loader_build_state *)data;
  xcoff_link_hash_entry *h = xentry(bh);
  if (h->root.type == kodo_link_hash_warning) h = xentry(h->root.u.i.link);
  if (xcoff_auto_export_p(ldinfo->info, h, ldinfo->auto_export) && !xcoff_mark_symbol(ldinfo->info, h))
    ldinfo->failed = true;
  return true;
}

// The loader symbol of an entry, by the rules of the loader section.
bool xcoff_build_ldsym(loader_build_state *ldinfo, xcoff_link_hash_entry *h) {
  if ((h->flags & XLINK_EXPORT) && (h->flags & XLINK_WAS_UNDEFINED)) {
    kodo_error_handler(_("warning: attempt to export undefined symbol `%s'"), h->root.root.string);
    return true;
  }
  // A loader symbol is needed for the entry point, for an export and for a symbol that a loader
  // relocation uses while it is neither defined nor common here. A defined symbol with nothing but
  // a loader relocation gets none.
  if ((!(h->flags & XLINK_LOADER_RELOC) || defined_p(h) || h->root.type == kodo_link_hash_common) &&
      !(h->flags & XLINK_ENTRY) && !(h->flags & XLINK_EXPORT))
    return true;
  KODO_ASSERT(h->loader_symbol == nullptr);
  h->loader_symbol = (xcoff_loader_symbol *)kodo_zalloc(ldinfo->output, sizeof(xcoff_loader_symbol));
  if (h->loader_symbol == nullptr) {
    ldinfo->failed = true;
    return false;
  }
  if (h->flags & XLINK_IMPORT) {
    if (h->flags & XLINK_DESCRIPTOR) h->storage_class = XMC_DS;
    // Must come before loader_index is overwritten below, as that field still holds the import
    // file's number.
    h->loader_symbol->l_ifile = (uint64_t)h->loader_index;
  }
  // Loader relocations use the indexes 0, 1 and 2 for .text, .data and .bss, so symbols start at
  // 3; the fifth one, with a count of 4, gets 7.
  h->loader_index = (int64_t)ldinfo->symbol_count + 3;
  ldinfo->symbol_count++;
  if (!xcoff_backend(ldinfo->output)->put_ldsymbol_name(ldinfo->output, ldinfo, h->loader_symbol, h->root.root.string))
    return false;
  h->flags |= XLINK_LOADER_SYMBOL;
  return true;
}

}  // namespace

// Handles one hash entry after marking: restores the size of a common symbol, settles automatic
// export and makes the loader symbol. These depend on the final marks, so it must not run earlier.
bool xcoff_post_gc_symbol(xcoff_link_hash_entry *h, loader_build_state *ldinfo) {
  if (h->root.type == kodo_link_hash_warning) h = xentry(h->root.u.i.link);
  // kodo_xcoff_size_dynamic_sections has made the loader symbol of "__rtinit" by hand; a second
  // one would trip the assertion in xcoff_build_ldsym.
  if (h->flags & XLINK_RTINIT) return true;
  xcoff_link_hash_table *htab = xcoff_hash_table(ldinfo->info);
  // mark_section_contents does not walk sections of another format, so their symbols may still be
  // unmarked; they are kept here instead of being dropped by the next test.
  if (htab->garbage_collected && !(h->flags & XLINK_MARK) && defined_p(h) &&
      (h->root.u.def.section->owner == nullptr ||
       h->root.u.def.section->owner->target != ldinfo->info->output_file->target))
    h->flags |= XLINK_MARK;
  if (htab->garbage_collected && !(h->flags & XLINK_MARK)) return true;
  // An external common csect was given size 0 when its input was added, with its length in the
  // symbol. The length is put back after unmarked symbols have left above, so a swept common takes
  // no space.
  if (h->root.type == kodo_link_hash_common && h->root.u.c.info->section->size == 0) {
    KODO_ASSERT(kodo_is_com_section(h->root.u.c.info->section));
    h->root.u.c.info->section->size = h->root.u.c.size;
  }
  if (htab->loader_section != nullptr) {
    if (xcoff_auto_export_p(ldinfo->info, h, ldinfo->auto_export)) h->flags |= XLINK_EXPORT;
    if (!xcoff_build_ldsym(ldinfo, h)) return false;
  }
  return true;
}

static bool post_gc_traverse(kodo_link_hash_entry *bh, void *data) {
  loader_build_state *ldinfo = (loader_build_state *)data;
  if (!xcoff_post_gc_symbol(xentry(bh), ldinfo)) {
    ldinfo->failed = true;
    return false;
  }
  return true;
}

// ------------------------------------------------------------------
// The loader section's layout.

static bool xcoff_build_loader_section(loader_build_state *ldinfo, const char *libpath) {
  // Lays out, in order, the header, the symbols, the relocations, the import file strings and the
  // string table. The symbol and relocation areas are just reserved, as zeros. The counts must be
  // final before the call.
  kodo_file *output = ldinfo->output;
  kodo_link_info *info = ldinfo->info;
  xcoff_link_hash_table *htab = xcoff_hash_table(info);
  const kodo_xcoff_backend_data *bd = xcoff_backend(output);
  kodo_section *lsec = htab->loader_section;

  // The library path is followed by two empty names, so three terminating nulls are added:
  // "/usr/lib" takes 8 + 3 = 11 bytes.
  kodo_size_type impsize = strlen(libpath) + 3;
  uint64_t impcount = 1;
  for (xcoff_import_file *fl = htab->import_files; fl; fl = fl->next) {
    impsize += strlen(fl->path) + strlen(fl->file) + strlen(fl->member) + 3;
    impcount++;
  }
  xcoff_loader_header *h = &htab->loader_header;
  h->l_version = bd->ldhdr_version;
  h->l_nsyms = ldinfo->symbol_count;
  h->l_nreloc = htab->loader_reloc_count;
  h->l_istlen = impsize;
  h->l_nimpid = impcount;
  // With a 32-byte header, 24-byte symbols and 12-byte relocations, two symbols and three
  // relocations put the import strings at 32 + 48 + 36 = 116.
  h->l_impoff = bd->ldhdrsz + h->l_nsyms * bd->ldsymsz + h->l_nreloc * bd->ldrelsz;
  h->l_stlen = ldinfo->string_size;
  h->l_stoff = ldinfo->string_size ? h->l_impoff + impsize : 0;
  h->l_symoff = bd->ldhdrsz;
  h->l_rldoff = bd->ldhdrsz + h->l_nsyms * bd->ldsymsz;

  lsec->size = h->l_impoff + h->l_istlen + h->l_stlen;
  lsec->contents = (uint8_t *)kodo_zalloc(output, lsec->size);
  if (lsec->contents == nullptr) return false;
  bd->swap_ldhdr_out(output, h, lsec->contents);
  uint8_t *out = lsec->contents + h->l_impoff;
  auto put = [&](const char *s) {
    size_t n = strlen(s) + 1;
    memcpy(out, s, n);
    out += n;
  };
  put(libpath);
  put("");
  put("");
  for (xcoff_import_file *fl = htab->import_files; fl; fl = fl->next) {
    put(fl->path);
    put(fl->file);
    put(fl->member);
  }
  KODO_ASSERT(out == lsec->contents + h->l_impoff + h->l_istlen);
  if (ldinfo->string_size > 0) {
    memcpy(out, ldinfo->strings, ldinfo->string_size);
    free(ldinfo->strings);
    // The caller frees ldinfo->strings again on its way out, so the pointer must be null by then.
    ldinfo->strings = nullptr;
    ldinfo->string_capacity = 0;
  }
  return true;
}

// ------------------------------------------------------------------
// Which input symbols the output keeps.

bool xcoff_keep_input_symbols(kodo_file *output, kodo_link_info *info, kodo_file *sub, bool use_debug) {
  // Fills debug_indices, with one value for each raw entry: -2 for a symbol that is dropped, -1
  // for a kept one whose name is not in ".debug", otherwise the name's offset in the output's
  // debug strings. Auxiliary entries get 0.
  const kodo_xcoff_backend_data *bd = xcoff_backend(sub);
  xcoff_link_hash_table *htab = xcoff_hash_table(info);
  xcoff_file_data *xd = xcoff_data(sub);
  (void)output;
  if (!_kodo_coff_get_external_symbols(sub)) return false;
  uint64_t count = xd->raw_syment_count;
  xd->debug_indices = (int64_t *)kodo_zalloc2(sub, count ? count : 1, sizeof(int64_t));
  if (xd->debug_indices == nullptr) return false;

  // The names kept in the input's ".debug" section.
  std::vector<char> debug;
  kodo_section *subdeb = kodo_get_section_by_name(sub, ".debug");
  if (use_debug && info->strip != strip_all && info->strip != strip_debugger && info->discard != discard_all &&
      subdeb != nullptr && subdeb->size > 0) {
    kodo_ufile_ptr fsize = xcoff_file_size(sub);
    // The size is compared with the room left after filepos, because adding the two could
    // overflow. A file size of 0 skips the check.
    if (fsize != 0 && (subdeb->filepos < 0 || (kodo_ufile_ptr)subdeb->filepos > fsize ||
                       subdeb->size > fsize - (kodo_ufile_ptr)subdeb->filepos)) {
      kodo_set_error(kodo_error_file_truncated);
      return false;
    }
    // The extra zero byte ends a name that runs to the very end of the section.
    debug.resize(subdeb->size + 1, '\0');
    if (!kodo_get_section_contents(sub, subdeb, debug.data(), 0, subdeb->size)) return false;
  }
  bool have_debug = !debug.empty();

  for (uint64_t i = 0; i < count;) {
    coff_syment sym;
    coff_auxent aux;
    if (!xcoff_raw_symbol(sub, i, &sym, &aux)) return false;
    unsigned numaux = sym.n_numaux;
    if (csect_class(sym.n_sclass) && numaux == 0) {
      kodo_set_error(kodo_error_bad_value);
      return false;
    }
    unsigned smtyp = SMTYP_SMTYP(aux.x_csect.x_smtyp);
    kodo_section *csect = xd->csects ? xd->csects[i] : nullptr;
    xcoff_link_hash_entry *h = xd->sym_hashes ? xd->sym_hashes[i] : nullptr;
    bool in_debug = have_debug && sym.n.n_n.n_zeroes == 0 && bd->symname_in_debug(sub, &sym);
    // A name kept in ".debug" that cannot be carried over drops its symbol.
    bool lost_name =
        !have_debug && sym.n.n_n.n_zeroes == 0 && sym.n.n_n.n_offset != 0 && bd->symname_in_debug(sub, &sym);
    const char *debug_name = nullptr;
    if (in_debug) {
      debug_name = kodo_string_at(debug.data(), subdeb->size, sym.n.n_n.n_offset);
      if (debug_name == nullptr) {
        kodo_set_error(kodo_error_bad_value);
        return false;
      }
    }
    bool local_kind = !extern_class(sym.n_sclass) && !(sym.n_sclass == C_HIDEXT && smtyp == XTY_SD);
    auto name_of = [&](char *buf) -> const char * {
      if (debug_name) return debug_name;
      return _kodo_coff_internal_syment_name(sub, &sym, buf);
    };
    // The first test that matches decides. A missing or swept csect comes first, so such a symbol
    // is dropped whatever the strip options say; the name is looked up last, when one is really
    // needed.
    bool keep = true;
    if (csect == nullptr)
      keep = false;
    else if (htab->garbage_collected && !kodo_is_abs_section(csect) && !kodo_is_und_section(csect) &&
             !(csect->flags & SEC_XCOFF_MARK))
      keep = false;
    else if (sym.n_sclass == C_STAT)
      keep = false;
    else if (sym.n_sclass == C_HIDEXT && aux.x_csect.x_smclas == XMC_TC0)
      keep = false;
    else if (info->strip == strip_all)
      keep = false;
    else if (extern_class(sym.n_sclass) && h != nullptr &&
             ((h->flags & XLINK_ALLOCATED) || !xcoff_final_definition_p(sub, h, csect)))
      keep = false;
    else if (info->discard == discard_all && local_kind)
      keep = false;
    else if (info->strip == strip_debugger && sym.n_scnum == N_DEBUG)
      keep = false;
    else if (lost_name)
      keep = false;
    else if (info->strip == strip_some || (info->discard == discard_l && local_kind)) {
      char buf[SYMNMLEN + 1];
      const char *name = name_of(buf);
      if (name == nullptr) return false;
      if (info->strip == strip_some &&
          (info->keep_hash == nullptr || kodo_hash_lookup(info->keep_hash, name, false, false) == nullptr))
        keep = false;
      else if (info->discard == discard_l && local_kind && sub->target->is_local_label_name(sub, name))
        keep = false;
    }
    if (!keep)
      xd->debug_indices[i] = -2;
    else {
      if (in_debug) {
        kodo_size_type indx = _kodo_stringtab_add(htab->debug_strings, debug_name, true, true);
        if (indx == ~(kodo_size_type)0) return false;
        xd->debug_indices[i] = (int64_t)indx;
      } else
        xd->debug_indices[i] = -1;
      if (extern_class(sym.n_sclass) && h != nullptr) h->flags |= XLINK_ALLOCATED;
      if (xd->lineno_counts && xd->lineno_counts[i] && csect->output_section != nullptr)
        coff_section_data_of(csect->output_section)->lineno_count += xd->lineno_counts[i];
    }
    for (unsigned k = 1; k <= numaux; k++) xd->debug_indices[i + k] = 0;
    i += numaux + 1;
  }
  // The kept names now live in debug_strings, so the input's own copy must not reach the output.
  if (subdeb != nullptr) subdeb->size = 0;
  if (!info->keep_memory) _kodo_coff_free_symbols(sub);
  return true;
}

bool regular_xcoff_input(kodo_file *output, kodo_link_info *info, kodo_file *sub) {
  return sub->target == output->target && sub->format == kodo_object && xcoff_data(sub) != nullptr &&
         !((sub->flags & DYNAMIC) && !info->static_link);
}

// ------------------------------------------------------------------
// The sizing step.

bool kodo_xcoff_size_dynamic_sections(kodo_file *output, kodo_link_info *info, const char *libpath, const char *entry,
                                      unsigned long file_align, unsigned long maxstack, unsigned long maxdata, bool gc,
                                      int modtype, bool textro, unsigned auto_export, kodo_section **special_sections,
                                      bool rtld) {
  if (!xcoff_output(output)) {
    for (int i = 0; i < 6; i++) special_sections[i] = nullptr;
    return true;
  }
  xcoff_link_hash_table *htab = xcoff_hash_table(info);
  loader_build_state ldinfo;
  memset(&ldinfo, 0, sizeof ldinfo);
  ldinfo.output = output;
  ldinfo.info = info;
  ldinfo.auto_export = auto_export;
  xcoff_data(output)->maxstack = maxstack;
  xcoff_data(output)->maxdata = maxdata;
  xcoff_data(output)->modtype = (unsigned)modtype;
  htab->file_alignment = file_align;
  htab->text_read_only = textro;
  htab->runtime_linking = rtld;

  auto fail = [&]() {
    free(ldinfo.strings);
    return false;
  };

  // "__rtinit" must be the first loader symbol, so it is handled before anything else can raise
  // the count.
  if (htab->loader_section != nullptr && (info->init_function || info->fini_function || rtld)) {
    xcoff_link_hash_entry *hsym = xentry(kodo_link_hash_lookup(info->hash, "__rtinit", false, false, true));
    if (hsym == nullptr) {
      kodo_error_handler(_("error: undefined symbol __rtinit"));
      return fail();
    }
    if (!xcoff_mark_symbol(info, hsym)) return fail();
    hsym->flags |= XLINK_DEFINED | XLINK_RTINIT;
    xcoff_loader_symbol *ldsym = (xcoff_loader_symbol *)kodo_zalloc(output, sizeof(xcoff_loader_symbol));
    if (ldsym == nullptr) return fail();
    ldsym->l_value = 0;
    ldsym->l_scnum = 2;
    ldsym->l_smtype = XTY_SD;
    ldsym->l_smclas = XMC_RW;
    ldsym->l_ifile = 0;
    ldsym->l_parm = 0;
    hsym->loader_symbol = ldsym;
    KODO_ASSERT(ldinfo.symbol_count == 0);
    hsym->loader_index = 3;
    ldinfo.symbol_count = 1;
    if (!xcoff_backend(output)->put_ldsymbol_name(output, &ldinfo, ldsym, hsym->root.root.string)) return fail();
    hsym->flags |= XLINK_MARK | XLINK_DEFINED;
    // An undefined "__rtinit" gets the absolute section.
    if (!defined_p(hsym)) hsym->root.u.def.section = kodo_abs_section_ptr;
    // The type changes after the test above, which needs the old one to see whether the symbol
    // already had a section.
    hsym->root.type = kodo_link_hash_defined;
    hsym->root.u.def.value = 0;
  }

  // Without collection the sections are marked all the same, because marking also counts the
  // loader relocations and settles undefined symbols. The TOC section is left to the first entry
  // or descriptor that needs it.
  if (info->relocatable || !gc) {
    htab->garbage_collected = false;
    for (kodo_file *sub = info->input_files; sub; sub = sub->next_input)
      for (kodo_section *o = sub->sections; o; o = o->next)
        if (!(o->flags & SEC_XCOFF_MARK) && o != htab->toc_section && !xcoff_mark(info, o)) return fail();
  } else {
    if (entry != nullptr && !xcoff_mark_symbol_by_name(info, entry, XLINK_ENTRY)) return fail();
    if (info->init_function && !xcoff_mark_symbol_by_name(info, info->init_function, 0)) return fail();
    if (info->fini_function && !xcoff_mark_symbol_by_name(info, info->fini_function, 0)) return fail();
    if (auto_export) {
      kodo_link_hash_traverse(info->hash, xcoff_mark_auto_exports, &ldinfo);
      if (ldinfo.failed) return fail();
    }
    for (kodo_file *sub = info->input_files; sub; sub = sub->next_input)
      for (kodo_section *o = sub->sections; o; o = o->next)
        if (!(o->flags & SEC_XCOFF_MARK)) {
          if (sub->target != output->target || o == htab->debug_section || o == htab->loader_section ||
              o == htab->linkage_section || o == htab->descriptor_section || strcmp(o->name, ".debug") == 0)
            o->flags |= SEC_XCOFF_MARK;
          else {
            o->size = 0;
            o->reloc_count = 0;
          }
        }
    // From here on an unmarked symbol or section counts as dropped; xcoff_post_gc_symbol and
    // xcoff_keep_input_symbols rely on it.
    htab->garbage_collected = true;
  }

  for (int i = 0; i < 6; i++) {
    kodo_section *sec = htab->special_sections[i];
    if (sec != nullptr && htab->garbage_collected && !(sec->flags & SEC_XCOFF_MARK)) sec = nullptr;
    special_sections[i] = sec;
  }

  if (info->input_files == nullptr) {
    htab->sized = true;
    return true;
  }

  // The traversal must finish before the loader section is built, which needs the final number of
  // symbols and the string table.
  kodo_link_hash_traverse(info->hash, post_gc_traverse, &ldinfo);
  if (ldinfo.failed) return fail();

  if (htab->loader_section != nullptr && !xcoff_build_loader_section(&ldinfo, libpath)) return fail();

  kodo_section *made[3] = {htab->linkage_section, htab->toc_section, htab->descriptor_section};
  for (kodo_section *sec : made)
    if (sec != nullptr && sec->size > 0) {
      sec->contents = (uint8_t *)kodo_zalloc(output, sec->size);
      if (sec->contents == nullptr) return fail();
    }

  for (kodo_file *sub = info->input_files; sub; sub = sub->next_input)
    if (regular_xcoff_input(output, info, sub) && !xcoff_keep_input_symbols(output, info, sub, true)) return fail();

  // Set after the loop above, which both adds the names and clears the size of the ".debug"
  // section it finds in an input.
  if (info->strip != strip_all && htab->debug_section != nullptr)
    htab->debug_section->size = _kodo_stringtab_size(htab->debug_strings);
  free(ldinfo.strings);
  htab->sized = true;
  return true;
}

// ------------------------------------------------------------------
// The front end's operations.

bool kodo_xcoff_import_symbol(kodo_file *output, kodo_link_info *info, kodo_link_hash_entry *harg, kodo_vma val,
                              const char *imppath, const char *impfile, const char *impmember, unsigned syscall_flag) {
  if (!xcoff_output(output)) return true;
  xcoff_link_hash_entry *h = xentry(harg);
  // An import of ".foo" without an address is turned into one of the descriptor "foo", through
  // which the function is reached; val is -1 when no address is given.
  if (h->root.root.string[0] == '.' && undefined_p(h) && val == (kodo_vma)-1) {
    xcoff_link_hash_entry *hds = h->descriptor;
    if (hds == nullptr) {
      hds = xentry(kodo_link_hash_lookup(info->hash, h->root.root.string + 1, true, false, true));
      if (hds == nullptr) return false;
      if (hds->root.type == kodo_link_hash_new) {
        hds->root.type = kodo_link_hash_undefined;
        hds->root.u.undef.file = h->root.u.undef.file;
      }
      hds->flags |= XLINK_DESCRIPTOR;
      KODO_ASSERT((h->flags & XLINK_DESCRIPTOR) == 0);
      hds->descriptor = h;
      h->descriptor = hds;
    }
    if (undefined_p(hds)) h = hds;
  }
  h->flags |= XLINK_IMPORT | syscall_flag;
  if (val != (kodo_vma)-1) {
    // Importing the same absolute value twice is no conflict. Any other earlier definition is
    // reported, and if the callback lets the link go on, the new value replaces it.
    if (defined_p(h) && (!kodo_is_abs_section(h->root.u.def.section) || h->root.u.def.value != val) &&
        !info->callbacks->multiple_definition(info, h->root.root.string, h->root.u.def.section->owner,
                                              h->root.u.def.section, h->root.u.def.value, output, kodo_abs_section_ptr,
                                              val))
      return false;
    h->root.type = kodo_link_hash_defined;
    h->root.u.def.section = kodo_abs_section_ptr;
    h->root.u.def.value = val;
    h->storage_class = XMC_XO;
  }
  return xcoff_set_import_path(info, h, imppath, impfile, impmember);
}

bool kodo_xcoff_export_symbol(kodo_file *output, kodo_link_info *info, kodo_link_hash_entry *harg) {
  if (!xcoff_output(output)) return true;
  xcoff_link_hash_entry *h = xentry(harg);
  h->flags |= XLINK_EXPORT;
  // An export is a root of the collection, so it is marked even if nothing refers to it; a
  // descriptor takes its code symbol with it.
  if (!xcoff_mark_symbol(info, h)) return false;
  if ((h->flags & XLINK_DESCRIPTOR) && h->descriptor != nullptr && !xcoff_mark_symbol(info, h->descriptor))
    return false;
  return true;
}

bool kodo_xcoff_record_link_assignment(kodo_file *output, kodo_link_info *info, const char *name) {
  if (!xcoff_output(output)) return true;
  xcoff_link_hash_entry *h = xentry(kodo_link_hash_lookup(info->hash, name, true, true, false));
  if (h == nullptr) return false;
  // Keeps xcoff_mark_symbol from importing a symbol that an assignment will define.
  h->flags |= XLINK_DEFINED;
  return true;
}

bool kodo_xcoff_link_record_set(kodo_file *output, kodo_link_info *info, kodo_link_hash_entry *harg,
                                kodo_size_type size) {
  if (!xcoff_output(output)) return true;
  xcoff_link_hash_entry *h = xentry(harg);
  xcoff_symbol_size *n = (xcoff_symbol_size *)kodo_zalloc(output, sizeof(xcoff_symbol_size));
  if (n == nullptr) return false;
  xcoff_link_hash_table *htab = xcoff_hash_table(info);
  n->next = htab->symbol_sizes;
  n->entry = h;
  n->size = size;
  htab->symbol_sizes = n;
  h->flags |= XLINK_HAS_SIZE;
  return true;
}

bool kodo_xcoff_link_count_reloc(kodo_file *output, kodo_link_info *info, const char *name) {
  if (!xcoff_output(output)) return true;
  xcoff_link_hash_entry *h = xentry(kodo_wrapped_link_hash_lookup(output, info, name, false, false, false));
  if (h == nullptr) {
    kodo_error_handler(_("%s: no such symbol"), name);
    kodo_set_error(kodo_error_no_symbols);
    return false;
  }
  h->flags |= XLINK_REFERENCED;
  xcoff_link_hash_table *htab = xcoff_hash_table(info);
  if (htab->loader_section != nullptr) {
    h->flags |= XLINK_LOADER_RELOC;
    // The front end asks for this relocation and it is in no input, so marking would not count it.
    htab->loader_reloc_count++;
  }
  return xcoff_mark_symbol(info, h);
}

bool kodo_xcoff_set_archive_import_path(kodo_link_info *info, kodo_file *archive, const char *filename) {
  if (info->output_file == nullptr || !xcoff_output(info->output_file)) return true;
  xcoff_archive_info *ai = xcoff_get_archive_info(info, archive);
  if (ai == nullptr) return false;
  // This must run before a member of the archive is added: xcoff_link_add_dynamic_symbols derives
  // the path from the archive's own name when import_file is still null.
  return kodo_xcoff_split_import_path(archive, filename, &ai->import_path, &ai->import_file);
}

bool kodo_xcoff_link_generate_rtinit(kodo_file *abfd, const char *init, const char *fini, bool rtld) {
  // An empty in-memory file open for writing.
  if (!kodo_make_writable(abfd)) return false;
  abfd->format = kodo_object;
  abfd->next_input = nullptr;
  if (!xcoff_backend(abfd)->generate_rtinit(abfd, init, fini, rtld)) return false;
  // The generated object is turned back into an unrecognised file at position 0, ready to be
  // opened and read like any other input.
  abfd->format = kodo_unknown;
  abfd->direction = kodo_read_direction;
  abfd->where = 0;
  return true;
}
