// Object attributes: setting, sizing, writing, parsing, copying and merging
// the build properties kept per file for the processor and "gnu" vendors.
#include <cstdlib>
#include <cstring>

#include "kodo/elf-kodo.h"

namespace {

// Counts the bytes write_uleb128 emits for the same value, one per 7 bits and at least one for 0.
// The two must agree, because sections are sized with this before they are written: 300 is above
// 0x7f, shifts down to 2, and so takes 2 bytes.
unsigned uleb128_size(unsigned i) {
  unsigned size = 1;
  while (i >= 0x80) {
    i >>= 7;
    size++;
  }
  return size;
}

// Low 7 bits go first, with the top bit set while more follow, so 300 becomes 0xac 0x02. The do
// loop makes 0 still take one byte.
unsigned char *write_uleb128(unsigned char *p, unsigned val) {
  do {
    unsigned char c = val & 0x7f;
    val >>= 7;
    if (val) c |= 0x80;
    *p++ = c;
  } while (val);
  return p;
}

// Default attributes are neither sized nor written, so both obj_attr_size and write_obj_attribute
// ask here first. A value counts only if its type flag is set, which makes a zeroed entry default.
// ATTR_TYPE_FLAG_NO_DEFAULT forces output even for a zero or empty value.
bool is_default_attr(const obj_attribute *attr) {
  if ((attr->type & ATTR_TYPE_FLAG_INT_VAL) && attr->i != 0) return false;
  if ((attr->type & ATTR_TYPE_FLAG_STR_VAL) && attr->s && *attr->s) return false;
  if (attr->type & ATTR_TYPE_FLAG_NO_DEFAULT) return false;
  return true;
}

// Has to mirror write_obj_attribute byte for byte. Tag 4 with the integer 300 takes 1 + 2 = 3
// bytes; a string adds its length and the closing NUL.
kodo_vma obj_attr_size(int tag, const obj_attribute *attr) {
  if (is_default_attr(attr)) return 0;
  kodo_vma size = uleb128_size(static_cast<unsigned>(tag));
  if (attr->type & ATTR_TYPE_FLAG_INT_VAL) size += uleb128_size(attr->i);
  if (attr->type & ATTR_TYPE_FLAG_STR_VAL) size += strlen(attr->s) + 1;
  return size;
}

const char *vendor_obj_attr_name(kodo_file *abfd, int vendor) {
  return vendor == OBJ_ATTR_PROC ? get_elf_backend_data(abfd)->obj_attrs_vendor : "gnu";
}

kodo_vma vendor_obj_attr_size(kodo_file *abfd, int vendor) {
  const char *vendor_name = vendor_obj_attr_name(abfd, vendor);
  if (!vendor_name) return 0;
  const obj_attribute *attr = elf_known_obj_attributes(abfd, vendor);
  kodo_vma size = 0;
  // Indexes below 4 are skipped here, in the writer and in the copy, so the three loops must keep
  // the same start.
  for (int i = 4; i < NUM_KNOWN_OBJ_ATTRIBUTES; i++) size += obj_attr_size(i, &attr[i]);
  for (obj_attribute_list *list = elf_tdata(abfd)->other_obj_attributes[vendor]; list; list = list->next)
    size += obj_attr_size(list->tag, &list->attr);
  // The 10 covers the 4-byte vendor length, the name's NUL, the Tag_File byte and the 4-byte
  // subsection length. One "gnu" attribute, tag 4 with value 1, takes 2 bytes and the vendor 2 +
  // 10 + 3 = 15. A named processor vendor is counted even when it has no attributes; an empty
  // "gnu" one vanishes.
  return (size || vendor == OBJ_ATTR_PROC) ? size + 10 + strlen(vendor_name) : 0;
}

unsigned char *write_obj_attribute(unsigned char *p, int tag, const obj_attribute *attr) {
  if (is_default_attr(attr)) return p;
  p = write_uleb128(p, static_cast<unsigned>(tag));
  if (attr->type & ATTR_TYPE_FLAG_INT_VAL) p = write_uleb128(p, attr->i);
  if (attr->type & ATTR_TYPE_FLAG_STR_VAL) {
    size_t len = strlen(attr->s) + 1;
    memcpy(p, attr->s, len);
    p += len;
  }
  return p;
}

// Goes through the setters, so the type is worked out anew for ABFD and strings are duplicated on
// it. An entry with neither value flag aborts.
void add_by_kind(kodo_file *abfd, int vendor, int tag, const obj_attribute *in) {
  switch (in->type & (ATTR_TYPE_FLAG_INT_VAL | ATTR_TYPE_FLAG_STR_VAL)) {
    case ATTR_TYPE_FLAG_INT_VAL: kodo_elf_add_obj_attr_int(abfd, vendor, tag, in->i); break;
    case ATTR_TYPE_FLAG_STR_VAL: kodo_elf_add_obj_attr_string(abfd, vendor, tag, in->s); break;
    case ATTR_TYPE_FLAG_INT_VAL | ATTR_TYPE_FLAG_STR_VAL:
      kodo_elf_add_obj_attr_int_string(abfd, vendor, tag, in->i, in->s);
      break;
    default: _kodo_abort(__FILE__, __LINE__, "add_by_kind");
  }
}

}  // namespace

kodo_vma kodo_elf_obj_attr_size(kodo_file *abfd) {
  kodo_vma size = vendor_obj_attr_size(abfd, OBJ_ATTR_PROC) + vendor_obj_attr_size(abfd, OBJ_ATTR_GNU);
  // The extra byte is the leading 'A', shared by both vendors.
  return size ? size + 1 : 0;
}

// SIZE must come from kodo_elf_obj_attr_size with the attributes unchanged since, and must not be
// 0: the 'A' is stored whatever the vendors hold, so a size of 0 would end in the abort below.
void kodo_elf_set_obj_attr_contents(kodo_file *abfd, unsigned char *contents, kodo_vma size) {
  unsigned char *p = contents;
  *p++ = 'A';
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  for (int vendor = OBJ_ATTR_FIRST; vendor <= OBJ_ATTR_LAST; vendor++) {
    kodo_vma vendor_size = vendor_obj_attr_size(abfd, vendor);
    if (!vendor_size) continue;
    const char *vendor_name = vendor_obj_attr_name(abfd, vendor);
    size_t vendor_length = strlen(vendor_name) + 1;
    kodo_put_32(abfd, vendor_size, p);
    p += 4;
    memcpy(p, vendor_name, vendor_length);
    p += vendor_length;
    *p++ = Tag_File;
    // Counts from the Tag_File byte on. For a 15-byte "gnu" part this is 15 - 4 - 4 = 7: the tag
    // byte, 4 length bytes and 2 attribute bytes.
    kodo_put_32(abfd, vendor_size - 4 - vendor_length, p);
    p += 4;
    const obj_attribute *attr = elf_known_obj_attributes(abfd, vendor);
    for (int i = 4; i < NUM_KNOWN_OBJ_ATTRIBUTES; i++) {
      // A back end may ask for another output order. Its function maps a position to a tag and has
      // to give each tag from 4 up exactly once, or the bytes will not match the size, which was
      // summed in plain tag order.
      int tag = bed->obj_attrs_order ? bed->obj_attrs_order(i) : i;
      p = write_obj_attribute(p, tag, &attr[tag]);
    }
    for (obj_attribute_list *list = elf_tdata(abfd)->other_obj_attributes[vendor]; list; list = list->next)
      p = write_obj_attribute(p, list->tag, &list->attr);
  }
  if (static_cast<kodo_vma>(p - contents) != size) _kodo_abort(__FILE__, __LINE__, "kodo_elf_set_obj_attr_contents");
}

// Reading allocates nothing: a file without a table gets a shared row of zeroes, so callers can
// index the result without a null test. Storing needs elf_known_obj_attributes_to_set.
const obj_attribute *elf_known_obj_attributes(const kodo_file *abfd, int vendor) {
  static const obj_attribute none[NUM_KNOWN_OBJ_ATTRIBUTES] = {};
  elf_obj_tdata *t = elf_tdata(abfd);
  return t->known_obj_attributes ? t->known_obj_attributes[vendor] : none;
}

obj_attribute *elf_known_obj_attributes_to_set(kodo_file *abfd, int vendor) {
  elf_obj_tdata *t = elf_tdata(abfd);
  if (!t->known_obj_attributes) {
    // Zeroed memory matters, since entries that nobody sets must look like defaults.
    t->known_obj_attributes = static_cast<obj_attribute(*)[NUM_KNOWN_OBJ_ATTRIBUTES]>(
        kodo_zalloc2(abfd, OBJ_ATTR_LAST + 1, sizeof(obj_attribute[NUM_KNOWN_OBJ_ATTRIBUTES])));
    if (!t->known_obj_attributes) return nullptr;
  }
  return t->known_obj_attributes[vendor];
}

// Low tags index a fixed table, so setting one again reuses its entry. Higher tags get a new list
// node on each call, even when the tag is already there.
obj_attribute *elf_new_obj_attr(kodo_file *abfd, int vendor, int tag) {
  if (tag < NUM_KNOWN_OBJ_ATTRIBUTES) {
    obj_attribute *known = elf_known_obj_attributes_to_set(abfd, vendor);
    return known ? &known[tag] : nullptr;
  }
  auto *list = static_cast<obj_attribute_list *>(kodo_zalloc(abfd, sizeof(obj_attribute_list)));
  if (!list) return nullptr;
  list->tag = tag;
  obj_attribute_list **lastp = &elf_tdata(abfd)->other_obj_attributes[vendor];
  for (obj_attribute_list *p = *lastp; p; p = p->next) {
    // Stopping at the first larger tag keeps the list ascending, which the early exit in
    // kodo_elf_get_obj_attr_int needs. An equal tag is stepped over, so a duplicate lands after
    // the older node.
    if (tag < p->tag) break;
    lastp = &p->next;
  }
  list->next = *lastp;
  *lastp = list;
  return &list->attr;
}

// Tells how a tag's value is encoded: the setters store the answer as the type, and the parser
// uses it to know what to read next.
int _kodo_elf_obj_attrs_arg_type(kodo_file *abfd, int vendor, int tag) {
  switch (vendor) {
    case OBJ_ATTR_PROC: {
      const elf_backend_data *bed = get_elf_backend_data(abfd);
      return bed->obj_attrs_arg_type ? bed->obj_attrs_arg_type(tag) : 0;
    }
    case OBJ_ATTR_GNU:
      if (tag == static_cast<int>(Tag_compatibility)) return ATTR_TYPE_FLAG_INT_VAL | ATTR_TYPE_FLAG_STR_VAL;
      // Parity decides for "gnu": tag 5 holds a string, tag 4 an integer. The compatibility tag is
      // tested before this because it carries both.
      return (tag & 1) ? ATTR_TYPE_FLAG_STR_VAL : ATTR_TYPE_FLAG_INT_VAL;
    default: _kodo_abort(__FILE__, __LINE__, "_kodo_elf_obj_attrs_arg_type");
  }
}

// The copy is allocated on ABFD, which lets the parser free the section contents after storing
// strings from them.
char *_kodo_elf_attr_strdup(kodo_file *abfd, const char *s) {
  size_t len = strlen(s) + 1;
  auto *p = static_cast<char *>(kodo_alloc(abfd, len));
  if (p) memcpy(p, s, len);
  return p;
}

void kodo_elf_add_obj_attr_int(kodo_file *abfd, int vendor, int tag, unsigned i) {
  obj_attribute *attr = elf_new_obj_attr(abfd, vendor, tag);
  if (!attr) return;
  attr->type = _kodo_elf_obj_attrs_arg_type(abfd, vendor, tag);
  attr->i = i;
}

void kodo_elf_add_obj_attr_string(kodo_file *abfd, int vendor, int tag, const char *s) {
  obj_attribute *attr = elf_new_obj_attr(abfd, vendor, tag);
  if (!attr) return;
  attr->type = _kodo_elf_obj_attrs_arg_type(abfd, vendor, tag);
  attr->s = _kodo_elf_attr_strdup(abfd, s);
}

void kodo_elf_add_obj_attr_int_string(kodo_file *abfd, int vendor, int tag, unsigned i, const char *s) {
  obj_attribute *attr = elf_new_obj_attr(abfd, vendor, tag);
  if (!attr) return;
  attr->type = _kodo_elf_obj_attrs_arg_type(abfd, vendor, tag);
  attr->i = i;
  attr->s = _kodo_elf_attr_strdup(abfd, s);
}

// Gives 0 for an absent tag as well as for a stored 0. Of two nodes with the same tag, the older
// one answers.
unsigned kodo_elf_get_obj_attr_int(kodo_file *abfd, int vendor, int tag) {
  if (tag < NUM_KNOWN_OBJ_ATTRIBUTES) return elf_known_obj_attributes(abfd, vendor)[tag].i;
  for (obj_attribute_list *p = elf_tdata(abfd)->other_obj_attributes[vendor]; p; p = p->next) {
    if (tag == p->tag) return p->attr.i;
    if (tag < p->tag) break;
  }
  return 0;
}

// Known attributes overwrite the output's type and integer, while other tags are added as new
// nodes, so a second copy would list those twice.
void _kodo_elf_copy_obj_attributes(kodo_file *ibfd, kodo_file *obfd) {
  if (!is_elf_file(ibfd) || !is_elf_file(obfd)) return;
  for (int vendor = OBJ_ATTR_FIRST; vendor <= OBJ_ATTR_LAST; vendor++) {
    const obj_attribute *in_attr = &elf_known_obj_attributes(ibfd, vendor)[4];
    obj_attribute *out_attr = elf_known_obj_attributes_to_set(obfd, vendor);
    if (!out_attr) return;
    out_attr += 4;
    for (int i = 4; i < NUM_KNOWN_OBJ_ATTRIBUTES; i++, in_attr++, out_attr++) {
      out_attr->type = in_attr->type;
      out_attr->i = in_attr->i;
      if (in_attr->s && *in_attr->s) out_attr->s = _kodo_elf_attr_strdup(obfd, in_attr->s);
    }
    for (obj_attribute_list *list = elf_tdata(ibfd)->other_obj_attributes[vendor]; list; list = list->next)
      add_by_kind(obfd, vendor, list->tag, &list->attr);
  }
}

// Reads back the layout that kodo_elf_set_obj_attr_contents writes and stores each value through
// the setters. If the contents cannot be read, no attributes are set.
void _kodo_elf_parse_attributes(kodo_file *abfd, elf_internal_shdr *hdr) {
  if (hdr->sh_size == 0 || hdr->sh_size > known_bytes_limit(abfd)) return;
  auto *contents = static_cast<unsigned char *>(kodo_malloc(hdr->sh_size));
  if (!contents) return;
  if (!kodo_get_section_contents(abfd, hdr->section, contents, 0, hdr->sh_size)) {
    free(contents);
    return;
  }
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  kodo_cursor file = kodo_cursor::make(contents, hdr->sh_size);
  bool big = abfd->target->data_order == kodo_endian_big;
  if (file.get8() == 'A') {
    // Every length is clamped to what is left, and a zero length ends the
    // walk: a corrupt section can neither overrun nor loop.
    while (!file.at_end() && file.ok()) {
      uint64_t section_len = file.get32(big);
      if (!file.ok() || section_len < 4) break;
      // The stored length includes the 4 bytes just read.
      section_len -= 4;
      if (section_len > file.left()) section_len = file.left();
      kodo_cursor sub = file.sub(section_len);
      const char *vendor_name = sub.cstring();
      if (!vendor_name) continue;
      int vendor;
      if (bed->obj_attrs_vendor && strcmp(vendor_name, bed->obj_attrs_vendor) == 0)
        vendor = OBJ_ATTR_PROC;
      else if (strcmp(vendor_name, "gnu") == 0)
        vendor = OBJ_ATTR_GNU;
      else
        continue;
      while (!sub.at_end() && sub.ok()) {
        const uint8_t *start = sub.ptr;
        unsigned tag = static_cast<unsigned>(sub.uleb128());
        uint64_t subsection_len = sub.get32(big);
        if (!sub.ok()) break;
        // The subsection length counts from its tag, so the bytes already read come off: a stored
        // 7 with a 5-byte header leaves 2 bytes of attributes. Nothing left after the header ends
        // this vendor's part.
        uint64_t header = static_cast<uint64_t>(sub.ptr - start);
        if (subsection_len <= header) break;
        subsection_len -= header;
        if (subsection_len > sub.left()) subsection_len = sub.left();
        kodo_cursor attrs = sub.sub(subsection_len);
        if (tag != Tag_File) continue;
        while (!attrs.at_end() && attrs.ok()) {
          int atag = static_cast<int>(attrs.uleb128());
          if (!attrs.ok()) break;
          int type = _kodo_elf_obj_attrs_arg_type(abfd, vendor, atag);
          switch (type & (ATTR_TYPE_FLAG_INT_VAL | ATTR_TYPE_FLAG_STR_VAL)) {
            case ATTR_TYPE_FLAG_INT_VAL | ATTR_TYPE_FLAG_STR_VAL: {
              unsigned val = static_cast<unsigned>(attrs.uleb128());
              const char *s = attrs.cstring();
              // The break leaves only the switch; the loop then ends because attrs.ok() is false,
              // and the half-read value is not stored.
              if (!attrs.ok()) break;
              kodo_elf_add_obj_attr_int_string(abfd, vendor, atag, val, s);
              break;
            }
            case ATTR_TYPE_FLAG_STR_VAL: {
              const char *s = attrs.cstring();
              if (!attrs.ok()) break;
              kodo_elf_add_obj_attr_string(abfd, vendor, atag, s);
              break;
            }
            case ATTR_TYPE_FLAG_INT_VAL: {
              unsigned val = static_cast<unsigned>(attrs.uleb128());
              if (!attrs.ok()) break;
              kodo_elf_add_obj_attr_int(abfd, vendor, atag, val);
              break;
            }
            default: _kodo_abort(__FILE__, __LINE__, "_kodo_elf_parse_attributes");
          }
        }
      }
    }
  }
  free(contents);
}

// Compares the compatibility tag of each vendor and changes nothing in the output. The first
// mismatch is reported and ends the check.
bool _kodo_elf_merge_object_attributes(kodo_file *ibfd, kodo_file *obfd) {
  for (int vendor = OBJ_ATTR_FIRST; vendor <= OBJ_ATTR_LAST; vendor++) {
    const obj_attribute *in_attr = &elf_known_obj_attributes(ibfd, vendor)[Tag_compatibility];
    const obj_attribute *out_attr = &elf_known_obj_attributes(obfd, vendor)[Tag_compatibility];
    // A nonzero value is accepted only together with the name "gnu".
    if (in_attr->i > 0 && (!in_attr->s || strcmp(in_attr->s, "gnu") != 0)) {
      kodo_error_handler(
          _("error: %B: Object has vendor-specific contents that must be processed by the '%s' toolchain"), ibfd,
          in_attr->s ? in_attr->s : "");
      return false;
    }
    // Strings matter only for a nonzero value, with null read as empty. An input with 1, "gnu"
    // against an output with 0 is refused by the number alone.
    if (in_attr->i != out_attr->i ||
        (in_attr->i != 0 && strcmp(in_attr->s ? in_attr->s : "", out_attr->s ? out_attr->s : "") != 0)) {
      kodo_error_handler(_("error: %B: Object tag '%d, %s' is incompatible with tag '%d, %s'"), ibfd,
                         static_cast<int>(in_attr->i), in_attr->s ? in_attr->s : "", static_cast<int>(out_attr->i),
                         out_attr->s ? out_attr->s : "");
      return false;
    }
  }
  return true;
}
