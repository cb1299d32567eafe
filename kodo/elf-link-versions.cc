// Symbol versions in a link: versions from the version script and from
// versioned names are assigned to regular definitions, `.gnu.version_d'
// describes the output's versions and `.gnu.version_r' the versions it
// needs of the shared objects it was linked against.
#include <cstdlib>
#include <cstring>
#include <string>

#include "kodo/elf-link.h"

namespace {

// Gives each regular definition its version node, then lays out the version-definition and
// version-requirement sections byte by byte. State passes from step to step: marks on script
// patterns silence the undefined-version check, nodes added while names are assigned must reach
// the definition builder, and the definition count it stores in the output's data sets where
// requirement numbers start. So marking comes before checking, assignment before definitions, and
// definitions before requirements. A separate query tells whether another loaded shared object
// defines a symbol under one of its lowest version indexes.
const char *base_name(const char *path) {
  const char *b = strrchr(path, '/');
  return b ? b + 1 : path;
}

// Strong and weak definitions count; undefined, common and indirect entries do not.
bool defined_p(const elf_link_hash_entry *h) {
  return h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak;
}

}  // namespace

// Marks the literal global patterns that a versioned name already satisfies, so that
// elf_check_undefined_versions does not report them. For pattern foo in node V1 it looks up
// "foo@V1" first and "foo@@V1" only if that is not defined. The lookups create no entries, and the
// result is true whether or not anything matched.
bool elf_mark_script_symver(kodo_link_info *info, kodo_version_node *verdefs) {
  elf_link_hash_table *htab = elf_hash_table(info);
  for (kodo_version_node *t = verdefs; t; t = t->next)
    for (kodo_version_pattern *d = t->globals.list; d; d = d->next) {
      if (!d->literal || d->symver) continue;
      std::string name = std::string(d->pattern) + "@" + t->name;
      elf_link_hash_entry *h = elf_link_hash_lookup(htab, name.c_str(), false, false, false);
      if (!h || !defined_p(h)) {
        name = std::string(d->pattern) + "@@" + t->name;
        h = elf_link_hash_lookup(htab, name.c_str(), false, false, false);
      }
      // A definition that comes from a shared object does not satisfy the script, which speaks of
      // this output's own symbols.
      if (h && defined_p(h) && !h->def_dynamic) d->symver = 1;
    }
  return true;
}

// Relies on the symver marks of elf_mark_script_symver, so it has to run after it. Wildcard
// patterns are not reported, since only literal ones name a definite symbol.
bool elf_check_undefined_versions(kodo_link_info *info, kodo_version_node *verdefs) {
  if (info->allow_undefined_version) return true;
  bool all_defined = true;
  for (kodo_version_node *t = verdefs; t; t = t->next)
    for (kodo_version_pattern *d = t->globals.list; d; d = d->next)
      if (d->literal && !d->symver && !d->script) {
        kodo_error_handler(_("%s: undefined version: %s"), d->pattern, t->name);
        // The loop goes on after a miss, so one link reports every undefined pattern before it
        // fails.
        all_defined = false;
      }
  if (!all_defined) {
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  return true;
}

// Visitor for the link table; data is an elf_info_failed. A name with '@' takes the node it names,
// any other name is matched against the script's patterns. The verdefs list in data can grow
// during the walk, and its head is set here if it was null, so the caller must take the list back
// from data afterwards.
bool _kodo_elf_link_assign_sym_version(elf_link_hash_entry *h, void *data) {
  auto *sinfo = static_cast<elf_info_failed *>(data);
  kodo_link_info *info = sinfo->info;
  const elf_backend_data *bed = get_elf_backend_data(info->output_file);

  // A warning entry only wraps the real symbol; the flags and version belong on the entry it links
  // to.
  if (h->root.type == kodo_link_hash_warning) h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);

  if (!_kodo_elf_fix_symbol_flags(h, sinfo)) return false;
  // Symbols that no regular object defines get no version here; those needed from shared objects
  // are handled by _kodo_elf_link_find_version_dependencies.
  if (!h->def_regular) return true;

  const char *name = h->root.root.string;
  const char *p = strchr(name, '@');
  if (p && !h->verinfo.vertree) {
    // A single '@' makes a non-default version: "foo@V1" is hidden, "foo@@V1" is the default that
    // unversioned references bind to.
    bool hidden = p[1] != '@';
    ++p;
    if (*p == '@') ++p;
    // "foo@" or "foo@@" names no version, so no node is sought or made and only the hidden flag is
    // kept.
    if (*p == 0) {
      if (hidden) h->hidden = 1;
      return true;
    }

    kodo_version_node *t;
    for (t = sinfo->verdefs; t; t = t->next) {
      if (strcmp(t->name, p) != 0) continue;
      // The name without its version part.
      std::string alc(name, static_cast<size_t>(p - name) - 1);
      // For "foo@@V1" p is at offset 5, so the copy is the first 4 characters, "foo@", and the
      // extra '@' is dropped. For "foo@V1" the copy is already "foo".
      if (!alc.empty() && alc.back() == '@') alc.pop_back();
      h->verinfo.vertree = t;
      t->used = 1;
      kodo_version_pattern *d = nullptr;
      // Globals are tried first, so a symbol matched by both lists stays visible.
      if (t->globals.list) d = t->match(&t->globals, nullptr, alc.c_str());
      if (!d && t->locals.list) {
        d = t->match(&t->locals, nullptr, alc.c_str());
        // A match among the locals hides the symbol only if it had a dynamic index and the link
        // does not export all symbols.
        if (d && h->dynindx != -1 && !info->export_dynamic) bed->hide_symbol(info, h, true);
      }
      break;
    }

    if (!t) {
      // A shared library must declare its versions in the script, so an unknown one is an error;
      // for an executable a node is made on the spot.
      if (!info->executable) {
        kodo_error_handler(_("%B: version node not found for symbol %s"), info->output_file, name);
        kodo_set_error(kodo_error_bad_value);
        sinfo->failed = true;
        return false;
      }
      // Without a dynamic index the symbol has no entry in the version table, so a new node would
      // serve nothing.
      if (h->dynindx == -1) return true;
      auto *nt = static_cast<kodo_version_node *>(kodo_zalloc(info->output_file, sizeof(kodo_version_node)));
      if (!nt) {
        sinfo->failed = true;
        return false;
      }
      // Points into the symbol's own name, so the node is valid only as long as that string.
      nt->name = p;
      nt->name_indx = ~0u;
      nt->used = 1;
      unsigned version_index = 1;
      // A leading node with vernum 0 is not counted as a numbered version. With nodes 1 and 2
      // present the new one gets 3; with only a node 0 it gets 1.
      if (sinfo->verdefs && sinfo->verdefs->vernum == 0) version_index = 0;
      kodo_version_node **pp;
      // Leaves pp at the final null link, where the node is appended; later symbols of the same
      // version then find it in the search above.
      for (pp = &sinfo->verdefs; *pp; pp = &(*pp)->next) ++version_index;
      nt->vernum = version_index;
      *pp = nt;
      h->verinfo.vertree = nt;
    }
    if (hidden) h->hidden = 1;
  }

  // Reached with no node only by names without '@' and with no earlier assignment. The symbol is
  // hidden only when a node was found and the match asks for it.
  if (!h->verinfo.vertree && sinfo->verdefs) {
    bool hide = false;
    kodo_version_node *t = kodo_find_version_for_sym(sinfo->verdefs, name, &hide);
    h->verinfo.vertree = t;
    if (t && hide) bed->hide_symbol(info, h, true);
  }
  return true;
}

// Works in two passes over the same list: the first sizes the section, the second writes it, so
// both must count records alike. A definition record takes 20 bytes and each name record 8. For
// each version an absolute symbol of the same name is also defined and made dynamic.
bool elf_build_version_definitions(kodo_file *output_bfd, kodo_link_info *info, kodo_version_node *verdefs,
                                   const char *soname, uint64_t soname_indx) {
  elf_link_hash_table *htab = elf_hash_table(info);
  kodo_file *dynobj = htab->dynobj;
  kodo_section *s = kodo_get_section_by_name(dynobj, ".gnu.version_d");
  KODO_ASSERT(s);
  if (!s) return false;
  const elf_backend_data *bed = get_elf_backend_data(output_bfd);

  kodo_version_node *first = verdefs;
  // Node 0 has no version name to describe, so it gets no record.
  if (first && first->vernum == 0) first = first->next;
  if (!first && !info->default_symver) {
    s->flags |= SEC_EXCLUDE;
    return true;
  }

  unsigned cdefs = 1;
  // The base version: one definition record and its one name record.
  kodo_size_type size = 20 + 8;
  if (info->default_symver) {
    size += 20;
    cdefs++;
  }
  for (kodo_version_node *t = first; t; t = t->next) {
    size += 20 + 8;
    cdefs++;
    for (kodo_version_dep *n = t->deps; n; n = n->next) size += 8;
  }
  s->size = size;
  s->contents = static_cast<uint8_t *>(kodo_zalloc(output_bfd, size));
  if (!s->contents) return false;

  // The base version.
  elf_internal_verdef def{};
  elf_internal_verdaux defaux{};
  def.vd_version = 1;
  def.vd_flags = 1;
  def.vd_ndx = 1;
  def.vd_cnt = 1;
  if (info->default_symver) {
    // With default_symver two definition records precede one shared name record at offset 40: the
    // base reaches it with 40 from offset 0, the second with 20 from offset 20.
    def.vd_aux = 40;
    def.vd_next = 20;
  } else {
    def.vd_aux = 20;
    def.vd_next = 28;
  }
  const char *name;
  uint64_t indx;
  if (soname) {
    name = soname;
    indx = soname_indx;
    // The name record is one more user of the string, so it takes its own reference.
    _kodo_elf_strtab_addref(htab->dynstr, indx);
  } else {
    name = base_name(output_bfd->filename);
    indx = _kodo_elf_strtab_add(htab->dynstr, name, false);
    if (indx == ~uint64_t{0}) return false;
  }
  def.vd_hash = kodo_elf_hash(name);
  uint8_t *p = s->contents;
  _kodo_elf_swap_verdef_out(output_bfd, &def, p);
  p += 20;

  if (info->default_symver) {
    kodo_link_hash_entry *bh = nullptr;
    if (!_kodo_generic_link_add_one_symbol(info, dynobj, name, SYM_GLOBAL, &kodo_abs_section, 0, nullptr, false,
                                           elf_bed_flag(bed, ELF_BED_CTORS_BY_NAME), &bh))
      return false;
    auto *h = reinterpret_cast<elf_link_hash_entry *>(bh);
    h->non_elf = 0;
    h->def_regular = 1;
    h->type = STT_OBJECT;
    h->verinfo.vertree = nullptr;
    if (!kodo_elf_link_record_dynamic_symbol(info, h)) return false;
    // Only these fields change; the hash and the name count carry over from the base record
    // because both versions have the same name.
    def.vd_flags = 0;
    def.vd_ndx = 2;
    def.vd_aux = 20;
    def.vd_next = first ? 28 : 0;
    _kodo_elf_swap_verdef_out(output_bfd, &def, p);
    p += 20;
  }

  defaux.vda_name = indx;
  defaux.vda_next = 0;
  _kodo_elf_swap_verdaux_out(output_bfd, &defaux, p);
  p += 8;

  for (kodo_version_node *t = first; t; t = t->next) {
    kodo_link_hash_entry *bh = nullptr;
    if (!_kodo_generic_link_add_one_symbol(info, dynobj, t->name, SYM_GLOBAL, &kodo_abs_section, 0, nullptr, false,
                                           elf_bed_flag(bed, ELF_BED_CTORS_BY_NAME), &bh))
      return false;
    auto *h = reinterpret_cast<elf_link_hash_entry *>(bh);
    h->non_elf = 0;
    h->def_regular = 1;
    h->type = STT_OBJECT;
    h->verinfo.vertree = t;
    // Must come before the name record is filled, which uses the dynstr_index of this symbol.
    if (!kodo_elf_link_record_dynamic_symbol(info, h)) return false;

    unsigned cdeps = 0;
    for (kodo_version_dep *n = t->deps; n; n = n->next) ++cdeps;
    def.vd_version = 1;
    // Flag 2 is the weak flag of the ELF format: the node has no patterns and no symbol was
    // assigned to it by name.
    def.vd_flags = (!t->globals.list && !t->locals.list && !t->used) ? 2 : 0;
    // Index 1 is the base, and 2 is taken too under default_symver. So vernum 1 becomes 2, or 3
    // with default_symver.
    def.vd_ndx = static_cast<uint16_t>(t->vernum + (info->default_symver ? 2 : 1));
    def.vd_cnt = static_cast<uint16_t>(cdeps + 1);
    def.vd_hash = kodo_elf_hash(t->name);
    def.vd_aux = 20;
    // Offset from this record to the next: with one dependency, 20 + 8 * 2 = 36. The last record
    // holds 0.
    def.vd_next = t->next ? 20 + 8 * (cdeps + 1) : 0;
    _kodo_elf_swap_verdef_out(output_bfd, &def, p);
    p += 20;

    defaux.vda_name = h->dynstr_index;
    _kodo_elf_strtab_addref(htab->dynstr, h->dynstr_index);
    defaux.vda_next = t->deps ? 8 : 0;
    // Kept for nodes later in the list that depend on this one; a dependency must therefore
    // precede its dependents.
    t->name_indx = static_cast<unsigned>(defaux.vda_name);
    _kodo_elf_swap_verdaux_out(output_bfd, &defaux, p);
    p += 8;

    for (kodo_version_dep *n = t->deps; n; n = n->next) {
      if (!n->version) {
        defaux.vda_name = 0;
      } else {
        defaux.vda_name = n->version->name_indx;
        _kodo_elf_strtab_addref(htab->dynstr, defaux.vda_name);
      }
      defaux.vda_next = n->next ? 8 : 0;
      _kodo_elf_swap_verdaux_out(output_bfd, &defaux, p);
      p += 8;
    }
  }

  if (!_kodo_elf_add_dynamic_entry(info, DT_VERDEF, 0) || !_kodo_elf_add_dynamic_entry(info, DT_VERDEFNUM, cdefs))
    return false;
  // Read by elf_build_version_requirements, which numbers needed versions after these.
  elf_tdata(output_bfd)->cverdefs = cdefs;
  return true;
}

// Visitor that records, per shared object, each version the output's dynamic symbols need, once.
// Records are linked at the front of their lists, and failure is also noted in data because the
// traversal returns nothing.
bool _kodo_elf_link_find_version_dependencies(elf_link_hash_entry *h, void *data) {
  auto *rinfo = static_cast<elf_find_verdep_info *>(data);
  if (h->root.type == kodo_link_hash_warning) h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  if (!h->def_dynamic || h->def_regular || h->dynindx == -1 || !h->verinfo.verdef) return true;

  elf_internal_verdef *verdef = h->verinfo.verdef;
  kodo_file *output_bfd = rinfo->info->output_file;
  elf_obj_tdata *ot = elf_tdata(output_bfd);
  elf_internal_verneed *t;
  for (t = ot->verref; t; t = t->vn_nextref) {
    if (t->vn_owner != verdef->vd_file) continue;
    // Compares pointers, not text: the stored name is the very vd_nodename pointer of the owner's
    // definition.
    for (elf_internal_vernaux *a = t->vn_auxptr; a; a = a->vna_nextptr)
      if (a->vna_nodename == verdef->vd_nodename) return true;
    // The object already has a record, so t stays set and only the version is added to it.
    break;
  }
  if (!t) {
    t = static_cast<elf_internal_verneed *>(kodo_zalloc(output_bfd, sizeof(elf_internal_verneed)));
    if (!t) {
      rinfo->failed = true;
      return false;
    }
    t->vn_owner = verdef->vd_file;
    t->vn_nextref = ot->verref;
    ot->verref = t;
  }
  auto *a = static_cast<elf_internal_vernaux *>(kodo_zalloc(output_bfd, sizeof(elf_internal_vernaux)));
  if (!a) {
    rinfo->failed = true;
    return false;
  }
  a->vna_nodename = verdef->vd_nodename;
  a->vna_flags = verdef->vd_flags;
  a->vna_nextptr = t->vn_auxptr;
  // With 3 definitions in the output vers starts at 3, so the first needed version gets index 4,
  // just past the defined ones. Without definitions it starts at 1 and the first index is 2, as 1
  // is the unversioned global index.
  verdef->vd_exp_refno = rinfo->vers++;
  a->vna_other = static_cast<uint16_t>(verdef->vd_exp_refno + 1);
  t->vn_auxptr = a;
  return true;
}

// Collects the needed versions by a walk over the link table, then sizes and writes them. Dynamic
// indexes and the output's definition count must be settled before the call.
bool elf_build_version_requirements(kodo_file *output_bfd, kodo_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  elf_obj_tdata *ot = elf_tdata(output_bfd);
  elf_find_verdep_info sinfo{info, ot->cverdefs ? ot->cverdefs : 1, false};
  elf_link_hash_traverse(htab, _kodo_elf_link_find_version_dependencies, &sinfo);
  if (sinfo.failed) return false;

  kodo_section *s = kodo_get_section_by_name(htab->dynobj, ".gnu.version_r");
  KODO_ASSERT(s);
  if (!s) return false;
  // Nothing versioned is needed, so the section is left out and no dynamic entries are added.
  if (!ot->verref) {
    s->flags |= SEC_EXCLUDE;
    return true;
  }

  kodo_size_type size = 0;
  unsigned crefs = 0;
  for (elf_internal_verneed *t = ot->verref; t; t = t->vn_nextref) {
    ++crefs;
    // Object records and version records are 16 bytes each.
    size += 16;
    for (elf_internal_vernaux *a = t->vn_auxptr; a; a = a->vna_nextptr) size += 16;
  }
  s->size = size;
  s->contents = static_cast<uint8_t *>(kodo_zalloc(output_bfd, size));
  if (!s->contents) return false;

  uint8_t *p = s->contents;
  for (elf_internal_verneed *t = ot->verref; t; t = t->vn_nextref) {
    unsigned caux = 0;
    for (elf_internal_vernaux *a = t->vn_auxptr; a; a = a->vna_nextptr) ++caux;
    t->vn_version = 1;
    t->vn_cnt = static_cast<uint16_t>(caux);
    // Prefers the object's recorded dynamic name; the last component of its path stands in when
    // there is none.
    const char *fname =
        elf_tdata(t->vn_owner)->dt_name ? elf_tdata(t->vn_owner)->dt_name : base_name(t->vn_owner->filename);
    uint64_t indx = _kodo_elf_strtab_add(htab->dynstr, fname, false);
    if (indx == ~uint64_t{0}) return false;
    t->vn_file = indx;
    t->vn_aux = 16;
    // Skips this record and its versions: with two versions, 16 * 3 = 48. The last object holds 0.
    t->vn_next = t->vn_nextref ? 16 * (caux + 1) : 0;
    _kodo_elf_swap_verneed_out(output_bfd, t, p);
    p += 16;
    for (elf_internal_vernaux *a = t->vn_auxptr; a; a = a->vna_nextptr) {
      a->vna_hash = kodo_elf_hash(a->vna_nodename);
      indx = _kodo_elf_strtab_add(htab->dynstr, a->vna_nodename, false);
      if (indx == ~uint64_t{0}) return false;
      a->vna_name = indx;
      a->vna_next = a->vna_nextptr ? 16 : 0;
      _kodo_elf_swap_vernaux_out(output_bfd, a, p);
      p += 16;
    }
  }
  if (!_kodo_elf_add_dynamic_entry(info, DT_VERNEED, 0) || !_kodo_elf_add_dynamic_entry(info, DT_VERNEEDNUM, crefs))
    return false;
  ot->cverrefs = crefs;
  return true;
}

// True when another loaded shared object defines h's name at version index 1 or 2. False also
// covers a failed read, so the result alone does not tell an error from no match.
bool elf_link_check_versioned_symbol(kodo_link_info *info, const elf_backend_data *, elf_link_hash_entry *h) {
  if (!is_elf_hash_table(info->hash)) return false;
  kodo_file *abfd = nullptr;
  switch (h->root.type) {
    case kodo_link_hash_undefined:
    case kodo_link_hash_undefweak:
      abfd = h->root.u.undef.file;
      // An undefined symbol is pursued only when the reference comes from a shared object brought
      // in through DT_NEEDED.
      if (!abfd || (abfd->flags & DYNAMIC) == 0 || !is_elf_file(abfd) ||
          (elf_tdata(abfd)->dyn_lib_class & DYN_DT_NEEDED) == 0)
        return false;
      break;
    case kodo_link_hash_defined:
    case kodo_link_hash_defweak: abfd = h->root.u.def.section->owner; break;
    case kodo_link_hash_common: abfd = h->root.u.c.info->section->owner; break;
    default: abfd = nullptr; break;
  }
  KODO_ASSERT(abfd);
  if (!abfd) return false;

  for (elf_link_loaded_list *loaded = elf_hash_table(info)->loaded; loaded; loaded = loaded->next) {
    kodo_file *input = loaded->file;
    if (input == abfd || (input->flags & DYNAMIC) == 0 || !is_elf_file(input)) continue;
    elf_obj_tdata *t = elf_tdata(input);
    if (t->dynversym_section == 0) continue;
    elf_internal_shdr *hdr = &t->dynsymtab_hdr;
    size_t symcount = hdr->sh_entsize ? hdr->sh_size / hdr->sh_entsize : 0;
    size_t extsymcount, extsymoff;
    // Normally sh_info is the index of the first global symbol and the scan starts there. A bad
    // symbol table mixes locals and globals, so all of it is read.
    if (t->bad_symtab) {
      extsymcount = symcount;
      extsymoff = 0;
    } else {
      extsymoff = hdr->sh_info;
      // Guards the unsigned subtraction against an sh_info beyond the table.
      extsymcount = symcount > extsymoff ? symcount - extsymoff : 0;
    }
    if (extsymcount == 0) continue;
    elf_internal_sym *isymbuf = kodo_elf_get_elf_syms(input, hdr, extsymcount, extsymoff, nullptr, nullptr, nullptr);
    if (!isymbuf) return false;
    elf_internal_shdr *vhdr = &t->dynversym_hdr;
    uint64_t limit = known_bytes_limit(input);
    unsigned char *extversym = nullptr;
    // The size is tested first so that limit - sh_size cannot wrap. With limit 100 and size 40,
    // offset 70 fails against 60.
    bool read_ok = vhdr->sh_size <= limit && vhdr->sh_offset <= limit - vhdr->sh_size;
    if (read_ok) {
      // At least one byte is asked for, so a null result always means failure, even for an empty
      // section.
      extversym = static_cast<unsigned char *>(kodo_malloc(vhdr->sh_size ? vhdr->sh_size : 1));
      read_ok = extversym && kodo_seek(input, static_cast<kodo_file_ptr>(vhdr->sh_offset), SEEK_SET) == 0 &&
                kodo_bread(extversym, vhdr->sh_size, input) == vhdr->sh_size;
    } else {
      kodo_set_error(kodo_error_file_truncated);
    }
    if (!read_ok) {
      free(extversym);
      free(isymbuf);
      return false;
    }
    size_t nvers = vhdr->sh_size / 2;
    bool found = false;
    for (size_t i = 0; i < extsymcount && !found; i++) {
      elf_internal_sym *isym = &isymbuf[i];
      if (elf_st_bind(isym->st_info) == STB_LOCAL || isym->st_shndx == SHN_UNDEF) continue;
      const char *name = kodo_elf_string_from_elf_section(input, hdr->sh_link, static_cast<unsigned>(isym->st_name));
      if (!name || strcmp(name, h->root.root.string) != 0) continue;
      // The version table runs parallel to the whole symbol table, so entry i of the buffer has
      // version extsymoff + i; a table too short has none for it.
      if (extsymoff + i >= nvers) continue;
      elf_internal_versym iver;
      _kodo_elf_swap_versym_in(input, extversym + 2 * (extsymoff + i), &iver);
      if ((iver.vs_vers & VERSYM_HIDDEN) == 0 && !(h->def_regular && h->forced_local)) {
        // A default-version global of a loaded object would have defined
        // the entry; an inconsistent input says nothing here.
        KODO_ASSERT((iver.vs_vers & VERSYM_HIDDEN) != 0);
        continue;
      }
      unsigned v = iver.vs_vers & VERSYM_VERSION;
      // The hidden bit is masked off first: 0x8002 gives 2 and is accepted, 0x8003 gives 3 and is
      // not.
      if (v == 1 || v == 2) found = true;
    }
    // Both buffers belong to this round and are freed before either the return or the next object.
    free(extversym);
    free(isymbuf);
    if (found) return true;
  }
  return false;
}
