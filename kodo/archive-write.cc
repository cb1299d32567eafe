/* Writing archives: member headers, the long-name table, the System V
   symbol map, then each member's bytes.  */

#include "kodo/libkodo.h"
#include "quill/quill.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

// Writes an archive from a list of member files. _kodo_write_archive_contents gives a header to
// each member that has none, builds the long-name table, then writes the magic, the symbol map,
// the table and the members. The table is built before the map is written because the map records
// member positions, which depend on the table's length. Header fields are fixed-width text, filled
// with spaces and without a terminator; _kodo_ar_spacepad returns false when a value had to be
// cut, so that a caller can refuse it.
bool _kodo_ar_spacepad(char *field, size_t width, const char *format, long value) {
  char buf[20];
  int len = snprintf(buf, sizeof buf, format, value);
  size_t n = len < 0 ? 0 : (size_t)len;
  // snprintf returns the length it wanted, which can be more than buf holds.
  if (n > sizeof buf - 1) n = sizeof buf - 1;
  if (n < width) {
    memcpy(field, buf, n);
    memset(field + n, ' ', width - n);
    return true;
  }
  // Reached when the text fills the field or overruns it. Six digits in a 6-byte field are
  // complete and give true; seven leave the first six in the field and give false.
  memcpy(field, buf, width);
  return n == width;
}

/* An owner or group id into its FIELD of the header.  One that does not fit is
   stored as 0, after WARNING: cut, it would name another.  */
static void put_id(char *field, unsigned long id, kodo_file *member, const char *warning) {
  if (_kodo_ar_spacepad(field, sizeof(kodo_ar_hdr::ar_uid), "%ld", (long)id)) return;
  kodo_error_handler(warning, member, id);
  _kodo_ar_spacepad(field, sizeof(kodo_ar_hdr::ar_uid), "%ld", 0);
}

/* A header for a member that was not read from an archive, from the status
   of its file.  */
static bool ar_hdr_from_filesystem(kodo_file *abfd, kodo_file *member) {
  struct stat status;
  // A member held in memory has no file to ask, so its status is made up from the current time,
  // the running user and the buffer's size.
  if (member->flags & IN_MEMORY) {
    memset(&status, 0, sizeof status);
    status.st_mtime = time(nullptr);
    status.st_uid = getuid();
    status.st_gid = getgid();
    status.st_mode = 0644;
    status.st_size = (off_t)((kodo_in_memory *)member->stream)->size;
  } else if (member->filename == nullptr || stat(member->filename, &status) != 0) {
    kodo_set_error(kodo_error_on_input, member, kodo_error_system_call);
    return false;
  }
  // Time, owner, group and mode become constants, so that the same member contents give the same
  // header on each run. The size is kept, as it must match the data.
  if (abfd->flags & DETERMINISTIC) {
    status.st_mtime = 0;
    status.st_uid = 0;
    status.st_gid = 0;
    status.st_mode = 0644;
  }

  // One block holds the element data, the header right after it and one more byte. That byte stays
  // zero, since the memset below fills only the header, and so ends the header text.
  kodo_archive_element_data *ared =
      (kodo_archive_element_data *)kodo_zalloc(abfd, sizeof(*ared) + KODO_AR_HDR_SIZE + 1);
  if (ared == nullptr) return false;
  ared->header = (char *)(ared + 1);
  kodo_ar_hdr *hdr = (kodo_ar_hdr *)ared->header;
  memset(hdr, ' ', KODO_AR_HDR_SIZE);
  /* A time or size that does not fit its field is refused, not cut.  */
  if (!_kodo_ar_spacepad(hdr->ar_date, sizeof hdr->ar_date, "%-12ld", (long)status.st_mtime)) {
    kodo_set_error(kodo_error_on_input, member, kodo_error_bad_value);
    return false;
  }
  put_id(hdr->ar_uid, status.st_uid, member, _("warning: %B: user id %lu does not fit the member header: stored as 0"));
  put_id(hdr->ar_gid, status.st_gid, member,
         _("warning: %B: group id %lu does not fit the member header: stored as 0"));
  _kodo_ar_spacepad(hdr->ar_mode, sizeof hdr->ar_mode, "%-8lo", (long)status.st_mode);
  if (!_kodo_ar_spacepad(hdr->ar_size, sizeof hdr->ar_size, "%-10ld", (long)status.st_size)) {
    kodo_set_error(kodo_error_on_input, member, kodo_error_file_too_big);
    return false;
  }
  memcpy(hdr->ar_fmag, KODO_ARFMAG, 2);
  // This count, not the header text, is what write_contents copies by and what coff_write_armap
  // adds up to find member positions.
  ared->parsed_size = (kodo_size_type)status.st_size;
  member->member_data = ared;
  return true;
}

// Cuts a long base name to the target's limit. With a limit of 15, a name of 20 characters keeps
// its first 15 and gets no pad character; one of 3 gets the pad at index 3. The rest of the field
// is left alone, so it must already hold spaces.
void kodo_bsd_truncate_arname(kodo_file *abfd, const char *pathname, char *arhdr) {
  kodo_ar_hdr *hdr = (kodo_ar_hdr *)arhdr;
  size_t maxlen = abfd->target->archive_max_namelen;
  const char *filename = lbasename(pathname);
  size_t length = strlen(filename);
  if (length <= maxlen)
    memcpy(hdr->ar_name, filename, length);
  else {
    memcpy(hdr->ar_name, filename, maxlen);
    length = maxlen;
  }
  if (length < maxlen) hdr->ar_name[length] = abfd->target->archive_pad_char;
}

// Unlike the truncating form, this leaves the name field untouched when the name is too long; the
// long-name table builder fills it in later. A name of exactly the limit still gets its pad
// character if the field has a byte left, as with a limit of 15 in a 16-byte field.
void kodo_dont_truncate_arname(kodo_file *abfd, const char *pathname, char *arhdr) {
  if (abfd->flags & TRADITIONAL_FORMAT) {
    kodo_bsd_truncate_arname(abfd, pathname, arhdr);
    return;
  }
  kodo_ar_hdr *hdr = (kodo_ar_hdr *)arhdr;
  size_t maxlen = abfd->target->archive_max_namelen;
  const char *filename = lbasename(pathname);
  size_t length = strlen(filename);
  if (length <= maxlen) memcpy(hdr->ar_name, filename, length);
  if (length < maxlen || (length == maxlen && length < sizeof hdr->ar_name))
    hdr->ar_name[length] = abfd->target->archive_pad_char;
}

bool _kodo_generic_write_ar_hdr(kodo_file *archive, kodo_file *abfd) {
  return kodo_bwrite(kodo_arch_eltdata(abfd)->header, KODO_AR_HDR_SIZE, archive) == KODO_AR_HDR_SIZE;
}

/* PATH relative to the directory of REF_PATH (the archive).  */
static const char *adjust_relative_path(const char *path, const char *ref_path) {
  // The result lives in this static buffer and holds only until the next call.
  static std::string pathbuf;
  const char *e1 = path;
  const char *e2 = ref_path;
  // Drops the leading directories both paths share, then climbs out of those left in REF_PATH. For
  // "lib/a.o" and "lib/out/x.a" the shared "lib/" goes, "out/" is left to climb, and the result is
  // "../a.o".
  for (;;) {
    const char *s1 = strchr(e1, '/');
    const char *s2 = strchr(e2, '/');
    if (s1 == nullptr || s2 == nullptr || s1 - e1 != s2 - e2 || strncmp(e1, e2, (size_t)(s1 - e1)) != 0) break;
    e1 = s1 + 1;
    e2 = s2 + 1;
  }
  pathbuf.clear();
  for (const char *p = e2; (p = strchr(p, '/')) != nullptr; p++) pathbuf += "../";
  pathbuf += e1;
  return pathbuf.c_str();
}

/* The path a thin archive records for a member.  */
static const char *thin_member_name(kodo_file *member) {
  const char *filename = member->filename;
  // A member inside an ordinary archive has no file of its own to name, so the path recorded is
  // that of the archive holding it.
  if (member->containing_archive && !member->containing_archive->is_thin_archive)
    filename = member->containing_archive->filename;
  return filename;
}

/* Whether the directory part of PATH has a ".", ".." or empty component,
   which a path made relative by leading components alone would count
   wrong.  */
static bool has_dot_directory(const char *path) {
  const char *slash = strrchr(path, '/');
  // Only components followed by a slash are looked at, so the file name itself may be anything,
  // and a path without a slash gives false. The bound on p also ensures that strchr finds a slash.
  // An absolute path gives true through its empty first component.
  for (const char *p = path; slash && p <= slash;) {
    const char *end = strchr(p, '/');
    size_t len = (size_t)(end - p);
    if (len == 0 || (len == 1 && p[0] == '.') || (len == 2 && p[0] == '.' && p[1] == '.')) return true;
    p = end + 1;
  }
  return false;
}

/* The name a thin archive stores for FILENAME: one the reader, which takes
   a relative name from the archive's directory, finds the file by.  A
   relative name is made relative to the archive's directory; when the
   archive was named by an absolute path or through "." or "..", the file's
   absolute path is stored.  Null with system_call when the current
   directory cannot be found.  */
static const char *thin_stored_name(kodo_file *abfd, const char *filename) {
  if (abfd->filename == nullptr || filename[0] == '/') return filename;
  if (abfd->filename[0] != '/' && !has_dot_directory(abfd->filename))
    return adjust_relative_path(filename, abfd->filename);
  // As in adjust_relative_path, the result is overwritten by the next call, so the caller must
  // copy it first.
  static std::string absolute;
  char *cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) {
    kodo_set_error(kodo_error_system_call);
    return nullptr;
  }
  absolute = cwd;
  free(cwd);
  // In the root directory cwd is already "/", and a second slash would make an empty component.
  if (absolute.back() != '/') absolute += '/';
  absolute += filename;
  return absolute.c_str();
}

/* Whether the ordinary archive ABFD stores the base name NAME (LEN bytes)
   of MEMBER in its long-name table.  Besides names too long for the name
   field, a name with a space goes there when no pad "/" would follow it
   within the field's first MAXNAME bytes: the reader would end it at the
   space, or take a leading space for an offset into the table.  */
static bool name_in_table(kodo_file *abfd, kodo_file *member, const char *name, size_t len, unsigned int maxname) {
  if (abfd->flags & TRADITIONAL_FORMAT) return false;
  if (len > maxname) return true;
  // With a limit of 15 and "/" as pad, "a b" stays in the field as "a b/", while a name of 15
  // characters with a space in it goes to the table.
  return (len >= maxname || member->target->archive_pad_char != '/') && memchr(name, ' ', len) != nullptr;
}

/* The entry ABFD's long-name table holds for MEMBER; null when its name
   field holds the name, or with *FAILED set when no entry can be made.  */
static const char *table_entry(kodo_file *abfd, kodo_file *member, bool *failed) {
  // In a thin archive every member goes through the table, however short its name. Only this
  // branch sets *failed, so callers must clear it first.
  if (abfd->is_thin_archive) {
    const char *stored = thin_stored_name(abfd, thin_member_name(member));
    *failed = stored == nullptr;
    return stored;
  }
  const char *normal = lbasename(member->filename);
  return name_in_table(abfd, member, normal, strlen(normal), abfd->target->archive_max_namelen) ? normal : nullptr;
}

/* The reader ends a table entry at its newline and takes each backslash
   in it for "/".  */
static bool entry_reads_back(const char *entry) { return strpbrk(entry, "\n\\") == nullptr; }

// Lets a caller test a name before anything is written. Targets with another table builder always
// give true. So does a member whose entry cannot be made; that failure comes out when the table is
// built.
bool kodo_archive_name_reads_back(kodo_file *abfd, kodo_file *member) {
  if (abfd->target->construct_extended_name_table != _kodo_archive_coff_construct_extended_name_table) return true;
  bool failed = false;
  const char *entry = table_entry(abfd, member, &failed);
  return entry == nullptr || entry_reads_back(entry);
}

// Works in two passes over the members: the first adds up the entry sizes and corrects names kept
// in the header, the second fills the table and stores each offset. Both must choose the same
// members, or the table is overrun. On failure, or when no entry is needed, *tabloc stays null and
// *tablen 0.
bool _kodo_construct_extended_name_table(kodo_file *abfd, bool trailing_slash, char **tabloc, kodo_size_type *tablen) {
  unsigned int maxname = abfd->target->archive_max_namelen;
  kodo_size_type total_namelen = 0;
  const char *last_filename = nullptr;
  *tabloc = nullptr;
  *tablen = 0;

  for (kodo_file *current = abfd->archive_head; current; current = current->next_member) {
    if (abfd->is_thin_archive) {
      const char *filename = thin_member_name(current);
      // Neighbouring members with the same path share one entry, as happens when several come from
      // one ordinary archive. The second pass repeats this test and reuses the offset.
      if (last_filename && strcmp(last_filename, filename) == 0) continue;
      last_filename = filename;
    }
    bool failed = false;
    const char *entry = table_entry(abfd, current, &failed);
    if (failed) return false;
    if (entry != nullptr) {
      if (!entry_reads_back(entry)) {
        kodo_set_error(kodo_error_on_input, current, kodo_error_bad_value);
        return false;
      }
      // One byte for the newline and one for the optional slash: a name of 18 characters takes 20
      // bytes.
      total_namelen += strlen(entry) + 1 + (trailing_slash ? 1 : 0);
      continue;
    }
    const char *normal = lbasename(current->filename);
    size_t thislen = strlen(normal);
    if (thislen > maxname) thislen = maxname;
    /* A name that fits: make sure the name field holds it.  */
    char *hdr = kodo_arch_eltdata(current)->header;
    char pad = current->target->archive_pad_char;
    // A header kept from another archive may hold an old name or a table offset that means nothing
    // here, so the name is compared and rewritten if it differs.
    if (strncmp(normal, hdr, thislen) != 0 || (thislen < sizeof(((kodo_ar_hdr *)0)->ar_name) && hdr[thislen] != pad)) {
      memcpy(hdr, normal, thislen);
      if (thislen < maxname || (thislen == maxname && thislen < sizeof(((kodo_ar_hdr *)0)->ar_name)))
        hdr[thislen] = pad;
    }
  }

  if (total_namelen == 0) return true;

  char *table = (char *)kodo_zalloc(abfd, total_namelen);
  if (table == nullptr) return false;
  char *strptr = table;
  last_filename = nullptr;
  kodo_size_type last_stroff = 0;

  for (kodo_file *current = abfd->archive_head; current; current = current->next_member) {
    const char *filename;
    if (abfd->is_thin_archive)
      filename = thin_member_name(current);
    else {
      filename = lbasename(current->filename);
      if (!name_in_table(abfd, current, filename, strlen(filename), maxname)) continue;
    }

    kodo_size_type stroff;
    if (abfd->is_thin_archive && last_filename && strcmp(last_filename, filename) == 0)
      stroff = last_stroff;
    else {
      last_filename = filename;
      const char *stored = abfd->is_thin_archive ? thin_stored_name(abfd, filename) : filename;
      if (stored == nullptr) return false;
      size_t len = strlen(stored);
      // The offset counts from the start of the table, not of the archive. A first entry of 20
      // bytes puts the second at 20, stored as "/20" when the pad character is "/".
      stroff = (kodo_size_type)(strptr - table);
      last_stroff = stroff;
      memcpy(strptr, stored, len);
      strptr += len;
      if (trailing_slash) *strptr++ = '/';
      *strptr++ = '\n';
    }

    kodo_ar_hdr *hdr = (kodo_ar_hdr *)kodo_arch_eltdata(current)->header;
    memset(hdr->ar_name, ' ', sizeof hdr->ar_name);
    hdr->ar_name[0] = current->target->archive_pad_char;
    // origin is where the member's data starts, so taking off its archive's own origin and one
    // header length gives the header's place. With a 60-byte header, data at 128 in an archive
    // starting at 0 gives 68.
    if (abfd->is_thin_archive && current->origin > 0 && current->containing_archive) {
      /* A member of another archive: "offset:position" of its header
         there.  */
      kodo_ufile_ptr hdrpos = current->origin - current->containing_archive->origin - KODO_AR_HDR_SIZE;
      char text[48];
      int n = snprintf(text, sizeof text, "%ld:%ld", (long)stroff, (long)hdrpos);
      // One byte of the usable width already holds the pad character. A text that is too long is
      // refused, since a cut number would point to another place.
      if (n < 0 || (size_t)n > maxname - 1u) {
        kodo_set_error(kodo_error_bad_value);
        return false;
      }
      memcpy(hdr->ar_name + 1, text, (size_t)n);
      memset(hdr->ar_name + 1 + n, ' ', maxname - 1 - (size_t)n);
    } else if (!_kodo_ar_spacepad(hdr->ar_name + 1, maxname - 1, "%-ld", (long)stroff)) {
      kodo_set_error(kodo_error_file_too_big);
      return false;
    }
  }

  *tabloc = table;
  *tablen = total_namelen;
  return true;
}

// Entries end in a slash and a newline here, and the name returned goes into the header that
// write_contents puts before the table.
bool _kodo_archive_coff_construct_extended_name_table(kodo_file *abfd, char **tabloc, kodo_size_type *tablen,
                                                      const char **name) {
  *name = "//";
  return _kodo_construct_extended_name_table(abfd, true, tabloc, tablen);
}

static bool write_contents(kodo_file *arch, std::vector<kodo_file *> &made_headers);

bool _kodo_write_archive_contents(kodo_file *arch) {
  /* Headers made here live in the archive's pool: the members must not
     keep them once the archive is written.  */
  std::vector<kodo_file *> made_headers;
  bool ok = write_contents(arch, made_headers);
  for (kodo_file *member : made_headers) member->member_data = nullptr;
  return ok;
}

// Everything that sets a length is settled before the first byte goes out: headers first, then the
// table. Members given a header here are added to made_headers at once, so the caller can clear
// them even after a failure halfway.
static bool write_contents(kodo_file *arch, std::vector<kodo_file *> &made_headers) {
  bool makemap = arch->has_armap;
  bool hasobjects = false;

  for (kodo_file *current = arch->archive_head; current; current = current->next_member) {
    // Member data is read back further down, so a member that is itself open for writing is
    // refused.
    if (current->direction == kodo_write_direction || current->direction == kodo_both_direction) {
      kodo_set_error(kodo_error_on_input, current, kodo_error_invalid_operation);
      return false;
    }
    if (current->member_data == nullptr) {
      if (!ar_hdr_from_filesystem(arch, current)) return false;
      made_headers.push_back(current);
      arch->target->truncate_arname(arch, current->filename, kodo_arch_eltdata(current)->header);
    } else if (kodo_arch_eltdata(current)->extra_size != 0) {
      /* A BSD long name does not travel: the size field counts only
         the data written.  */
      kodo_ar_hdr *hdr = (kodo_ar_hdr *)kodo_arch_eltdata(current)->header;
      if (!_kodo_ar_spacepad(hdr->ar_size, sizeof hdr->ar_size, "%-10ld",
                             (long)kodo_arch_eltdata(current)->parsed_size)) {
        kodo_set_error(kodo_error_on_input, current, kodo_error_file_too_big);
        return false;
      }
    }
    // The format check stops at the first object found. With no object among the members, no map
    // is written even if one was asked for.
    if (makemap && !hasobjects && kodo_check_format(current, kodo_object)) hasobjects = true;
  }

  char *etable = nullptr;
  kodo_size_type elength = 0;
  const char *ename = nullptr;
  if (!arch->target->construct_extended_name_table(arch, &etable, &elength, &ename)) return false;

  if (kodo_seek(arch, 0, SEEK_SET) != 0) return false;
  if (kodo_bwrite(arch->is_thin_archive ? KODO_ARMAGT : KODO_ARMAG, KODO_SARMAG, arch) != KODO_SARMAG) return false;

  if (makemap && hasobjects) {
    // The map writer takes the length as an unsigned int, which would cut a larger one.
    if (elength > 0xffffffffu) {
      kodo_set_error(kodo_error_file_too_big);
      return false;
    }
    if (!_kodo_compute_and_write_armap(arch, (unsigned int)elength)) return false;
  }

  if (elength != 0) {
    kodo_ar_hdr hdr;
    memset(&hdr, ' ', sizeof hdr);
    memcpy(hdr.ar_name, ename, strlen(ename));
    // The table's size field counts its padding: a length of 21 is stored as 22, and the newline
    // below supplies the extra byte. For members the size field keeps the odd length.
    if (!_kodo_ar_spacepad(hdr.ar_size, sizeof hdr.ar_size, "%-10ld", (long)((elength + 1) & ~(kodo_size_type)1))) {
      kodo_set_error(kodo_error_file_too_big);
      return false;
    }
    memcpy(hdr.ar_fmag, KODO_ARFMAG, 2);
    if (kodo_bwrite(&hdr, sizeof hdr, arch) != sizeof hdr || kodo_bwrite(etable, elength, arch) != elength)
      return false;
    if ((elength % 2) == 1 && kodo_bwrite("\n", 1, arch) != 1) return false;
  }

  uint8_t buffer[8192];
  for (kodo_file *current = arch->archive_head; current; current = current->next_member) {
    if (!current->target->write_ar_hdr(arch, current)) return false;
    // A thin archive stores headers only; the data stays in the members' files.
    if (arch->is_thin_archive) continue;
    kodo_size_type remaining = kodo_arch_eltdata(current)->parsed_size;
    if (kodo_seek(current, 0, SEEK_SET) != 0) return false;
    while (remaining) {
      kodo_size_type amt = remaining < sizeof buffer ? remaining : sizeof buffer;
      if (kodo_bread(buffer, amt, current) != amt) {
        // A short read with no system error behind it means the member ended before the size in
        // its header, so it is reported as truncated.
        kodo_error err = kodo_get_error();
        if (err != kodo_error_system_call) err = kodo_error_file_truncated;
        kodo_set_error(kodo_error_on_input, current, err);
        return false;
      }
      if (kodo_bwrite(buffer, amt, arch) != amt) return false;
      remaining -= amt;
    }
    // Members start at even positions. coff_write_armap rounds its positions the same way, and the
    // two must agree or the map points to the wrong bytes.
    if ((kodo_arch_eltdata(current)->parsed_size % 2) == 1 && kodo_bwrite("\n", 1, arch) != 1) return false;
  }

  if (makemap && hasobjects) {
    // Each false return brings a warning and another try, up to five. The archive counts as
    // written even if the last one fails.
    for (int tries = 1; tries < 6; tries++) {
      if (arch->target->update_armap_timestamp(arch)) break;
      kodo_error_handler(
          _("Warning: writing archive was slow: "
            "rewriting timestamp\n"));
    }
  }
  return true;
}

bool _kodo_compute_and_write_armap(kodo_file *arch, unsigned int elength) {
  // Turns the table's length into the space it takes in the archive, padding and header included:
  // 21 becomes 22 plus the header. Zero stays zero, as no table is written then.
  if (elength != 0) elength = ((elength + 1) & ~1u) + KODO_AR_HDR_SIZE;

  kodo_size_type orl_max = 1024;
  kodo_size_type orl_count = 0;
  kodo_size_type stridx = 0;
  kodo_armap_symbol *map = (kodo_armap_symbol *)kodo_malloc2(orl_max, sizeof(kodo_armap_symbol));
  if (map == nullptr) return false;
  /* Everything allocated from here on goes when the map is written.  */
  void *first_name = kodo_alloc(arch, 1);
  if (first_name == nullptr) {
    free(map);
    return false;
  }

  while (arch->archive_head && arch->archive_head->filename && strcmp(arch->archive_head->filename, "__.SYMDEF") == 0) {
    /* Taken for an old index, which the new one replaces.  */
    kodo_error_handler(_("warning: %B: member dropped: its name is that "
                         "of an archive index"),
                       arch->archive_head);
    arch->archive_head = arch->archive_head->next_member;
  }

  kodo_symbol **syms = nullptr;
  long syms_max = 0;
  bool ret = false;
  // Symbols are gathered in member order, which coff_write_armap relies on when it matches them to
  // positions in a single pass.
  for (kodo_file *current = arch->archive_head; current; current = current->next_member) {
    if (!kodo_check_format(current, kodo_object) || !(current->flags & HAS_SYMS)) continue;
    long storage = current->target->get_symtab_upper_bound(current);
    if (storage < 0) goto done;
    if (storage != 0) {
      // The array is reused from member to member and replaced only when too small. Its old
      // contents are not needed, so it is freed first instead of being copied.
      if (storage > syms_max) {
        free(syms);
        syms_max = storage;
        syms = (kodo_symbol **)kodo_malloc((kodo_size_type)syms_max);
        if (syms == nullptr) goto done;
      }
      long symcount = current->target->canonicalize_symtab(current, syms);
      if (symcount < 0) goto done;
      for (long i = 0; i < symcount; i++) {
        kodo_symbol *sym = syms[i];
        unsigned int flags = sym->flags;
        kodo_section *sec = sym->section;
        // The map takes symbols a member offers to others: global, weak, indirect, unique or
        // common ones. An undefined symbol is left out whatever its flags, as the member only
        // refers to it.
        if (!((flags & (SYM_GLOBAL | SYM_WEAK | SYM_INDIRECT | SYM_UNIQUE_GLOBAL)) != 0 || kodo_is_com_section(sec)) ||
            kodo_is_und_section(sec))
          continue;
        if (orl_count == orl_max) {
          kodo_armap_symbol *grown = (kodo_armap_symbol *)kodo_realloc2(map, orl_max * 2, sizeof(kodo_armap_symbol));
          // On failure the old map is still held, and the code at done frees it.
          if (grown == nullptr) goto done;
          map = grown;
          orl_max *= 2;
        }
        size_t namelen = strlen(sym->name);
        char **name = (char **)kodo_alloc(arch, sizeof(char *));
        if (name == nullptr) goto done;
        *name = (char *)kodo_alloc(arch, namelen + 1);
        if (*name == nullptr) goto done;
        // The name is copied because free_cached_info is called on this member before write_armap
        // reads the map.
        memcpy(*name, sym->name, namelen + 1);
        map[orl_count].name = name;
        map[orl_count].member = current;
        map[orl_count].name_offset = (int)stridx;
        orl_count++;
        stridx += namelen + 1;
        // Checked after each symbol, so the next cast of stridx to int above is in range.
        if (stridx > 0x7fffffff || orl_count > 0xffffffffu) {
          kodo_set_error(kodo_error_file_too_big);
          goto done;
        }
      }
    }
    if (!current->target->free_cached_info(current)) goto done;
  }

  ret = arch->target->write_armap(arch, elength, map, (unsigned int)orl_count, (int)stridx);
done:
  free(syms);
  free(map);
  // Success and failure both pass through here, so the name copies never stay in the archive's
  // pool.
  kodo_release(arch, first_name);
  return ret;
}

// Writes the map as a count, one 4-byte position for each symbol, then the names with their
// terminators. For "foo" and "ab" that is 4 + 8 + 7 = 19 bytes, padded to 20. elength must already
// include the table's header and padding, as _kodo_compute_and_write_armap passes it.
bool coff_write_armap(kodo_file *arch, unsigned int elength, kodo_armap_symbol *map, unsigned int symbol_count,
                      int stridx) {
  kodo_size_type ranlibsize = (kodo_size_type)symbol_count * 4;
  kodo_size_type mapsize = 4 + ranlibsize + (kodo_size_type)stridx;
  bool padit = (mapsize & 1) != 0;
  if (padit) mapsize++;
  // The first member follows the magic, the map with its header, and the table. With an 8-byte
  // magic, 60-byte headers, a 20-byte map and no table, that is 88.
  kodo_size_type member_pos = mapsize + elength + KODO_AR_HDR_SIZE + KODO_SARMAG;

  kodo_ar_hdr hdr;
  memset(&hdr, ' ', sizeof hdr);
  hdr.ar_name[0] = '/';
  long date = (arch->flags & DETERMINISTIC) ? 0 : (long)time(nullptr);
  _kodo_ar_spacepad(hdr.ar_date, sizeof hdr.ar_date, "%ld", date);
  _kodo_ar_spacepad(hdr.ar_uid, sizeof hdr.ar_uid, "%ld", 0);
  _kodo_ar_spacepad(hdr.ar_gid, sizeof hdr.ar_gid, "%ld", 0);
  _kodo_ar_spacepad(hdr.ar_mode, sizeof hdr.ar_mode, "%-7lo", 0);
  if (!_kodo_ar_spacepad(hdr.ar_size, sizeof hdr.ar_size, "%-10ld", (long)mapsize)) {
    kodo_set_error(kodo_error_file_too_big);
    return false;
  }
  memcpy(hdr.ar_fmag, KODO_ARFMAG, 2);
  if (kodo_bwrite(&hdr, sizeof hdr, arch) != sizeof hdr) return false;
  if (!kodo_write_bigendian_4byte_int(arch, symbol_count)) return false;

  kodo_file *current = arch->archive_head;
  unsigned int count = 0;
  // Goes through members and map side by side, so symbols of one member must stand together and in
  // member order. A member without symbols only moves the position on.
  while (current && count < symbol_count) {
    while (count < symbol_count && map[count].member == current) {
      /* The map holds 32-bit positions: a member beyond them cannot be
         indexed.  */
      if (member_pos > 0xffffffffu) {
        kodo_set_error(kodo_error_file_too_big);
        return false;
      }
      if (!kodo_write_bigendian_4byte_int(arch, (unsigned int)member_pos)) return false;
      count++;
    }
    // Follows what write_contents will write: header, data unless the archive is thin, and
    // padding. From 88, a 60-byte header and 5 bytes of data lead to 153, rounded to 154.
    member_pos += KODO_AR_HDR_SIZE;
    if (!arch->is_thin_archive) member_pos += kodo_arch_eltdata(current)->parsed_size;
    member_pos += member_pos % 2;
    current = current->next_member;
  }

  // Names go out in the order of the positions above, since a reader pairs the two by their place
  // in the list.
  for (count = 0; count < symbol_count; count++) {
    size_t len = strlen(*map[count].name) + 1;
    if (kodo_bwrite(*map[count].name, len, arch) != len) return false;
  }
  // The padding is a zero byte, the terminator of the empty string, and is already counted in the
  // map's size.
  if (padit && kodo_bwrite("", 1, arch) != 1) return false;
  return true;
}
