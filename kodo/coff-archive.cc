// AIX archives, small ("<aiaff>\n") and big ("<bigaf>\n"): recognition,
// the symbol index, the member chain, member headers and writing.
//
// Headers hold their numbers as decimal text (the mode in octal).  Every
// number read from a header is read within its own field and every
// position and size is checked against the bytes of the archive before it
// is used.

#include "kodo/coff/xcoff.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

using namespace xcoff;

namespace {

// Field offsets and widths of the fixed headers and member headers.
struct field {
  // An offset counts from the start of the header buffer, magic included, so one helper serves
  // both fixed headers and member headers.
  unsigned off, width;
};

// Everything that differs between the two forms when a header is parsed or laid out. Readers and
// writers take a pointer to one of the two tables below. The four fields date, uid, gid and mode
// must stay 12 bytes wide in both, since their text is copied between forms in blocks of 12.
struct archive_form {
  bool big;
  unsigned fixed_size;
  field memoff, symoff, fstmoff, lstmoff, freeoff;
  unsigned hdr_size;
  field size, nxtmem, prvmem, date, uid, gid, mode, namlen;
  unsigned index_width;  // bytes of each binary number of the symbol index
};

// The initialisers are positional, in the order of the struct: the five file offsets, the member
// header size, then the member header fields. Reordering the struct means reordering both tables.
const archive_form small_form = {false,    SIZEOF_AR_FILE_HDR, {8, 12},  {20, 12}, {32, 12}, {44, 12},
                                 {56, 12}, SIZEOF_AR_HDR,      {0, 12},  {12, 12}, {24, 12}, {36, 12},
                                 {48, 12}, {60, 12},           {72, 12}, {84, 4},  4};
// The fields are not contiguous here: symoff ends at byte 48 and fstmoff starts at 68. The 20
// bytes between them are big_symoff64.
const archive_form big_form = {true,      SIZEOF_AR_FILE_HDR_BIG,
                               {8, 20},   {28, 20},
                               {68, 20},  {88, 20},
                               {108, 20}, SIZEOF_AR_HDR_BIG,
                               {0, 20},   {20, 20},
                               {40, 20},  {60, 12},
                               {72, 12},  {84, 12},
                               {96, 12},  {108, 4},
                               8};
// Kept outside archive_form because the small form has no such field; it holds the position of the
// index for 64-bit members.
const field big_symoff64 = {48, 20};

// The number at the start of a field, read up to the first non-digit and
// never past the field; all ones when it does not fit 64 bits.
uint64_t parse_number(const char *text, field f, unsigned base) {
  // A field that starts with a non-digit, such as one left blank or filled with NULs, gives 0,
  // which callers read as "no such position". In base 8 the text "644" goes 6, 52, 420.
  uint64_t v = 0;
  for (unsigned i = 0; i < f.width; i++) {
    unsigned char c = (unsigned char)text[f.off + i];
    if (!isdigit(c) || (unsigned)(c - '0') >= base) break;
    unsigned d = (unsigned)(c - '0');
    // The test is made before multiplying, so v * base + d cannot wrap. In base 10, with v =
    // 1844674407370955161, a next digit of 5 still fits and gives the largest 64-bit value, while
    // a 6 is refused.
    if (v > (UINT64_MAX - d) / base) return UINT64_MAX;
    v = v * base + d;
  }
  return v;
}

// Writes VALUE with FORMAT into a field, cut to its width, without a NUL.
void put_field(char *hdr, field f, const char *format, long long value) {
  char buf[32];
  int n = snprintf(buf, sizeof buf, format, value);
  if (n < 0) n = 0;
  // Bytes of the field beyond the text keep what the caller put there. With "%lld" that is the
  // zero fill, which the small form later turns into blanks; the big form's formats pad with
  // blanks themselves.
  memcpy(hdr + f.off, buf, (size_t)n < f.width ? (size_t)n : f.width);
}

// Without archive data the answer is the small form; with archive data but no fixed header yet, as
// for an archive not read from an AIX file, it is the big one. Otherwise the second byte of the
// magic decides, 'b' in "<bigaf>" against 'a' in "<aiaff>".
const archive_form *form_of(kodo_file *archive) {
  kodo_archive_data *ardata = kodo_ardata(archive);
  if (ardata == nullptr) return &small_form;
  const char *hdr = (const char *)ardata->format_data;
  if (hdr == nullptr || hdr[1] == 'b') return &big_form;
  return &small_form;
}

// The archive must already have its archive data; the result may still be null.
const char *fixed_header(kodo_file *archive) { return (const char *)kodo_ardata(archive)->format_data; }

// The AIX archive a member was read from, or null.
kodo_file *aix_parent(kodo_file *member) {
  kodo_file *archive = member->containing_archive;
  // Callers go on to read the member's header text with the offsets of form_of(archive). That only
  // makes sense if the parent really is an AIX archive whose fixed header is loaded, so each
  // condition is tested before the next one dereferences it.
  if (archive == nullptr || member->member_data == nullptr || archive->format != kodo_archive ||
      archive->target->family != kodo_family_xcoff || kodo_ardata(archive) == nullptr ||
      kodo_ardata(archive)->format_data == nullptr)
    return nullptr;
  return archive;
}

// 0 stands for an unknown size, and callers then skip their bounds checks.
kodo_ufile_ptr archive_size(kodo_file *abfd) {
  kodo_archive_data *ardata = kodo_ardata(abfd);
  return ardata ? ardata->file_size : 0;
}

}  // namespace

// ------------------------------------------------------------------
// Reading.

const kodo_target *_kodo_xcoff_archive_p(kodo_file *abfd) {
  char magic[SXCOFFARMAG];
  if (kodo_bread(magic, SXCOFFARMAG, abfd) != SXCOFFARMAG) {
    _kodo_probe_not_this_format();
    return nullptr;
  }
  bool big = memcmp(magic, XCOFFARMAGBIG, SXCOFFARMAG) == 0;
  if (!big && memcmp(magic, XCOFFARMAG, SXCOFFARMAG) != 0) {
    kodo_set_error(kodo_error_wrong_format);
    return nullptr;
  }
  // The previous format data is kept so that a failed probe can hand the file back as it came.
  void *tdata_hold = abfd->format_data;
  kodo_archive_data *ardata = (kodo_archive_data *)kodo_zalloc(abfd, sizeof(kodo_archive_data));
  if (ardata == nullptr) return nullptr;
  // Installed before parsing starts, because _kodo_xcoff_slurp_armap and form_of reach the archive
  // data through the file.
  abfd->format_data = ardata;
  // For an archive that is itself a member of another, the bound is the member's size, not that of
  // the enclosing file.
  ardata->file_size = abfd->member_data ? kodo_arch_eltdata(abfd)->parsed_size : kodo_get_size(abfd);

  const archive_form *form = big ? &big_form : &small_form;
  char *hdr = (char *)kodo_alloc(abfd, form->fixed_size);
  bool ok = hdr != nullptr;
  if (ok) {
    // The magic has already been consumed from the stream; copying it in makes the header
    // complete, so the field offsets hold and form_of can look at hdr[1].
    memcpy(hdr, magic, SXCOFFARMAG);
    kodo_size_type rest = form->fixed_size - SXCOFFARMAG;
    if (kodo_bread(hdr + SXCOFFARMAG, rest, abfd) != rest) {
      _kodo_probe_not_this_format();
      ok = false;
    }
  }
  if (ok) {
    ardata->first_file_filepos = (kodo_file_ptr)parse_number(hdr, form->fstmoff, 10);
    // Must be set before the index is read: with a null header, _kodo_xcoff_slurp_armap would
    // report success with no index.
    ardata->format_data = hdr;
    ok = _kodo_xcoff_slurp_armap(abfd);
  }
  if (!ok) {
    kodo_release(abfd, ardata);
    abfd->format_data = tdata_hold;
    return nullptr;
  }
  return abfd->target;
}

// Loads the index named by symoff: a member header, a binary count, that many binary positions,
// then the same number of NUL-terminated names. The k-th position goes with the k-th name. A
// missing index is a success with has_armap cleared; a damaged one is a failure, which also makes
// _kodo_xcoff_archive_p reject the file.
bool _kodo_xcoff_slurp_armap(kodo_file *abfd) {
  kodo_archive_data *ardata = kodo_ardata(abfd);
  const char *fhdr = (const char *)ardata->format_data;
  if (fhdr == nullptr) {
    abfd->has_armap = 0;
    return true;
  }
  const archive_form *form = form_of(abfd);
  uint64_t off = parse_number(fhdr, form->symoff, 10);
  if (off == 0) {
    abfd->has_armap = 0;
    return true;
  }
  // Sized for the larger big header, so it holds either form.
  char hdr[SIZEOF_AR_HDR_BIG];
  // Positions are signed in the file layer; a larger number would turn negative in the cast.
  if (off > (uint64_t)INT64_MAX || kodo_seek(abfd, (kodo_file_ptr)off, SEEK_SET) != 0) return false;
  if (kodo_bread(hdr, form->hdr_size, abfd) != form->hdr_size) {
    // A short read means the archive ends too early, but a real I/O error is left in place for the
    // caller to report.
    if (kodo_get_error() != kodo_error_system_call) kodo_set_error(kodo_error_malformed_archive);
    return false;
  }
  uint64_t namlen = parse_number(hdr, form->namlen, 10);
  uint64_t sz = parse_number(hdr, form->size, 10);
  // The name is padded to an even length and followed by the header terminator. The padding is not
  // part of namlen: a name of 5 bytes takes up 6.
  uint64_t data_pos = off + form->hdr_size + namlen + (namlen & 1) + SXCOFFARFMAG;
  kodo_ufile_ptr limit = archive_size(abfd);
  // data_pos is compared first, so that limit - data_pos cannot wrap. Writing the test as data_pos
  // + sz > limit would let a huge sz overflow and pass.
  if (limit != 0 && (data_pos > limit || sz > limit - data_pos)) {
    kodo_set_error(kodo_error_malformed_archive);
    return false;
  }
  if (kodo_seek(abfd, (kodo_file_ptr)data_pos, SEEK_SET) != 0) return false;
  uint8_t *contents = (uint8_t *)kodo_alloc(abfd, sz + 1);
  if (contents == nullptr) return false;
  if (kodo_bread(contents, sz, abfd) != sz) {
    if (kodo_get_error() != kodo_error_system_call) kodo_set_error(kodo_error_malformed_archive);
    return false;
  }
  contents[sz] = 0;
  unsigned w = form->index_width;
  // Too short even for the count, and sz - w below would wrap.
  if (sz < w) {
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  uint64_t c = w == 8 ? kodo_getb64(contents) : kodo_getb32(contents);
  // The count field and one position per symbol must fit in the index.
  if (c > (sz - w) / w) {
    // Dividing instead of multiplying keeps a huge count from overflowing the test. A small index
    // of 20 bytes has room for (20 - 4) / 4 = 4 positions, so a count of 5 ends here.
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  // A count of zero still asks for one entry, so the request is not for zero bytes.
  kodo_armap_entry *arsym = (kodo_armap_entry *)kodo_alloc2(abfd, c ? c : 1, sizeof(kodo_armap_entry));
  if (arsym == nullptr) return false;
  // The loop below leaves p just past the last position, which is where the names begin; the name
  // loop relies on that.
  const uint8_t *p = contents + w;
  for (uint64_t i = 0; i < c; i++, p += w)
    arsym[i].file_offset = (kodo_file_ptr)(w == 8 ? kodo_getb64(p) : kodo_getb32(p));
  const uint8_t *end = contents + sz;
  for (uint64_t i = 0; i < c; i++) {
    // The search stops at the end of the index, so a last name without its NUL, or fewer names
    // than the count promises, is an error and not a read beyond the data.
    const uint8_t *nul = p < end ? (const uint8_t *)memchr(p, 0, (size_t)(end - p)) : nullptr;
    if (nul == nullptr) {
      kodo_set_error(kodo_error_bad_value);
      return false;
    }
    // Names are not copied. They point into contents, which must therefore live as long as the
    // symbol table does.
    arsym[i].name = (const char *)p;
    p = nul + 1;
  }
  // Published only once the whole index has parsed, so a failure above leaves no half-filled table
  // behind.
  ardata->symdefs = arsym;
  ardata->symdef_count = c;
  abfd->has_armap = 1;
  return true;
}

// Reads the member header at the current position and leaves the file at the first byte of the
// contents. The header text is kept with the result because the chain link, date, ids and mode are
// parsed from it later, by _kodo_xcoff_openr_next_archived_file and _kodo_xcoff_stat_arch_elt.
kodo_archive_element_data *_kodo_xcoff_read_ar_hdr(kodo_file *abfd) {
  const archive_form *form = form_of(abfd);
  char hdr[SIZEOF_AR_HDR_BIG];
  kodo_file_ptr pos = kodo_tell(abfd);
  if (kodo_bread(hdr, form->hdr_size, abfd) != form->hdr_size) {
    if (kodo_get_error() != kodo_error_system_call) kodo_set_error(kodo_error_malformed_archive);
    return nullptr;
  }
  uint64_t namlen = parse_number(hdr, form->namlen, 10);
  uint64_t size = parse_number(hdr, form->size, 10);
  uint64_t data_pos = (uint64_t)pos + form->hdr_size + namlen + (namlen & 1) + SXCOFFARFMAG;
  kodo_ufile_ptr limit = archive_size(abfd);
  // Done before anything is allocated. Later code takes parsed_size from here without comparing it
  // with the archive again.
  if (limit != 0 && (data_pos > limit || size > limit - data_pos)) {
    kodo_set_error(kodo_error_malformed_archive);
    return nullptr;
  }
  kodo_archive_element_data *ret = (kodo_archive_element_data *)kodo_zalloc(abfd, sizeof *ret);
  // One block holds the raw header, the name and a NUL. The stored name has no terminator of its
  // own that could serve, and header and filename both point into this block.
  char *allocated = ret ? (char *)kodo_alloc(abfd, form->hdr_size + namlen + 1) : nullptr;
  if (allocated == nullptr) return nullptr;
  memcpy(allocated, hdr, form->hdr_size);
  if (kodo_bread(allocated + form->hdr_size, namlen, abfd) != namlen) {
    if (kodo_get_error() != kodo_error_system_call) kodo_set_error(kodo_error_malformed_archive);
    return nullptr;
  }
  allocated[form->hdr_size + namlen] = 0;
  ret->header = allocated;
  ret->parsed_size = size;
  ret->filename = allocated + form->hdr_size;
  // Skips the name's padding byte, if there is one, and the header terminator.
  if (kodo_seek(abfd, (kodo_file_ptr)data_pos, SEEK_SET) != 0) return nullptr;
  return ret;
}

// Walks the chain: a null last_file starts at the position from the fixed header, otherwise the
// link in last_file's own header is followed. Reaching the end is reported as a null result with
// kodo_error_no_more_archived_files, so callers must look at the error to tell it from a damaged
// chain.
kodo_file *_kodo_xcoff_openr_next_archived_file(kodo_file *archive, kodo_file *last_file) {
  kodo_archive_data *ardata = kodo_ardata(archive);
  if (ardata == nullptr || ardata->format_data == nullptr) {
    kodo_set_error(kodo_error_invalid_operation);
    return nullptr;
  }
  const archive_form *form = form_of(archive);
  const char *fhdr = fixed_header(archive);
  uint64_t filestart;
  if (last_file == nullptr)
    filestart = (uint64_t)ardata->first_file_filepos;
  else {
    kodo_archive_element_data *ared = kodo_arch_eltdata(last_file);
    if (ared == nullptr || ared->header == nullptr) {
      kodo_set_error(kodo_error_invalid_operation);
      return nullptr;
    }
    filestart = parse_number(ared->header, form->nxtmem, 10);
    // The chain runs forward through the file; a link back would walk
    // the same members for ever.
    if (filestart != 0 && filestart <= (uint64_t)ared->key) {
      kodo_set_error(kodo_error_malformed_archive);
      return nullptr;
    }
  }
  // The chain can end in two ways: with a zero link, or with a link to the member table or the
  // symbol index, which are stored like members but are not members. write_members produces the
  // second kind, as the last member's nxtmem holds the member table's position.
  if (filestart == 0 || filestart == parse_number(fhdr, form->memoff, 10) ||
      filestart == parse_number(fhdr, form->symoff, 10)) {
    kodo_set_error(kodo_error_no_more_archived_files);
    return nullptr;
  }
  kodo_ufile_ptr limit = archive_size(archive);
  // A header cannot start at or beyond the end of the archive; the first test keeps the cast below
  // from turning negative.
  if (filestart > (uint64_t)INT64_MAX || (limit != 0 && filestart >= limit)) {
    kodo_set_error(kodo_error_malformed_archive);
    return nullptr;
  }
  return _kodo_get_elt_at_filepos(archive, (kodo_file_ptr)filestart);
}

int _kodo_xcoff_stat_arch_elt(kodo_file *abfd, struct stat *s) {
  kodo_archive_element_data *ared = kodo_arch_eltdata(abfd);
  if (ared == nullptr) {
    kodo_set_error(kodo_error_invalid_operation);
    return -1;
  }
  // The form comes from the parent archive, since the member's header text is laid out in the
  // parent's form. Members of other archives go to the generic routine.
  kodo_file *archive = aix_parent(abfd);
  if (archive == nullptr) return kodo_generic_stat_arch_elt(abfd, s);
  const archive_form *form = form_of(archive);
  memset(s, 0, sizeof *s);
  // A date before 1970 is written with its sign; it is read back as such.
  const char *date = ared->header + form->date.off;
  // parse_number would stop at the sign and return 0, so the field is narrowed by one byte and the
  // result negated: "-5" is read as 5 from the second byte and becomes -5.
  if (date[0] == '-')
    s->st_mtime = -(time_t)parse_number(ared->header, {form->date.off + 1, form->date.width - 1}, 10);
  else
    s->st_mtime = (time_t)parse_number(ared->header, form->date, 10);
  s->st_uid = (uid_t)parse_number(ared->header, form->uid, 10);
  s->st_gid = (gid_t)parse_number(ared->header, form->gid, 10);
  // The mode is the one octal field: "644" becomes 0644, not decimal 644.
  s->st_mode = (mode_t)parse_number(ared->header, form->mode, 8);
  s->st_size = (off_t)ared->parsed_size;
  return 0;
}

// Refuses whatever it is given; write_small and write_big put the magic in place together with the
// rest of the fixed header.
bool kodo_xcoff_ar_archive_set_magic(kodo_file *, char *) { return false; }

// ------------------------------------------------------------------
// Writing.

namespace {

// The largest text alignment a shared member's contents are placed at: 64
// KiB, the largest page size of the system these archives serve.  It bounds
// the padding written before a member.
const unsigned max_member_align_power = 16;

// One member as it will be written.
struct member_layout {
  kodo_file *member;
  // Points into the member's filename and is not a copy, so that string must outlive the layout.
  const char *name;  // after the last '/'
  size_t namlen;
  // Length of the contents, without the byte that pads an odd length.
  kodo_size_type size;
  // Zero bytes written between the end of the previous member and this header.
  uint64_t lead_pad;
  uint64_t position;        // of the member header
  // Exactly 12 bytes each, blank padded and without a NUL, ready to be copied into a header of
  // either form.
  char stat_fields[4][12];  // date, uid, gid, mode as header text
};

// "lib/shr.o" gives "shr.o"; a null filename, or one that ends in a slash, gives an empty name.
const char *normalize_filename(kodo_file *member) {
  const char *name = member->filename ? member->filename : "";
  const char *slash = strrchr(name, '/');
  return slash ? slash + 1 : name;
}

// The date, owner, group and mode text and the size of a member: from its
// AIX header, from the statistics of the archive it came from, or from the
// host file (with DETERMINISTIC, a host file's date and ids are 0 and its
// mode 0644).
bool member_fields(kodo_file *member, const archive_form *form, bool deterministic, member_layout *l) {
  memset(l->stat_fields, ' ', sizeof l->stat_fields);
  // Header text from an AIX archive is carried over as it stands, without parsing and printing it
  // again. This works across forms because the four fields have the same width in both, and it
  // ignores the deterministic setting.
  if (kodo_file *archive = aix_parent(member)) {
    const archive_form *src = form_of(archive);
    const char *hdr = kodo_arch_eltdata(member)->header;
    const field *fields[4] = {&src->date, &src->uid, &src->gid, &src->mode};
    for (int i = 0; i < 4; i++) {
      memcpy(l->stat_fields[i], hdr + fields[i]->off, 12);
      for (char &c : l->stat_fields[i])
        if (c == 0) c = ' ';
    }
    l->size = kodo_arch_eltdata(member)->parsed_size;
    return true;
  }
  struct stat st;
  // A member of another kind of archive has no host file to ask, so that archive's own target
  // supplies the statistics. Only the host file branch is followed by the deterministic override.
  if (member->member_data != nullptr && member->containing_archive != nullptr) {
    if (member->containing_archive->target->stat_arch_elt(member, &st) != 0) return false;
  } else if (stat(member->filename, &st) != 0) {
    kodo_set_error(kodo_error_system_call);
    return false;
  } else if (deterministic) {
    st.st_mtime = 0;
    st.st_uid = 0;
    st.st_gid = 0;
    st.st_mode = 0644;
  }
  char tmp[12];
  // Blanks fill the rest of the 12 bytes whichever format is used, and longer text is cut at 12.
  auto put = [&](int i, const char *fmt, long long v) {
    memset(tmp, ' ', sizeof tmp);
    char buf[32];
    int n = snprintf(buf, sizeof buf, fmt, v);
    memcpy(tmp, buf, n < 12 ? (size_t)n : 12);
    memcpy(l->stat_fields[i], tmp, 12);
  };
  put(0, form->big ? "%-12lld" : "%lld", (long long)st.st_mtime);
  put(1, form->big ? "%-12lld" : "%lld", (long long)st.st_uid);
  put(2, form->big ? "%-12lld" : "%lld", (long long)st.st_gid);
  put(3, form->big ? "%-12llo" : "%llo", (long long)st.st_mode);
  l->size = (kodo_size_type)st.st_size;
  return true;
}

// The layout of every member in list order; *NEXT gets the position after
// the last one.
bool compute_layouts(kodo_file *abfd, const archive_form *form, std::vector<member_layout> &out, uint64_t *next,
                     bool fields) {
  // Members are placed one after another behind the fixed header. Nothing is written here, so the
  // pass can be repeated, and member_positions does so.
  uint64_t pos = form->fixed_size;
  for (kodo_file *m = abfd->archive_head; m; m = m->next_member) {
    member_layout l;
    memset(&l, 0, sizeof l);
    l.member = m;
    l.name = normalize_filename(m);
    l.namlen = strlen(l.name);
    if (fields && !member_fields(m, form, (abfd->flags & DETERMINISTIC) != 0, &l)) return false;
    if (!fields) l.size = m->member_data ? kodo_arch_eltdata(m)->parsed_size : 0;
    // The name rounded up to an even length plus the terminator; this has to match what
    // write_members puts out, or the computed positions drift. A length of 5 becomes (5 + 1) & ~1
    // = 6, and 6 stays 6.
    uint64_t hdr_size = form->hdr_size + ((l.namlen + 1) & ~(size_t)1) + SXCOFFARFMAG;
    // Only shared XCOFF objects are aligned. The format check comes first, as it is what
    // recognises the member as an object before its target, flags and XCOFF data are consulted.
    if (kodo_check_format(m, kodo_object) && m->target->family == kodo_family_xcoff && (m->flags & DYNAMIC) &&
        xcoff_data(m) != nullptr) {
      unsigned power = (unsigned)xcoff_data(m)->text_align_power;
      if (power > max_member_align_power) {
        kodo_error_handler(_("%B: text alignment 2^%u is more than an archive member can be given"), m, power);
        kodo_set_error(kodo_error_on_input, m, kodo_error_bad_value);
        return false;
      }
      uint64_t align = (uint64_t)1 << power;
      // It is the contents that must fall on the boundary, not the header, so hdr_size is
      // included. With pos 1000, hdr_size 118 and alignment 16, 1118 & 15 is 14 and the padding is
      // 2, which puts the contents at 1120. The outer mask turns a full 16 into 0 when they are
      // already aligned.
      l.lead_pad = (align - ((pos + hdr_size) & (align - 1))) & (align - 1);
    }
    l.position = pos + l.lead_pad;
    // Contents of odd length get one more byte, which keeps the next header on an even position.
    pos = l.position + hdr_size + l.size + (l.size & 1);
    out.push_back(l);
  }
  *next = pos;
  return true;
}

// Writes n zero bytes in blocks; n = 0 writes nothing and succeeds, so callers can pass a padding
// of 0.
bool do_pad(kodo_file *abfd, uint64_t n) {
  static const uint8_t zeros[4096] = {};
  while (n != 0) {
    kodo_size_type now = n < sizeof zeros ? n : sizeof zeros;
    if (kodo_bwrite(zeros, now, abfd) != now) return false;
    n -= now;
  }
  return true;
}

// Copies exactly the number of bytes the layout and the header announce. A member that has become
// shorter in the meantime fails as truncated, since a short copy would shift whatever follows it.
bool do_copy(kodo_file *abfd, kodo_file *member, kodo_size_type remaining) {
  // The format check may have left the member's read position elsewhere.
  if (kodo_seek(member, 0, SEEK_SET) != 0) return false;
  uint8_t buffer[8192];
  while (remaining != 0) {
    kodo_size_type amt = remaining < sizeof buffer ? remaining : sizeof buffer;
    if (kodo_bread(buffer, amt, member) != amt) {
      if (kodo_get_error() != kodo_error_system_call) kodo_set_error(kodo_error_file_truncated);
      return false;
    }
    if (kodo_bwrite(buffer, amt, abfd) != amt) return false;
    remaining -= amt;
  }
  return true;
}

// Positions are computed before writing and stored in the chain fields and tables, so the output
// has to arrive at the same places. A difference is reported through kodo_assert.
bool check_position(kodo_file *abfd, uint64_t pos) {
  if ((uint64_t)kodo_tell(abfd) != pos) kodo_assert("coff-archive", __LINE__);
  return true;
}

// Writes the members with their headers; the chain fields of each header
// name the neighbours.
bool write_members(kodo_file *abfd, const archive_form *form, std::vector<member_layout> &layouts, uint64_t next) {
  const char *num = form->big ? "%-20lld" : "%lld";
  for (size_t i = 0; i < layouts.size(); i++) {
    member_layout &l = layouts[i];
    char hdr[SIZEOF_AR_HDR_BIG];
    memset(hdr, 0, sizeof hdr);
    put_field(hdr, form->size, num, (long long)l.size);
    // The last member links to next, where the member table will start; the reader takes that
    // position as the end of the chain.
    put_field(hdr, form->nxtmem, num, (long long)(i + 1 < layouts.size() ? layouts[i + 1].position : next));
    put_field(hdr, form->prvmem, num, (long long)(i ? layouts[i - 1].position : 0));
    memcpy(hdr + form->date.off, l.stat_fields[0], 12);
    memcpy(hdr + form->uid.off, l.stat_fields[1], 12);
    memcpy(hdr + form->gid.off, l.stat_fields[2], 12);
    memcpy(hdr + form->mode.off, l.stat_fields[3], 12);
    put_field(hdr, form->namlen, form->big ? "%-4lld" : "%lld", (long long)l.namlen);
    // The small form's numbers were written without padding, so the zero bytes left in the header
    // become blanks here.
    if (!form->big)
      for (unsigned k = 0; k < form->hdr_size; k++)
        if (hdr[k] == 0) hdr[k] = ' ';
    // The padding goes before the header, so the recorded position is that of the header itself.
    if (!do_pad(abfd, l.lead_pad) || !check_position(abfd, l.position)) return false;
    std::string name(l.name, l.namlen);
    // The padding byte belongs between the name and the terminator and is not counted in namlen.
    if (l.namlen & 1) name.push_back('\0');
    name += XCOFFARFMAG;
    if (kodo_bwrite(hdr, form->hdr_size, abfd) != form->hdr_size ||
        kodo_bwrite(name.data(), name.size(), abfd) != name.size() || !do_copy(abfd, l.member, l.size) ||
        !do_pad(abfd, l.size & 1))
      return false;
  }
  return true;
}

// Used to decide whether an index is worth writing; stops at the first object found and is false
// for an empty archive.
bool archive_has_objects(kodo_file *abfd) {
  for (kodo_file *m = abfd->archive_head; m; m = m->next_member)
    if (kodo_check_format(m, kodo_object)) return true;
  return false;
}

// Writes members, member table and index in file order behind a gap for the fixed header. That
// header is built up in memory as the positions become known and is written last.
bool write_big(kodo_file *abfd) {
  const archive_form *form = &big_form;
  char fhdr[SIZEOF_AR_FILE_HDR_BIG];
  memset(fhdr, 0, sizeof fhdr);
  memcpy(fhdr, XCOFFARMAGBIG, SXCOFFARMAG);
  if (kodo_seek(abfd, SIZEOF_AR_FILE_HDR_BIG, SEEK_SET) != 0) return false;
  bool makemap = abfd->has_armap;
  bool hasobjects = makemap && archive_has_objects(abfd);
  std::vector<member_layout> layouts;
  uint64_t next;
  if (!compute_layouts(abfd, form, layouts, &next, true) || !write_members(abfd, form, layouts, next)) return false;
  uint64_t names_total = 0;
  // One NUL per name is included.
  for (const member_layout &l : layouts) names_total += l.namlen + 1;
  if (!layouts.empty()) {
    // In an archive without members these two fields stay zero bytes, which parse_number reads as
    // 0.
    put_field(fhdr, form->fstmoff, "%-20lld", (long long)layouts.front().position);
    put_field(fhdr, form->lstmoff, "%-20lld", (long long)layouts.back().position);
  }

  // The member table.
  uint64_t count = layouts.size();
  uint64_t mt_pos = next;
  if (!check_position(abfd, mt_pos)) return false;
  // Header, terminator, the count, one 20-byte position per member and the names. For "a.o" and
  // "shr.o" the part after the terminator is 20 + 40 + 10 = 70 bytes.
  uint64_t length = SIZEOF_AR_HDR_BIG + SXCOFFARFMAG + 20 + 20 * count + names_total;
  length += length & 1;
  std::vector<char> mt(length, 0);
  char *h = mt.data();
  // In the big form the size includes the padding byte of the names.
  put_field(h, form->size, "%-20lld", (long long)(20 + 20 * count + names_total + (names_total & 1)));
  // The index, when there is one, follows the member table directly.
  put_field(h, form->nxtmem, "%-20lld", (long long)(makemap && hasobjects ? mt_pos + length : 0));
  put_field(h, form->prvmem, "%-20lld", (long long)(count ? layouts.back().position : 0));
  put_field(h, form->date, "%-12lld", 0);
  put_field(h, form->uid, "%-12lld", 0);
  put_field(h, form->gid, "%-12lld", 0);
  put_field(h, form->mode, "%-12lld", 0);
  put_field(h, form->namlen, "%-4lld", 0);
  char *p = h + SIZEOF_AR_HDR_BIG;
  memcpy(p, XCOFFARFMAG, SXCOFFARFMAG);
  p += SXCOFFARFMAG;
  put_field(p, {0, 20}, "%-20lld", (long long)count);
  p += 20;
  for (const member_layout &l : layouts) {
    put_field(p, {0, 20}, "%-20lld", (long long)l.position);
    p += 20;
  }
  for (const member_layout &l : layouts) {
    // The NUL after each name is already there from the zero-filled buffer.
    memcpy(p, l.name, l.namlen);
    p += l.namlen + 1;
  }
  if (kodo_bwrite(mt.data(), length, abfd) != length) return false;
  // Must be in place before the index is written, because write_armap_big reads memoff and symoff
  // from this header.
  put_field(fhdr, form->memoff, "%-20lld", (long long)mt_pos);

  if (makemap && hasobjects) {
    put_field(fhdr, form->symoff, "%-20lld", (long long)(mt_pos + length));
    if (!check_position(abfd, mt_pos + length)) return false;
    kodo_archive_data *ardata = kodo_ardata(abfd);
    void *saved = ardata->format_data;
    // The index writer both reads and updates this header: write_armap_big may clear symoff and
    // fills in the 64-bit index position, and those changes reach the file with the final write
    // below.
    ardata->format_data = fhdr;
    bool ok = _kodo_compute_and_write_armap(abfd, 0);
    // Restored on failure too, since fhdr is a local array and must not stay reachable after the
    // return.
    ardata->format_data = saved;
    if (!ok) return false;
  } else
    put_field(fhdr, form->symoff, "%-20lld", 0);

  return kodo_seek(abfd, 0, SEEK_SET) == 0 && kodo_bwrite(fhdr, SIZEOF_AR_FILE_HDR_BIG, abfd) == SIZEOF_AR_FILE_HDR_BIG;
}

bool write_small(kodo_file *abfd) {
  const archive_form *form = &small_form;
  char fhdr[SIZEOF_AR_FILE_HDR];
  memset(fhdr, 0, sizeof fhdr);
  memcpy(fhdr, XCOFFARMAG, SXCOFFARMAG);
  put_field(fhdr, form->fstmoff, "%lld", SIZEOF_AR_FILE_HDR);
  put_field(fhdr, form->freeoff, "%lld", 0);
  bool makemap = abfd->has_armap;
  bool hasobjects = makemap && archive_has_objects(abfd);
  if (kodo_seek(abfd, SIZEOF_AR_FILE_HDR, SEEK_SET) != 0) return false;
  std::vector<member_layout> layouts;
  uint64_t next;
  if (!compute_layouts(abfd, form, layouts, &next, true) || !write_members(abfd, form, layouts, next)) return false;
  uint64_t names_total = 0;
  for (const member_layout &l : layouts) names_total += l.namlen + 1;
  if (!layouts.empty()) put_field(fhdr, form->lstmoff, "%lld", (long long)layouts.back().position);
  uint64_t mt_pos = next;
  if (!check_position(abfd, mt_pos)) return false;
  put_field(fhdr, form->memoff, "%lld", (long long)mt_pos);

  uint64_t count = layouts.size();
  char h[SIZEOF_AR_HDR];
  memset(h, 0, sizeof h);
  // Unlike in write_big, this length and the size field below leave out the padding byte; the
  // nxtmem field adds it separately.
  uint64_t length = SIZEOF_AR_HDR + 12 + 12 * count + names_total + SXCOFFARFMAG;
  put_field(h, form->size, "%lld", (long long)(12 + 12 * count + names_total));
  put_field(h, form->prvmem, "%lld", (long long)(count ? layouts.back().position : 0));
  put_field(h, form->date, "%lld", 0);
  put_field(h, form->uid, "%lld", 0);
  put_field(h, form->gid, "%lld", 0);
  put_field(h, form->mode, "%lld", 0);
  put_field(h, form->namlen, "%lld", 0);
  put_field(h, form->nxtmem, "%lld", (long long)(makemap && hasobjects ? mt_pos + length + (length & 1) : 0));
  // Done once the fields are in, as "%lld" leaves zero bytes behind each number.
  for (char &c : h)
    if (c == 0) c = ' ';
  std::string table(h, SIZEOF_AR_HDR);
  table += XCOFFARFMAG;
  char num[32];
  snprintf(num, sizeof num, "%-12lld", (long long)count);
  table.append(num, 12);
  for (const member_layout &l : layouts) {
    snprintf(num, sizeof num, "%-12lld", (long long)l.position);
    table.append(num, 12);
  }
  for (const member_layout &l : layouts) {
    table.append(l.name, l.namlen);
    table.push_back('\0');
  }
  // Brings the table to an even size, so table.size() equals length + (length & 1). The symoff
  // written below and the nxtmem written above therefore name the same position.
  if (length & 1) table.push_back('\0');
  if (kodo_bwrite(table.data(), table.size(), abfd) != table.size()) return false;

  if (makemap && hasobjects) {
    put_field(fhdr, form->symoff, "%lld", (long long)(mt_pos + table.size()));
    kodo_archive_data *ardata = kodo_ardata(abfd);
    void *saved = ardata->format_data;
    // The index writer reads the member table's position from the fixed
    // header, so it sees the one being built.
    ardata->format_data = fhdr;
    bool ok = _kodo_compute_and_write_armap(abfd, 0);
    // fhdr is local to this function, so the pointer is put back before either return.
    ardata->format_data = saved;
    if (!ok) return false;
  } else
    put_field(fhdr, form->symoff, "%lld", 0);
  // Comes after the last put_field, so that fields which were not filled end up blank as well.
  for (char &c : fhdr)
    if (c == 0) c = ' ';
  return kodo_seek(abfd, 0, SEEK_SET) == 0 && kodo_bwrite(fhdr, SIZEOF_AR_FILE_HDR, abfd) == SIZEOF_AR_FILE_HDR;
}

// The header positions of the members, for the index.
std::unordered_map<kodo_file *, uint64_t> member_positions(kodo_file *abfd, const archive_form *form) {
  // Repeats the layout pass used for writing. The results match the headers in the file only while
  // the member list, the names and the sizes are unchanged.
  std::vector<member_layout> layouts;
  uint64_t next;
  std::unordered_map<kodo_file *, uint64_t> pos;
  // Sizes come from the members' own statistics again, as when written.
  if (!compute_layouts(abfd, form, layouts, &next, true)) return pos;
  for (const member_layout &l : layouts) pos.emplace(l.member, l.position);
  return pos;
}

// Writes what _kodo_xcoff_slurp_armap reads with 4-byte numbers. stridx is the total length of the
// names, each with its NUL.
bool write_armap_small(kodo_file *abfd, kodo_armap_symbol *map, unsigned orl_count, int stridx) {
  const archive_form *form = &small_form;
  const char *fhdr = fixed_header(abfd);
  auto positions = member_positions(abfd, form);
  char hdr[SIZEOF_AR_HDR];
  memset(hdr, 0, sizeof hdr);
  // The padding byte is not counted. Two symbols "foo" and "ba" have stridx 7, which gives 4 + 8 +
  // 7 = 19, while 20 bytes follow the terminator.
  put_field(hdr, form->size, "%lld", (long long)(4 + 4 * (uint64_t)orl_count + (uint64_t)stridx));
  put_field(hdr, form->nxtmem, "%lld", 0);
  // The index comes after the member table, so the table's position is copied as text from the
  // fixed header under construction. Any zero bytes in it are blanked along with the rest below.
  memcpy(hdr + form->prvmem.off, fhdr + form->memoff.off, 12);
  put_field(hdr, form->date, "%lld", 0);
  put_field(hdr, form->uid, "%lld", 0);
  put_field(hdr, form->gid, "%lld", 0);
  put_field(hdr, form->mode, "%lld", 0);
  put_field(hdr, form->namlen, "%lld", 0);
  for (char &c : hdr)
    if (c == 0) c = ' ';
  std::string out(hdr, sizeof hdr);
  out += XCOFFARFMAG;
  uint8_t word[4];
  kodo_putb32(orl_count, word);
  out.append((const char *)word, 4);
  for (unsigned i = 0; i < orl_count; i++) {
    // Each symbol refers to the header position of its member; the names follow in the same order.
    kodo_putb32(positions[map[i].member], word);
    out.append((const char *)word, 4);
  }
  for (unsigned i = 0; i < orl_count; i++) {
    out.append(*map[i].name);
    out.push_back('\0');
  }
  // The header, the terminator and the 4-byte numbers are even in length, so the names alone
  // decide about the padding.
  if (stridx & 1) out.push_back('\0');
  return kodo_bwrite(out.data(), out.size(), abfd) == out.size();
}

// The big form keeps separate indexes for 32-bit and 64-bit members, so the symbols are divided by
// the address size of their member. The 32-bit table comes first and is named by symoff; the
// 64-bit one is named by big_symoff64. Both fields are updated in the caller's fixed header.
bool write_armap_big(kodo_file *abfd, kodo_armap_symbol *map, unsigned orl_count, int stridx) {
  const archive_form *form = &big_form;
  char *fhdr = (char *)kodo_ardata(abfd)->format_data;
  auto positions = member_positions(abfd, form);
  std::vector<bool> is64(orl_count);
  uint64_t sym_32 = 0, sym_64 = 0, str_32 = 0, str_64 = 0;
  for (unsigned i = 0; i < orl_count; i++) {
    kodo_file *m = map[i].member;
    bool b64 = kodo_arch_bits_per_address(m) == 64;
    is64[i] = b64;
    // The NUL is counted, which makes the two totals add up to stridx.
    uint64_t len = strlen(*map[i].name) + 1;
    if (b64)
      sym_64++, str_64 += len;
    else
      sym_32++, str_32 += len;
  }
  KODO_ASSERT(sym_32 + sym_64 == orl_count);
  KODO_ASSERT(str_32 + str_64 == (uint64_t)stridx);
  uint64_t mt_pos = parse_number(fhdr, form->memoff, 10);
  uint64_t symoff = parse_number(fhdr, form->symoff, 10);
  check_position(abfd, symoff);

  // Writes one complete index for the symbols of one address size. Both loops go over the map in
  // the same order with the same filter, so the k-th position belongs to the k-th name.
  auto table = [&](bool want64, uint64_t count, uint64_t strs, uint64_t nxt, uint64_t prv) {
    uint64_t data = 8 + 8 * count + strs + (strs & 1);
    std::vector<char> buf(SIZEOF_AR_HDR_BIG + SXCOFFARFMAG + data, 0);
    char *h = buf.data();
    put_field(h, form->size, "%-20lld", (long long)data);
    put_field(h, form->nxtmem, "%-20lld", (long long)nxt);
    put_field(h, form->prvmem, "%-20lld", (long long)prv);
    put_field(h, form->date, "%-12lld", 0);
    put_field(h, form->uid, "%-12lld", 0);
    put_field(h, form->gid, "%-12lld", 0);
    put_field(h, form->mode, "%-12lld", 0);
    put_field(h, form->namlen, "%-4lld", 0);
    char *p = h + SIZEOF_AR_HDR_BIG;
    memcpy(p, XCOFFARFMAG, SXCOFFARFMAG);
    p += SXCOFFARFMAG;
    kodo_putb64(count, p);
    p += 8;
    for (unsigned i = 0; i < orl_count; i++)
      if (is64[i] == want64) {
        kodo_putb64(positions[map[i].member], p);
        p += 8;
      }
    for (unsigned i = 0; i < orl_count; i++)
      if (is64[i] == want64) {
        size_t len = strlen(*map[i].name) + 1;
        memcpy(p, *map[i].name, len);
        p += len;
      }
    kodo_bwrite(buf.data(), buf.size(), abfd);
    return (uint64_t)buf.size();
  };

  // These starting values serve the case without 32-bit symbols: the 64-bit table then takes the
  // place right after the member table.
  uint64_t pos = symoff;
  uint64_t prev = mt_pos;
  if (sym_32) {
    // Has to equal the size of the buffer built by table, as the 64-bit table's position rests on
    // it. With 2 symbols and 7 bytes of names, the part after the terminator is 8 + 16 + 7 + 1 =
    // 32 bytes.
    uint64_t size32 = SIZEOF_AR_HDR_BIG + SXCOFFARFMAG + 8 + 8 * sym_32 + str_32 + (str_32 & 1);
    table(false, sym_32, str_32, sym_64 ? symoff + size32 : 0, mt_pos);
    // The 64-bit table follows the 32-bit one and links back to it instead of the member table.
    prev = symoff;
    pos = symoff + size32;
  } else
    put_field(fhdr, form->symoff, "%-20lld", 0);
  if (sym_64) {
    table(true, sym_64, str_64, 0, prev);
    put_field(fhdr, big_symoff64, "%-20lld", (long long)pos);
  } else
    put_field(fhdr, big_symoff64, "%-20lld", 0);
  return true;
}

}  // namespace

// An archive that was read keeps the form of its header, and one with archive data but no header
// is written in the big form.
bool _kodo_xcoff_write_archive_contents(kodo_file *abfd) {
  return form_of(abfd)->big ? write_big(abfd) : write_small(abfd);
}

bool _kodo_xcoff_write_armap(kodo_file *abfd, unsigned, kodo_armap_symbol *map, unsigned orl_count, int stridx) {
  // Both writers take the member table's position from the fixed header, so one must be installed
  // first; write_small and write_big lend theirs for the duration of the call.
  if (kodo_ardata(abfd) == nullptr || kodo_ardata(abfd)->format_data == nullptr) {
    kodo_set_error(kodo_error_invalid_operation);
    return false;
  }
  return form_of(abfd)->big ? write_armap_big(abfd, map, orl_count, stridx)
                            : write_armap_small(abfd, map, orl_count, stridx);
}
