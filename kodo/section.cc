/* Sections: the four standard sections, creation and lookup by name, the
   section list, and reading and writing section contents.  */

#include "kodo/libkodo.h"
#include "quill/objalloc.h"

#include <cstdlib>
#include <cstring>

/* The process-wide standard sections and their section symbols.  Each is
   its own output section.  */
#define STD_SECTION(sec, sym, secname, idx, secflags)                        \
  kodo_symbol sym = {nullptr, secname, 0, SYM_SECTION_SYM, &sec, {nullptr}}; \
  kodo_section sec = {.flags = secflags,                                     \
                      .id = idx,                                             \
                      .output_section = &sec,                                \
                      .output_offset = 0,                                    \
                      .size = 0,                                             \
                      .owner = nullptr,                                      \
                      .format_data = nullptr,                                \
                      .name = secname,                                       \
                      .alignment_power = 0,                                  \
                      .reloc_count = 0,                                      \
                      .vma_set = 0,                                          \
                      .linker_mark = 0,                                      \
                      .linker_has_input = 0,                                 \
                      .gc_mark = 1,                                          \
                      .segment_mark = 0,                                     \
                      .info_type = 0,                                        \
                      .use_rela = 0,                                         \
                      .has_tls_reloc = 0,                                    \
                      .has_tls_get_addr_call = 0,                            \
                      .has_toc_reloc = 0,                                    \
                      .makes_toc_call = 0,                                   \
                      .toc_check_in_progress = 0,                            \
                      .index = 0,                                            \
                      .vma = 0,                                              \
                      .next = nullptr,                                       \
                      .prev = nullptr,                                       \
                      .lma = 0,                                              \
                      .rawsize = 0,                                          \
                      .contents = nullptr,                                   \
                      .user_data = nullptr,                                  \
                      .kept_section = nullptr,                               \
                      .filepos = 0,                                          \
                      .rel_filepos = 0,                                      \
                      .entsize = 0,                                          \
                      .target_index = 0,                                     \
                      .relocation = nullptr,                                 \
                      .orelocation = nullptr,                                \
                      .symbol = &sym,                                        \
                      .map_head = {nullptr},                                 \
                      .map_tail = {nullptr}}

// Creates, finds, reads and writes the sections of a file. Each section lives inside an entry of
// the file's hash table and is also linked into the file's list, so name lookup and ordered walks
// see the same objects. The creation functions differ in how they treat a taken or reserved name,
// and then share section_init, which calls the target's hook before linking. The first successful
// write sets output_has_begun, after which creating or resizing sections is refused. The four
// standard sections belong to no file and are shared by all.
extern kodo_symbol kodo_com_symbol, kodo_und_symbol, kodo_abs_symbol, kodo_ind_symbol;
STD_SECTION(kodo_com_section, kodo_com_symbol, "*COM*", 0, SEC_IS_COMMON);
STD_SECTION(kodo_und_section, kodo_und_symbol, "*UND*", 1, 0);
STD_SECTION(kodo_abs_section, kodo_abs_symbol, "*ABS*", 2, 0);
STD_SECTION(kodo_ind_section, kodo_ind_symbol, "*IND*", 3, 0);

/* Section ids of files count from 16.  */
static int section_id = 0x10;

// Matches the reserved names, whose sections are shared objects and not entries in a file's table.
static kodo_section *standard_section(const char *name) {
  if (strcmp(name, "*COM*") == 0) return &kodo_com_section;
  if (strcmp(name, "*UND*") == 0) return &kodo_und_section;
  if (strcmp(name, "*ABS*") == 0) return &kodo_abs_section;
  if (strcmp(name, "*IND*") == 0) return &kodo_ind_section;
  return nullptr;
}

// The memory comes from the table's pool, so a section lives as long as that pool and is not freed
// by itself.
kodo_hash_entry *kodo_section_hash_newfunc(kodo_hash_entry *entry, kodo_hash_table *table, const char *string) {
  if (entry == nullptr) {
    entry = (kodo_hash_entry *)objalloc_alloc_reserved(table->pool, sizeof(kodo_section_hash_entry));
    if (entry == nullptr) {
      kodo_set_error(kodo_error_no_memory);
      return nullptr;
    }
  }
  entry = kodo_hash_newfunc(entry, table, string);
  // Zeroing leaves the section's name null, which is how the creation functions tell a fresh entry
  // from one already in use.
  if (entry) memset(&((kodo_section_hash_entry *)entry)->section, 0, sizeof(kodo_section));
  return entry;
}

static kodo_section_hash_entry *section_hash_lookup(kodo_file *file, const char *name, bool create) {
  return (kodo_section_hash_entry *)kodo_hash_lookup(&file->section_table, name, create, false);
}

/* Finishes a section whose entry has its name and flags.  */
static kodo_section *section_init(kodo_file *file, kodo_section *section) {
  section->id = section_id;
  section->index = (int)file->section_count;
  section->owner = file;
  // The hook sees the id, index, owner, name and flags already set. The counters advance and the
  // section is linked only if it succeeds, so a refused section uses up no id or index.
  if (!file->target->new_section_hook(file, section)) return nullptr;
  // Ids run across all files, while indexes start from 0 in each file.
  section_id++;
  file->section_count++;
  section->next = nullptr;
  section->prev = file->last_section;
  if (file->last_section)
    file->last_section->next = section;
  else
    file->sections = section;
  file->last_section = section;
  return section;
}

// Strict creation: a reserved or already used name gives null, and no error is set here for
// either. The name pointer is stored as given, so the string must outlive the section.
kodo_section *kodo_make_section_with_flags(kodo_file *file, const char *name, unsigned int flags) {
  if (file->output_has_begun) {
    kodo_set_error(kodo_error_invalid_operation);
    return nullptr;
  }
  if (standard_section(name)) return nullptr;
  kodo_section_hash_entry *sh = section_hash_lookup(file, name, true);
  if (sh == nullptr) return nullptr;
  kodo_section *section = &sh->section;
  if (section->name != nullptr) /* A section of that name exists.  */
    return nullptr;
  section->name = name;
  section->flags = flags;
  return section_init(file, section);
}

kodo_section *kodo_make_section(kodo_file *file, const char *name) {
  return kodo_make_section_with_flags(file, name, 0);
}

// Accepts a name already in use and makes another section for it; reserved names are not looked
// for either.
kodo_section *kodo_make_section_anyway_with_flags(kodo_file *file, const char *name, unsigned int flags) {
  if (file->output_has_begun) {
    kodo_set_error(kodo_error_invalid_operation);
    return nullptr;
  }
  kodo_section_hash_entry *sh = section_hash_lookup(file, name, true);
  if (sh == nullptr) return nullptr;
  kodo_section *section = &sh->section;
  if (section->name != nullptr) {
    /* A later section of the same name goes right after the first one
       of its chain.  */
    kodo_section_hash_entry *nw =
        (kodo_section_hash_entry *)kodo_section_hash_newfunc(nullptr, &file->section_table, name);
    if (nw == nullptr) return nullptr;
    // Copying the root first gives the new entry the old successor, hash and string; linking first
    // would make it point at itself. After A1, adding A2 and then A3 gives the chain A1, A3, A2,
    // while the file's list keeps creation order.
    nw->root = sh->root;
    sh->root.next = &nw->root;
    section = &nw->section;
  }
  section->name = name;
  section->flags = flags;
  return section_init(file, section);
}

kodo_section *kodo_make_section_anyway(kodo_file *file, const char *name) {
  return kodo_make_section_anyway_with_flags(file, name, 0);
}

// Returns an existing section of that name instead of failing. A reserved name gives the shared
// standard section after running the file's hook on it.
kodo_section *kodo_make_section_old_way(kodo_file *file, const char *name) {
  if (file->output_has_begun) {
    kodo_set_error(kodo_error_invalid_operation);
    return nullptr;
  }
  kodo_section *std = standard_section(name);
  if (std) return file->target->new_section_hook(file, std) ? std : nullptr;
  kodo_section_hash_entry *sh = section_hash_lookup(file, name, true);
  if (sh == nullptr) return nullptr;
  kodo_section *section = &sh->section;
  if (section->name != nullptr) return section;
  section->name = name;
  return section_init(file, section);
}

// With several sections of one name this finds the first one created; kodo_get_section_by_name_if
// reaches the others.
kodo_section *kodo_get_section_by_name(kodo_file *file, const char *name) {
  kodo_section_hash_entry *sh = section_hash_lookup(file, name, false);
  return sh ? &sh->section : nullptr;
}

kodo_section *kodo_get_section_by_name_if(kodo_file *file, const char *name,
                                          bool (*operation)(kodo_file *, kodo_section *, void *), void *user_storage) {
  kodo_section_hash_entry *sh = section_hash_lookup(file, name, false);
  if (sh == nullptr) return nullptr;
  // A chain can hold other names too, so each entry is compared; the hash is a cheap test before
  // strcmp.
  uint64_t hash = sh->root.hash;
  for (; sh; sh = (kodo_section_hash_entry *)sh->root.next)
    if (sh->root.hash == hash && strcmp(sh->root.string, name) == 0 && operation(file, &sh->section, user_storage))
      return &sh->section;
  return nullptr;
}

// The caller frees the result. Nothing reserves the name, so it stays unique only until a section
// is made with it.
char *kodo_get_unique_section_name(kodo_file *file, const char *templat, int *count) {
  size_t len = strlen(templat);
  // The suffix needs at most 8 bytes, a dot, six digits and the terminator, given the limit below.
  char *sname = (char *)kodo_malloc(len + 16);
  if (sname == nullptr) return nullptr;
  memcpy(sname, templat, len);
  int num = count ? *count : 1;
  for (;;) {
    if (num > 999999) KODO_ABORT("kodo_get_unique_section_name");
    snprintf(sname + len, 16, ".%d", num++);
    if (section_hash_lookup(file, sname, false) == nullptr) break;
  }
  // The count passes back the next number to try. Starting from 1 with ".text.1" taken, the result
  // is ".text.2" and the count becomes 3.
  if (count) *count = num;
  return sname;
}

void kodo_map_over_sections(kodo_file *file, void (*operation)(kodo_file *, kodo_section *, void *),
                            void *user_storage) {
  unsigned int i = 0;
  // The next pointer is read after the callback returns, so the callback must not unlink its
  // section. Sections it appends are visited as well.
  for (kodo_section *sect = file->sections; sect; sect = sect->next, i++) operation(file, sect, user_storage);
  if (i != file->section_count) KODO_ABORT("kodo_map_over_sections");
}

kodo_section *kodo_sections_find_if(kodo_file *file, bool (*operation)(kodo_file *, kodo_section *, void *),
                                    void *user_storage) {
  for (kodo_section *sect = file->sections; sect; sect = sect->next)
    if (operation(file, sect, user_storage)) return sect;
  return nullptr;
}

bool kodo_set_section_flags(kodo_file *, kodo_section *section, unsigned int flags) {
  // The flags are replaced, not merged, so a caller adding one must pass the old ones too.
  section->flags = flags;
  return true;
}

bool kodo_set_section_size(kodo_file *file, kodo_section *section, kodo_size_type size) {
  if (file->output_has_begun) {
    kodo_set_error(kodo_error_invalid_operation);
    return false;
  }
  section->size = size;
  return true;
}

bool kodo_get_section_contents(kodo_file *file, kodo_section *section, void *location, kodo_file_ptr offset,
                               kodo_size_type count) {
  // Constructor sections read as zeros before any range check is made.
  if (section->flags & SEC_CONSTRUCTOR) {
    memset(location, 0, (size_t)count);
    return true;
  }
  kodo_size_type limit = section->rawsize ? section->rawsize : section->size;
  kodo_size_type off = (kodo_size_type)offset;
  // An offset equal to the limit is allowed for a count of 0. With a limit of 0x20, offset 0x18
  // and count 0x10 end at 0x28 and are refused.
  if (offset < 0 || off > limit || count > limit || off + count > limit) {
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  if (count == 0) return true;
  // A section without stored bytes reads as zeros, but only within its range.
  if (!(section->flags & SEC_HAS_CONTENTS)) {
    memset(location, 0, (size_t)count);
    return true;
  }
  if (section->flags & SEC_IN_MEMORY) {
    if (section->contents == nullptr) {
      // Clearing the flag makes a later read go to the back end instead of failing here again.
      section->flags &= ~SEC_IN_MEMORY;
      kodo_set_error(kodo_error_invalid_operation);
      return false;
    }
    memcpy(location, section->contents + off, (size_t)count);
    return true;
  }
  return file->target->get_section_contents(file, section, location, offset, count);
}

// Guards allocations against a size the file cannot hold. It answers true when there is nothing to
// judge: files not open for reading, sections without stored bytes, and unknown or zero sizes.
bool kodo_section_contents_in_file(kodo_file *file, kodo_section *section) {
  if (file->direction != kodo_read_direction || !(section->flags & SEC_HAS_CONTENTS) ||
      (section->flags & SEC_IN_MEMORY))
    return true;
  kodo_size_type size = section->rawsize ? section->rawsize : section->size;
  /* A member holds its own bytes, not its archive's.  */
  kodo_ufile_ptr file_size = file->member_data ? kodo_arch_eltdata(file)->parsed_size : kodo_get_size(file);
  if (file_size == 0 || size == 0) return true;
  // The size is compared first so the subtraction cannot wrap. In a file of 0x1000 bytes, a
  // section of 0x200 may start no later than 0xe00.
  if (size <= file_size && section->filepos >= 0 && (kodo_ufile_ptr)section->filepos <= file_size - size) return true;
  kodo_set_error(kodo_error_file_truncated);
  return false;
}

// An empty section succeeds with a null buffer. The buffer is handed over before the read, so the
// caller must free it even when false comes back from a failed read.
bool kodo_malloc_and_get_section(kodo_file *file, kodo_section *section, uint8_t **buffer) {
  kodo_size_type size = section->rawsize ? section->rawsize : section->size;
  kodo_size_type alloc = section->rawsize > section->size ? section->rawsize : section->size;
  *buffer = nullptr;
  if (size == 0) return true;
  if (!kodo_section_contents_in_file(file, section)) return false;
  uint8_t *p = (uint8_t *)kodo_malloc(alloc);
  if (p == nullptr) return false;
  *buffer = p;
  return kodo_get_section_contents(file, section, p, 0, size);
}

bool kodo_set_section_contents(kodo_file *file, kodo_section *section, const void *location, kodo_file_ptr offset,
                               kodo_size_type count) {
  if (!(section->flags & SEC_HAS_CONTENTS)) {
    kodo_set_error(kodo_error_no_contents);
    return false;
  }
  kodo_size_type off = (kodo_size_type)offset;
  // Writes are limited by size alone; rawsize plays no part here.
  if (offset < 0 || off > section->size || count > section->size || off + count > section->size) {
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  if (file->direction != kodo_write_direction && file->direction != kodo_both_direction) {
    kodo_set_error(kodo_error_invalid_operation);
    return false;
  }
  // Keeps the cached copy in step with the file, and skips the copy when the caller passes that
  // very memory.
  if (section->contents && location != section->contents + off && count)
    memcpy(section->contents + off, location, (size_t)count);
  if (file->target->set_section_contents(file, section, location, offset, count)) {
    // From here on the layout is fixed: section creation and kodo_set_section_size fail for this
    // file.
    file->output_has_begun = 1;
    return true;
  }
  return false;
}

void kodo_section_list_clear(kodo_file *file) {
  file->sections = nullptr;
  file->last_section = nullptr;
  file->section_count = 0;
  // The entries are only forgotten, not freed, and the id counter keeps going, so sections made
  // later get new ids.
  memset(file->section_table.buckets, 0, sizeof(kodo_hash_entry *) * file->section_table.size);
  file->section_table.count = 0;
}

bool _kodo_generic_new_section_hook(kodo_file *file, kodo_section *section) {
  kodo_symbol *sym = file->target->make_empty_symbol(file);
  if (sym == nullptr) return false;
  // The section's name must be set before the hook runs, which is why the creation functions fill
  // it in before section_init.
  sym->name = section->name;
  sym->value = 0;
  sym->flags = SYM_SECTION_SYM;
  sym->section = section;
  section->symbol = sym;
  return true;
}

bool kodo_generic_is_group_section(kodo_file *, const kodo_section *) { return false; }

bool kodo_generic_discard_group(kodo_file *, kodo_section *) { return true; }
