/* Reading archives: recognition, the symbol maps, the long-name table,
   member headers, the member cache and member access.

   Everything here reads untrusted bytes: sizes and offsets from headers
   are checked against the data actually there before they are used, and
   no allocation is sized by a claim that the file does not back.  */

#include "kodo/libkodo.h"
#include "kodo/cursor.h"
#include "quill/hashtab.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

/* Nesting of thin archives through one another, driven by the input.  */
enum { MAX_THIN_NESTING = 16 };

/* Parses the decimal (BASE 10) or octal number at the start of a header
   field of WIDTH bytes, after optional spaces.  */
static bool parse_field(const char *field, size_t width, int base, uint64_t *value) {
  size_t i = 0;
  while (i < width && field[i] == ' ') i++;
  if (i == width || !isdigit((unsigned char)field[i]) || (base == 8 && field[i] > '7')) return false;
  uint64_t v = 0;
  for (; i < width && isdigit((unsigned char)field[i]); i++) {
    unsigned int d = (unsigned int)(field[i] - '0');
    if (d >= (unsigned int)base) break;
    if (v > (UINT64_MAX - d) / (uint64_t)base) return false;
    v = v * (uint64_t)base + d;
  }
  *value = v;
  return true;
}

/* The number at the very start of a field, up to its first non-digit; the
   member statistics read their fields this way.  */
static bool parse_stat_field(const char *field, size_t width, int base, long *value) {
  if (width == 0 || !isdigit((unsigned char)field[0]) || (base == 8 && field[0] > '7')) return false;
  long v = 0;
  for (size_t i = 0; i < width && isdigit((unsigned char)field[i]); i++) {
    int d = field[i] - '0';
    if (d >= base) break;
    v = v * base + d;
  }
  *value = v;
  return true;
}

/* The bytes of the file an archive's members and maps must stay within;
   0 when unknown.  */
static kodo_ufile_ptr archive_bound(kodo_file *abfd) {
  kodo_archive_data *ardata = kodo_ardata(abfd);
  return ardata ? ardata->file_size : 0;
}

/* Reads SIZE bytes of member data at the current position into a heap
   buffer.  The buffer grows with the bytes that actually arrive, so a
   size claimed by a corrupt header never becomes one large allocation.
   Null on a short read (malformed_archive unless the host failed) or when
   memory runs out.  */
static uint8_t *read_member_data(kodo_file *abfd, kodo_size_type size) {
  kodo_size_type have = 0;
  kodo_size_type capacity = size < 65536 ? size : 65536;
  uint8_t *buffer = (uint8_t *)kodo_malloc(capacity + 1);
  if (buffer == nullptr) return nullptr;
  while (have < size) {
    if (have == capacity) {
      capacity = size - capacity < capacity ? size : 2 * capacity;
      uint8_t *grown = (uint8_t *)kodo_realloc(buffer, capacity + 1);
      if (grown == nullptr) {
        free(buffer);
        return nullptr;
      }
      buffer = grown;
    }
    kodo_size_type want = capacity - have;
    kodo_size_type got = kodo_bread(buffer + have, want, abfd);
    if (got != want) {
      if (kodo_get_error() != kodo_error_system_call) kodo_set_error(kodo_error_malformed_archive);
      free(buffer);
      return nullptr;
    }
    have += got;
  }
  buffer[size] = 0;
  return buffer;
}

/* Member headers.  */

kodo_archive_element_data *_kodo_generic_read_ar_hdr(kodo_file *abfd) {
  return _kodo_generic_read_ar_hdr_mag(abfd, nullptr);
}

/* Whether the end of the file met at REACHED comes before the end the
   archive had when it was opened, or before a member its index names: the
   file shrank while it is read.  */
static bool archive_cut_short(kodo_file *abfd, kodo_file_ptr reached) {
  kodo_archive_data *ardata = kodo_ardata(abfd);
  if (ardata == nullptr || reached < 0) return false;
  if (ardata->file_size != 0 && (kodo_ufile_ptr)reached < ardata->file_size) return true;
  for (kodo_size_type i = 0; i < ardata->symdef_count; i++)
    if (ardata->symdefs[i].file_offset >= reached) return true;
  return false;
}

kodo_archive_element_data *_kodo_generic_read_ar_hdr_mag(kodo_file *abfd, const char *mag) {
  kodo_ar_hdr hdr;
  if (kodo_bread(&hdr, KODO_AR_HDR_SIZE, abfd) != KODO_AR_HDR_SIZE) {
    if (kodo_get_error() != kodo_error_system_call)
      kodo_set_error(archive_cut_short(abfd, kodo_tell(abfd)) ? kodo_error_file_truncated
                                                              : kodo_error_no_more_archived_files);
    return nullptr;
  }
  if (memcmp(hdr.ar_fmag, KODO_ARFMAG, 2) != 0 && (mag == nullptr || memcmp(hdr.ar_fmag, mag, 2) != 0)) {
    kodo_set_error(kodo_error_malformed_archive);
    return nullptr;
  }
  uint64_t parsed_size;
  if (!parse_field(hdr.ar_size, sizeof hdr.ar_size, 10, &parsed_size)) {
    kodo_set_error(kodo_error_malformed_archive);
    return nullptr;
  }

  kodo_archive_data *ardata = kodo_ardata(abfd);
  const char *filename = nullptr;
  kodo_file_ptr origin = 0;
  kodo_size_type extra_size = 0;
  size_t allocsize = sizeof(kodo_archive_element_data) + KODO_AR_HDR_SIZE + 1;
  size_t namelen = 0;
  char bsdname[32];
  char *bsd_long_name = nullptr;
  unsigned int maxname = abfd->target->archive_max_namelen;
  if (maxname > sizeof hdr.ar_name) maxname = sizeof hdr.ar_name;

  if ((hdr.ar_name[0] == '/' || (hdr.ar_name[0] == ' ' && memchr(hdr.ar_name, '/', maxname) == nullptr)) && ardata &&
      ardata->extended_names != nullptr) {
    /* An offset into the long-name table; in a thin archive perhaps
       followed by ":" and a header position in a nested archive.  */
    uint64_t offset;
    if (!parse_field(hdr.ar_name + 1, sizeof hdr.ar_name - 1, 10, &offset) || offset >= ardata->extended_names_size) {
      kodo_set_error(kodo_error_malformed_archive);
      return nullptr;
    }
    if (abfd->is_thin_archive) {
      const char *colon = (const char *)memchr(hdr.ar_name + 1, ':', sizeof hdr.ar_name - 1);
      if (colon) {
        uint64_t nested;
        size_t rest = sizeof hdr.ar_name - (size_t)(colon + 1 - hdr.ar_name);
        if (!parse_field(colon + 1, rest, 10, &nested) || nested > (uint64_t)INT64_MAX) {
          kodo_set_error(kodo_error_malformed_archive);
          return nullptr;
        }
        origin = (kodo_file_ptr)nested;
      }
    }
    filename = ardata->extended_names + offset;
  } else if (hdr.ar_name[0] == '#' && hdr.ar_name[1] == '1' && hdr.ar_name[2] == '/' &&
             isdigit((unsigned char)hdr.ar_name[3])) {
    /* A BSD long name: the first bytes of the data.  */
    uint64_t n;
    if (!parse_field(hdr.ar_name + 3, sizeof hdr.ar_name - 3, 10, &n) || n > parsed_size) {
      kodo_set_error(kodo_error_malformed_archive);
      return nullptr;
    }
    /* Read the name into a scratch buffer first: its length comes from
       the header and must be backed by the file.  */
    bsd_long_name = n < sizeof bsdname ? bsdname : (char *)kodo_malloc(n + 1);
    if (bsd_long_name == nullptr) return nullptr;
    if (kodo_bread(bsd_long_name, n, abfd) != n) {
      if (kodo_get_error() != kodo_error_system_call) kodo_set_error(kodo_error_no_more_archived_files);
      if (bsd_long_name != bsdname) free(bsd_long_name);
      return nullptr;
    }
    bsd_long_name[n] = '\0';
    namelen = strlen(bsd_long_name);
    allocsize += namelen + 1;
    parsed_size -= n;
    extra_size = n;
  } else {
    /* An ordinary name: up to a NUL, else a "/", else a space.  */
    const char *end = (const char *)memchr(hdr.ar_name, '\0', maxname);
    if (end == nullptr) end = (const char *)memchr(hdr.ar_name, '/', maxname);
    if (end == nullptr) end = (const char *)memchr(hdr.ar_name, ' ', maxname);
    namelen = end ? (size_t)(end - hdr.ar_name) : maxname;
    allocsize += namelen + 1;
  }

  /* A member of an ordinary archive must lie inside the file.  */
  kodo_ufile_ptr bound = archive_bound(abfd);
  if (!abfd->is_thin_archive && bound != 0) {
    kodo_file_ptr here = kodo_tell(abfd);
    if (here < 0 || (kodo_ufile_ptr)here > bound || parsed_size > bound - (kodo_ufile_ptr)here) {
      kodo_set_error(kodo_error_malformed_archive);
      if (bsd_long_name && bsd_long_name != bsdname) free(bsd_long_name);
      return nullptr;
    }
  }

  kodo_archive_element_data *ared = (kodo_archive_element_data *)kodo_zalloc(abfd, allocsize);
  if (ared == nullptr) {
    if (bsd_long_name && bsd_long_name != bsdname) free(bsd_long_name);
    return nullptr;
  }
  ared->header = (char *)(ared + 1);
  memcpy(ared->header, &hdr, KODO_AR_HDR_SIZE);
  ared->header[KODO_AR_HDR_SIZE] = '\0';
  ared->parsed_size = parsed_size;
  ared->extra_size = extra_size;
  ared->origin = origin;
  if (filename)
    ared->filename = (char *)filename;
  else {
    ared->filename = ared->header + KODO_AR_HDR_SIZE + 1;
    if (bsd_long_name)
      memcpy(ared->filename, bsd_long_name, namelen);
    else
      memcpy(ared->filename, hdr.ar_name, namelen);
    ared->filename[namelen] = '\0';
  }
  if (bsd_long_name && bsd_long_name != bsdname) free(bsd_long_name);
  return ared;
}

/* The member cache: header position to member.  */

struct cache_entry {
  kodo_file_ptr ptr;
  kodo_file *file;
};

static hashval_t hash_file_ptr(const void *p) { return (hashval_t)((const cache_entry *)p)->ptr; }

static int eq_file_ptr(const void *p1, const void *p2) {
  return ((const cache_entry *)p1)->ptr == ((const cache_entry *)p2)->ptr;
}

kodo_file *_kodo_look_for_kodo_in_cache(kodo_file *archive, kodo_file_ptr filepos) {
  htab_t cache = kodo_ardata(archive)->cache;
  if (cache == nullptr) return nullptr;
  cache_entry key = {filepos, nullptr};
  cache_entry *entry = (cache_entry *)htab_find(cache, &key);
  return entry ? entry->file : nullptr;
}

bool _kodo_add_kodo_to_archive_cache(kodo_file *archive, kodo_file_ptr filepos, kodo_file *member) {
  kodo_archive_data *ardata = kodo_ardata(archive);
  if (ardata->cache == nullptr) {
    ardata->cache = htab_create_alloc(16, hash_file_ptr, eq_file_ptr, nullptr, calloc, free);
    if (ardata->cache == nullptr) {
      kodo_set_error(kodo_error_no_memory);
      return false;
    }
  }
  cache_entry *entry = (cache_entry *)kodo_alloc(archive, sizeof *entry);
  if (entry == nullptr) return false;
  entry->ptr = filepos;
  entry->file = member;
  void **slot = htab_find_slot(ardata->cache, entry, INSERT);
  if (slot == nullptr) {
    kodo_set_error(kodo_error_no_memory);
    return false;
  }
  *slot = entry;
  if (member->member_data) {
    kodo_arch_eltdata(member)->parent = archive;
    kodo_arch_eltdata(member)->key = filepos;
  }
  return true;
}

void _kodo_archive_forget_member(kodo_file *member) {
  kodo_archive_element_data *ared = kodo_arch_eltdata(member);
  if (ared == nullptr || ared->parent == nullptr) return;
  kodo_archive_data *ardata = kodo_ardata(ared->parent);
  if (ardata && ardata->cache) {
    cache_entry key = {ared->key, nullptr};
    cache_entry *entry = (cache_entry *)htab_find(ardata->cache, &key);
    if (entry && entry->file == member) htab_remove_elt(ardata->cache, &key);
  }
  ared->parent = nullptr;
}

static int collect_member(void **slot, void *data) {
  std::vector<kodo_file *> *members = (std::vector<kodo_file *> *)data;
  members->push_back(((cache_entry *)*slot)->file);
  return 1;
}

void _kodo_archive_close_cache(kodo_archive_data *ardata) {
  if (ardata == nullptr || ardata->cache == nullptr) return;
  std::vector<kodo_file *> members;
  htab_traverse_noresize(ardata->cache, collect_member, &members);
  htab_delete(ardata->cache);
  ardata->cache = nullptr;
  for (kodo_file *member : members) {
    if (member->member_data) kodo_arch_eltdata(member)->parent = nullptr;
    kodo_close(member);
  }
}

void _kodo_archive_close_members(kodo_file *archive) { _kodo_archive_close_cache(kodo_ardata(archive)); }

kodo_file *_kodo_create_empty_archive_element_shell(kodo_file *archive) { return _kodo_new_kodo_contained_in(archive); }

/* The directory part of an archive's path put before a member path that is
   relative; the text lives in the archive's pool.  */
static const char *thin_member_path(kodo_file *archive, const char *name) {
  const char *arch_name = archive->filename ? archive->filename : "";
  const char *slash = strrchr(arch_name, '/');
  if (name[0] == '/' || slash == nullptr) return name;
  size_t prefix = (size_t)(slash - arch_name) + 1;
  size_t len = strlen(name);
  char *path = (char *)kodo_alloc(archive, prefix + len + 1);
  if (path == nullptr) return nullptr;
  memcpy(path, arch_name, prefix);
  memcpy(path + prefix, name, len + 1);
  return path;
}

/* Opens a file a thin archive names, with the archive's vector when that
   one was named rather than defaulted.  */
static kodo_file *open_named_by(kodo_file *archive, const char *filename) {
  kodo_file *file = kodo_openr(filename, nullptr);
  if (file && !archive->target_defaulted) {
    file->target = archive->target;
    file->target_defaulted = 0;
  }
  return file;
}

/* A file a thin archive names could not be opened: the error names that
   file, not the archive.  */
static void name_missing_member(const char *filename) {
  if (kodo_get_error() == kodo_error_system_call) {
    int saved = errno;
    _kodo_set_error_on_input_named(filename, kodo_error_system_call);
    errno = saved;
  }
}

/* The archive named FILENAME that a thin archive's entry refers to, from
   the thin archive's list of nested archives or opened now.  */
static kodo_file *find_nested_archive(kodo_file *archive, const char *filename) {
  for (kodo_file *nested = archive->nested_archives; nested; nested = nested->next_member)
    if (strcmp(filename, nested->filename) == 0) return nested;
  kodo_file *nested = open_named_by(archive, filename);
  if (nested == nullptr) return nullptr;
  nested->next_member = archive->nested_archives;
  archive->nested_archives = nested;
  return nested;
}

kodo_file *_kodo_get_elt_at_filepos(kodo_file *archive, kodo_file_ptr filepos) {
  static int thin_depth = 0;

  kodo_file *n_bfd = _kodo_look_for_kodo_in_cache(archive, filepos);
  if (n_bfd) return n_bfd;
  if (kodo_seek(archive, filepos, SEEK_SET) != 0) return nullptr;
  kodo_archive_element_data *new_areldata = archive->target->read_ar_hdr(archive);
  if (new_areldata == nullptr) return nullptr;
  kodo_file_ptr after_header = kodo_tell(archive);

  if (!archive->is_thin_archive) {
    n_bfd = _kodo_create_empty_archive_element_shell(archive);
    if (n_bfd == nullptr) {
      kodo_release(archive, new_areldata);
      return nullptr;
    }
    /* Positions of the data are kept in the outermost file.  */
    n_bfd->origin = (kodo_ufile_ptr)after_header + archive->origin;
    n_bfd->filename = new_areldata->filename;
  } else {
    const char *filename = thin_member_path(archive, new_areldata->filename);
    if (filename == nullptr) {
      kodo_release(archive, new_areldata);
      return nullptr;
    }
    if (new_areldata->origin != 0) {
      /* A member of an archive named by this one.  */
      if (thin_depth >= MAX_THIN_NESTING) {
        kodo_set_error(kodo_error_malformed_archive);
        return nullptr;
      }
      thin_depth++;
      kodo_file *nested = find_nested_archive(archive, filename);
      if (nested == nullptr) name_missing_member(filename);
      if (nested && kodo_check_format(nested, kodo_archive))
        n_bfd = _kodo_get_elt_at_filepos(nested, new_areldata->origin);
      thin_depth--;
      if (n_bfd) n_bfd->nested_origin = (kodo_ufile_ptr)after_header;
      return n_bfd;
    }
    n_bfd = open_named_by(archive, filename);
    if (n_bfd == nullptr) {
      name_missing_member(filename);
      kodo_release(archive, new_areldata);
      return nullptr;
    }
    n_bfd->origin = 0;
  }

  n_bfd->nested_origin = (kodo_ufile_ptr)after_header;
  n_bfd->member_data = new_areldata;
  if (_kodo_add_kodo_to_archive_cache(archive, filepos, n_bfd)) return n_bfd;
  n_bfd->member_data = nullptr;
  kodo_close(n_bfd);
  return nullptr;
}

kodo_file *_kodo_generic_get_elt_at_index(kodo_file *abfd, kodo_symindex index) {
  kodo_archive_data *ardata = kodo_ardata(abfd);
  if (ardata == nullptr || index >= ardata->symdef_count) {
    kodo_set_error(kodo_error_invalid_operation);
    return nullptr;
  }
  return _kodo_get_elt_at_filepos(abfd, ardata->symdefs[index].file_offset);
}

kodo_file *kodo_openr_next_archived_file(kodo_file *archive, kodo_file *last_file) {
  if ((archive->format != kodo_archive ||
       (archive->direction != kodo_read_direction && archive->direction != kodo_both_direction)) ||
      kodo_ardata(archive) == nullptr) {
    kodo_set_error(kodo_error_invalid_operation);
    return nullptr;
  }
  return archive->target->openr_next_archived_file(archive, last_file);
}

kodo_file *kodo_generic_openr_next_archived_file(kodo_file *archive, kodo_file *last_file) {
  kodo_file_ptr filestart;
  if (last_file == nullptr)
    filestart = kodo_ardata(archive)->first_file_filepos;
  else {
    kodo_archive_element_data *ared = kodo_arch_eltdata(last_file);
    kodo_ufile_ptr next = last_file->nested_origin;
    if (!archive->is_thin_archive && ared) next += ared->parsed_size;
    next += next % 2;
    if (next > (kodo_ufile_ptr)INT64_MAX) {
      kodo_set_error(kodo_error_no_more_archived_files);
      return nullptr;
    }
    filestart = (kodo_file_ptr)next;
  }
  return _kodo_get_elt_at_filepos(archive, filestart);
}

kodo_symindex kodo_get_next_mapent(kodo_file *abfd, kodo_symindex prev, kodo_armap_entry **entry) {
  kodo_archive_data *ardata = kodo_ardata(abfd);
  if (!abfd->has_armap || ardata == nullptr) {
    kodo_set_error(kodo_error_invalid_operation);
    return KODO_NO_MORE_SYMBOLS;
  }
  if (prev == KODO_NO_MORE_SYMBOLS)
    prev = 0;
  else
    prev++;
  if (prev >= ardata->symdef_count) return KODO_NO_MORE_SYMBOLS;
  *entry = ardata->symdefs + prev;
  return prev;
}

int kodo_generic_stat_arch_elt(kodo_file *abfd, struct stat *buf) {
  kodo_archive_element_data *ared = kodo_arch_eltdata(abfd);
  if (ared == nullptr) {
    kodo_set_error(kodo_error_invalid_operation);
    return -1;
  }
  const kodo_ar_hdr *hdr = (const kodo_ar_hdr *)ared->header;
  long date, uid, gid, mode;
  /* A date before 1970 is written with its sign, and read back so.  */
  bool before_1970 = hdr->ar_date[0] == '-';
  if (!parse_stat_field(hdr->ar_date + before_1970, sizeof hdr->ar_date - before_1970, 10, &date) ||
      !parse_stat_field(hdr->ar_uid, sizeof hdr->ar_uid, 10, &uid) ||
      !parse_stat_field(hdr->ar_gid, sizeof hdr->ar_gid, 10, &gid) ||
      !parse_stat_field(hdr->ar_mode, sizeof hdr->ar_mode, 8, &mode))
    return -1;
  memset(buf, 0, sizeof *buf);
  buf->st_mtime = before_1970 ? -date : date;
  buf->st_uid = (uid_t)uid;
  buf->st_gid = (gid_t)gid;
  buf->st_mode = (mode_t)mode;
  buf->st_size = (off_t)ared->parsed_size;
  return 0;
}

/* Symbol maps.  */

/* Builds the entries of a System V or 64-bit map from its raw data: COUNT
   positions of WIDTH bytes, then the names.  */
static bool fill_sysv_map(kodo_file *abfd, const uint8_t *raw, kodo_size_type raw_size, uint64_t count,
                          unsigned int width) {
  kodo_archive_data *ardata = kodo_ardata(abfd);
  kodo_size_type stringsize = raw_size - count * width;
  kodo_armap_entry *entries = (kodo_armap_entry *)kodo_zalloc2(abfd, count ? count : 1, sizeof(kodo_armap_entry));
  if (entries == nullptr) return false;
  char *strings = (char *)kodo_alloc(abfd, stringsize + 1);
  if (strings == nullptr) return false;
  memcpy(strings, raw + count * width, (size_t)stringsize);
  strings[stringsize] = '\0';

  kodo_cursor positions = kodo_cursor::make(raw, (size_t)(count * width));
  kodo_cursor names = kodo_cursor::make(strings, (size_t)stringsize);
  kodo_ufile_ptr bound = ardata->file_size;
  for (uint64_t i = 0; i < count; i++) {
    uint64_t pos = positions.get(width, true);
    const char *name = names.cstring();
    /* Every entry needs a name and a member inside the file.  */
    if (name == nullptr || pos > (uint64_t)INT64_MAX || (bound != 0 && pos >= bound)) {
      kodo_set_error(kodo_error_malformed_archive);
      return false;
    }
    entries[i].name = name;
    entries[i].file_offset = (kodo_file_ptr)pos;
  }
  ardata->symdefs = entries;
  ardata->symdef_count = count;
  return true;
}

/* Reads a System V ("/") or 64-bit ("/SYM64/") map at the current position;
   WIDTH is 4 or 8.  */
static bool do_slurp_coff_armap(kodo_file *abfd, unsigned int width) {
  kodo_archive_data *ardata = kodo_ardata(abfd);
  kodo_archive_element_data *mapdata = abfd->target->read_ar_hdr(abfd);
  if (mapdata == nullptr) return false;
  kodo_size_type parsed_size = mapdata->parsed_size;
  kodo_release(abfd, mapdata);

  uint8_t count_bytes[8];
  if (parsed_size < width || kodo_bread(count_bytes, width, abfd) != width) {
    if (kodo_get_error() != kodo_error_system_call) kodo_set_error(kodo_error_malformed_archive);
    return false;
  }
  uint64_t count = width == 4 ? kodo_getb32(count_bytes) : kodo_getb64(count_bytes);
  kodo_size_type raw_size = parsed_size - width;
  /* The positions must fit the member; the names follow them.  */
  if ((width == 4 && count >= ((uint64_t)1 << 60)) || count > raw_size / width) {
    kodo_set_error(kodo_error_malformed_archive);
    return false;
  }

  uint8_t *raw = read_member_data(abfd, raw_size);
  if (raw == nullptr) return false;
  bool ok = fill_sysv_map(abfd, raw, raw_size, count, width);
  free(raw);
  if (!ok) return false;

  kodo_file_ptr after = kodo_tell(abfd);
  ardata->first_file_filepos = after + (after % 2);
  abfd->has_armap = 1;

  if (width == 4) {
    /* A second map member named "/ " is skipped too.  */
    if (kodo_seek(abfd, ardata->first_file_filepos, SEEK_SET) == 0) {
      kodo_archive_element_data *tmp = abfd->target->read_ar_hdr(abfd);
      if (tmp) {
        if (tmp->header[0] == '/' && tmp->header[1] == ' ')
          ardata->first_file_filepos += (kodo_file_ptr)((tmp->parsed_size + KODO_AR_HDR_SIZE + 1) & ~(kodo_size_type)1);
        kodo_release(abfd, tmp);
      }
    }
    kodo_set_error(kodo_error_no_error);
  }
  return true;
}

/* Reads the header and data of a map member at the current position into
   the archive's pool (its names stay pointed at); *SIZE gets the bytes.  */
static uint8_t *read_map_member(kodo_file *abfd, kodo_size_type *size) {
  kodo_archive_element_data *mapdata = abfd->target->read_ar_hdr(abfd);
  if (mapdata == nullptr) return nullptr;
  kodo_size_type parsed_size = mapdata->parsed_size;
  kodo_release(abfd, mapdata);
  uint8_t *heap = read_member_data(abfd, parsed_size);
  if (heap == nullptr) return nullptr;
  uint8_t *raw = (uint8_t *)kodo_alloc(abfd, parsed_size + 1);
  if (raw) memcpy(raw, heap, (size_t)parsed_size + 1);
  free(heap);
  *size = parsed_size;
  return raw;
}

/* Installs COUNT map entries of {name offset, member position}, 4 bytes
   each in the header byte order, naming strings of the string area.  */
static bool install_bsd_entries(kodo_file *abfd, kodo_cursor entries, uint64_t count, const char *strings,
                                uint64_t stringsize) {
  kodo_archive_data *ardata = kodo_ardata(abfd);
  bool big = abfd->target->header_order == kodo_endian_big;
  kodo_armap_entry *set = (kodo_armap_entry *)kodo_zalloc2(abfd, count ? count : 1, sizeof(kodo_armap_entry));
  if (set == nullptr) return false;
  kodo_ufile_ptr bound = ardata->file_size;
  for (uint64_t i = 0; i < count; i++) {
    uint64_t name_offset = entries.get32(big);
    uint64_t pos = entries.get32(big);
    const char *name = kodo_string_at(strings, stringsize, name_offset);
    if (name == nullptr || (bound != 0 && pos >= bound)) {
      kodo_set_error(kodo_error_malformed_archive);
      return false;
    }
    set[i].name = name;
    set[i].file_offset = (kodo_file_ptr)pos;
  }
  ardata->symdefs = set;
  ardata->symdef_count = count;
  kodo_file_ptr after = kodo_tell(abfd);
  ardata->first_file_filepos = after + (after % 2);
  abfd->has_armap = 1;
  return true;
}

/* Reads a BSD ("__.SYMDEF") map at the current position.  */
static bool do_slurp_bsd_armap(kodo_file *abfd) {
  kodo_size_type parsed_size;
  uint8_t *raw = read_map_member(abfd, &parsed_size);
  if (raw == nullptr) return false;
  kodo_cursor c = kodo_cursor::make(raw, (size_t)parsed_size);
  bool big = abfd->target->header_order == kodo_endian_big;
  uint64_t count = c.get32(big) / 8;
  if (!c.ok() || count * 8 > parsed_size - 4) {
    kodo_set_error(kodo_error_wrong_format);
    return false;
  }
  kodo_cursor entries = c.sub(count * 8);
  uint64_t stringsize = c.get32(big);
  if (!c.ok() || stringsize > c.left()) {
    kodo_set_error(kodo_error_malformed_archive);
    return false;
  }
  return install_bsd_entries(abfd, entries, count, (const char *)c.ptr, stringsize);
}

/* Peeks at the 16-byte name of the header at the current position: 16 when
   it is all there, 0 at the end of the file, -1 otherwise.  */
static int peek_name(kodo_file *abfd, char nextname[17]) {
  kodo_size_type got = kodo_bread(nextname, 16, abfd);
  if (got == 0) return 0;
  if (got != 16) return -1;
  nextname[16] = '\0';
  if (kodo_seek(abfd, -16, SEEK_CUR) != 0) return -1;
  return 16;
}

bool kodo_slurp_armap(kodo_file *abfd) {
  char nextname[17];
  int got = peek_name(abfd, nextname);
  if (got == 0) return true;
  if (got < 0) return false;

  if (memcmp(nextname, "__.SYMDEF       ", 16) == 0 || memcmp(nextname, "__.SYMDEF/      ", 16) == 0)
    return do_slurp_bsd_armap(abfd);
  if (memcmp(nextname, "/               ", 16) == 0) return do_slurp_coff_armap(abfd, 4);
  if (memcmp(nextname, "/SYM64/         ", 16) == 0) return kodo_elf64_archive_slurp_armap(abfd);
  if (memcmp(nextname, "#1/20           ", 16) == 0) {
    /* A BSD map whose name is stored after its header.  */
    char extname[KODO_AR_HDR_SIZE + 20];
    if (kodo_bread(extname, sizeof extname, abfd) != sizeof extname) return false;
    if (kodo_seek(abfd, -(kodo_file_ptr)sizeof extname, SEEK_CUR) != 0) return false;
    const char *name = extname + KODO_AR_HDR_SIZE;
    if (memcmp(name, "__.SYMDEF SORTED", 16) == 0 || memcmp(name, "__.SYMDEF", 9) == 0) return do_slurp_bsd_armap(abfd);
  }
  abfd->has_armap = 0;
  return true;
}

bool kodo_elf64_archive_slurp_armap(kodo_file *abfd) {
  char nextname[17];
  int got = peek_name(abfd, nextname);
  if (got == 0) return true;
  if (got < 0) return false;
  if (memcmp(nextname, "/               ", 16) == 0) return do_slurp_coff_armap(abfd, 4);
  if (memcmp(nextname, "/SYM64/         ", 16) != 0) {
    abfd->has_armap = 0;
    return true;
  }
  return do_slurp_coff_armap(abfd, 8);
}

bool kodo_slurp_bsd_armap_f2(kodo_file *abfd) {
  char nextname[17];
  int got = peek_name(abfd, nextname);
  if (got == 0) return true;
  if (got < 0) return false;
  if (memcmp(nextname, "__.SYMDEF       ", 16) == 0 || memcmp(nextname, "__.SYMDEF/      ", 16) == 0)
    return do_slurp_bsd_armap(abfd);
  if (memcmp(nextname, "/               ", 16) != 0) {
    abfd->has_armap = 0;
    return true;
  }

  kodo_size_type parsed_size;
  uint8_t *raw = read_map_member(abfd, &parsed_size);
  if (raw == nullptr) return false;
  kodo_cursor c = kodo_cursor::make(raw, (size_t)parsed_size);
  bool big = abfd->target->header_order == kodo_endian_big;
  uint64_t count = c.get16(big);
  if (!c.ok() || count * 8 > parsed_size - 2) {
    kodo_set_error(kodo_error_wrong_format);
    return false;
  }
  uint64_t stringsize = c.get32(big);
  const char *strings = (const char *)c.ptr;
  c.skip(stringsize);
  kodo_cursor entries = c.sub(count * 8);
  if (!c.ok()) {
    kodo_set_error(kodo_error_malformed_archive);
    return false;
  }
  return install_bsd_entries(abfd, entries, count, strings, stringsize);
}

/* The long-name table.  */

bool _kodo_slurp_extended_name_table(kodo_file *abfd) {
  kodo_archive_data *ardata = kodo_ardata(abfd);
  if (kodo_seek(abfd, ardata->first_file_filepos, SEEK_SET) != 0) return false;
  char nextname[17];
  if (kodo_bread(nextname, 16, abfd) != 16) return true;
  if (kodo_seek(abfd, -16, SEEK_CUR) != 0) return false;
  if (memcmp(nextname, "ARFILENAMES/    ", 16) != 0 && memcmp(nextname, "//              ", 16) != 0) {
    ardata->extended_names = nullptr;
    ardata->extended_names_size = 0;
    return true;
  }

  kodo_archive_element_data *namedata = abfd->target->read_ar_hdr(abfd);
  if (namedata == nullptr) return false;
  kodo_size_type size = namedata->parsed_size;
  uint8_t *heap = read_member_data(abfd, size);
  if (heap == nullptr) {
    kodo_release(abfd, namedata);
    return false;
  }
  char *names = (char *)kodo_zalloc(abfd, size + 1);
  if (names == nullptr) {
    free(heap);
    kodo_release(abfd, namedata);
    return false;
  }
  memcpy(names, heap, (size_t)size);
  free(heap);

  /* Each name ends at its newline, or at the "/" before it.  */
  for (char *p = names; p < names + size; p++) {
    if (*p == '\n') p[p > names && p[-1] == '/' ? -1 : 0] = '\0';
    if (*p == '\\') *p = '/';
  }
  names[size] = '\0';
  ardata->extended_names = names;
  ardata->extended_names_size = size;

  kodo_file_ptr after = kodo_tell(abfd);
  ardata->first_file_filepos = after + (after % 2);
  return true;
}

/* Recognition.  */

const kodo_target *kodo_generic_archive_p(kodo_file *abfd) {
  char armag[KODO_SARMAG];
  if (kodo_bread(armag, KODO_SARMAG, abfd) != KODO_SARMAG) {
    _kodo_probe_not_this_format();
    return nullptr;
  }
  abfd->is_thin_archive = memcmp(armag, KODO_ARMAGT, KODO_SARMAG) == 0;
  if (memcmp(armag, KODO_ARMAG, KODO_SARMAG) != 0 && memcmp(armag, KODO_ARMAGB, KODO_SARMAG) != 0 &&
      !abfd->is_thin_archive)
    return nullptr;

  void *tdata_hold = abfd->format_data;
  kodo_archive_data *ardata = (kodo_archive_data *)kodo_zalloc(abfd, sizeof(kodo_archive_data));
  if (ardata == nullptr) return nullptr;
  abfd->format_data = ardata;
  ardata->first_file_filepos = KODO_SARMAG;
  if (abfd->member_data)
    ardata->file_size = kodo_arch_eltdata(abfd)->parsed_size;
  else
    ardata->file_size = kodo_get_size(abfd);
  abfd->has_armap = 0;

  if (!abfd->target->slurp_armap(abfd) || !abfd->target->slurp_extended_name_table(abfd)) {
    _kodo_probe_not_this_format();
    kodo_release(abfd, ardata);
    abfd->format_data = tdata_hold;
    return nullptr;
  }

  if (abfd->has_armap) {
    /* An archive of another target's objects is not ours.  A first member
       that could not be read for want of memory says nothing either way:
       the probe ends with that error.  */
    kodo_file *first = kodo_openr_next_archived_file(abfd, nullptr);
    bool refused;
    if (first == nullptr)
      refused = kodo_get_error() == kodo_error_no_memory;
    else {
      first->target_defaulted = 0;
      if (!kodo_check_format(first, kodo_object))
        refused = kodo_get_error() == kodo_error_no_memory;
      else if ((refused = first->target != abfd->target))
        kodo_set_error(kodo_error_wrong_object_format);
    }
    if (refused) {
      _kodo_archive_close_cache(ardata);
      kodo_release(abfd, ardata);
      abfd->format_data = tdata_hold;
      return nullptr;
    }
    kodo_set_error(kodo_error_no_error);
  }
  return abfd->target;
}

bool _kodo_generic_mkarchive(kodo_file *abfd) {
  kodo_archive_data *ardata = (kodo_archive_data *)kodo_zalloc(abfd, sizeof(kodo_archive_data));
  if (ardata == nullptr) return false;
  ardata->first_file_filepos = KODO_SARMAG;
  abfd->format_data = ardata;
  return true;
}

bool kodo_set_archive_head(kodo_file *output, kodo_file *first) {
  output->archive_head = first;
  return true;
}
