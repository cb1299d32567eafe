/* Separate debugging files named by a ".gnu_debuglink" section: the base
   name of the file, NUL, zero padding to a multiple of 4, and the CRC-32
   of the whole debugging file.  */

#include "kodo/libkodo.h"
#include "quill/quill.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Ties an object to the separate file that holds its debugging information, by base name and
// checksum. On the reading side the section is decoded, three places are tried in turn, and a
// candidate counts only when the CRC of its whole contents equals the stored one. On the writing
// side the section is first created with its final size and filled later, so both steps must be
// given the same base name. One checksum routine serves both sides; it takes the previous result,
// 0 at the start, so that a file can be summed in pieces.
uint32_t kodo_calc_gnu_debuglink_crc32(uint32_t crc, const uint8_t *buf, kodo_size_type len) {
  static uint32_t table[256];
  // Entry 0 is 0 even in a finished table, so entry 1 is the one that tells whether the table has
  // been built.
  if (table[1] == 0)
    for (uint32_t n = 0; n < 256; n++) {
      uint32_t c = n;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
  crc = ~crc;
  for (kodo_size_type i = 0; i < len; i++) crc = table[(crc ^ buf[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

/* The CRC-32 of a whole file; false when it cannot be read.  */
static bool file_crc(const char *name, uint32_t *crc) {
  FILE *f = real_fopen(name, "r");
  if (f == nullptr) return false;
  uint8_t buffer[8192];
  uint32_t c = 0;
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, f)) > 0) c = kodo_calc_gnu_debuglink_crc32(c, buffer, count);
  // fread returns 0 both at the end of the file and on an error. Only ferror tells them apart, and
  // a partial sum must not pass for that of the whole file.
  bool ok = !ferror(f);
  fclose(f);
  *crc = c;
  return ok;
}

static bool separate_debug_file_exists(const std::string &name, uint32_t crc) {
  uint32_t file;
  return file_crc(name.c_str(), &file) && file == crc;
}

/* The base name a ".gnu_debuglink" section names, in a heap buffer the
   caller frees, and the CRC stored after it.  */
static char *get_debug_link_info(kodo_file *abfd, uint32_t *crc) {
  kodo_section *sect = kodo_get_section_by_name(abfd, ".gnu_debuglink");
  if (sect == nullptr) return nullptr;
  uint8_t *contents;
  if (!kodo_malloc_and_get_section(abfd, sect, &contents)) {
    free(contents);
    return nullptr;
  }
  kodo_size_type size = sect->rawsize ? sect->rawsize : sect->size;
  if (contents == nullptr) return nullptr;
  /* The name must end inside the section and the CRC follow it.  */
  const uint8_t *nul = (const uint8_t *)memchr(contents, 0, (size_t)size);
  // Rounds the name and its NUL up to a multiple of 4: a 5-byte name has its NUL at 5, and (5 + 4)
  // & ~3 puts the CRC at 8.
  kodo_size_type crc_offset = nul ? ((kodo_size_type)(nul - contents) + 4) & ~3u : 0;
  if (nul == nullptr || crc_offset + 4 > size) {
    free(contents);
    return nullptr;
  }
  *crc = (uint32_t)kodo_get_32(abfd, contents + crc_offset);
  return (char *)contents;
}

char *kodo_follow_gnu_debuglink(kodo_file *abfd, const char *debug_file_directory) {
  if (debug_file_directory == nullptr) debug_file_directory = ".";
  if (abfd->filename == nullptr) {
    kodo_set_error(kodo_error_invalid_operation);
    return nullptr;
  }
  uint32_t crc;
  char *link = get_debug_link_info(abfd, &crc);
  if (link == nullptr) return nullptr;
  /* Only the base name counts: a name with directories must not lead out
     of the places searched.  */
  std::string base = lbasename(link);
  free(link);
  // An empty name, "." or ".." would lead to a directory, not to a file.
  if (base.empty() || base == "." || base == "..") {
    kodo_set_error(kodo_error_no_debug_section);
    return nullptr;
  }

  std::string filename = abfd->filename;
  std::string dir = filename.substr(0, filename.rfind('/') + 1);
  if (filename.rfind('/') == std::string::npos) dir.clear();
  char *real = lrealpath(abfd->filename);
  std::string canon_dir;
  if (real) {
    std::string r = real;
    size_t slash = r.rfind('/');
    if (slash != std::string::npos) canon_dir = r.substr(0, slash + 1);
    free(real);
  }

  std::string global = debug_file_directory;
  std::string candidates[3];
  candidates[0] = dir + base;
  candidates[1] = dir + ".debug/" + base;
  candidates[2] = global;
  // An absolute canonical directory brings its own slash: "/usr/lib/debug" and "/usr/bin/" join as
  // they are.
  if (global.size() > 1 && global.back() != '/' && (canon_dir.empty() || canon_dir[0] != '/')) candidates[2] += '/';
  candidates[2] += canon_dir + base;

  for (const std::string &c : candidates)
    if (separate_debug_file_exists(c, crc)) {
      char *result = (char *)kodo_malloc(c.size() + 1);
      if (result) memcpy(result, c.c_str(), c.size() + 1);
      return result;
    }
  return nullptr;
}

kodo_section *kodo_create_gnu_debuglink_section(kodo_file *abfd, const char *filename) {
  if (abfd == nullptr || filename == nullptr) {
    kodo_set_error(kodo_error_invalid_operation);
    return nullptr;
  }
  filename = lbasename(filename);
  if (kodo_get_section_by_name(abfd, ".gnu_debuglink")) {
    kodo_set_error(kodo_error_invalid_operation);
    return nullptr;
  }
  kodo_section *sect =
      kodo_make_section_with_flags(abfd, ".gnu_debuglink", SEC_HAS_CONTENTS | SEC_READONLY | SEC_DEBUGGING);
  if (sect == nullptr) return nullptr;
  // A 7-character name takes 8 bytes with its NUL, which needs no padding, and the CRC makes it
  // 12.
  kodo_size_type size = ((strlen(filename) + 1 + 3) & ~(kodo_size_type)3) + 4;
  if (!kodo_set_section_size(abfd, sect, size)) return nullptr;
  return sect;
}

bool kodo_fill_in_gnu_debuglink_section(kodo_file *abfd, kodo_section *sect, const char *filename) {
  if (abfd == nullptr || sect == nullptr || filename == nullptr) {
    kodo_set_error(kodo_error_invalid_operation);
    return false;
  }
  uint32_t crc;
  // The sum needs the path as given, so it is taken before the name is cut to its base.
  if (!file_crc(filename, &crc)) {
    kodo_set_error(kodo_error_system_call);
    return false;
  }
  filename = lbasename(filename);
  // Must stay the same formula as in kodo_create_gnu_debuglink_section, which has already fixed
  // the section's size.
  kodo_size_type name_size = (strlen(filename) + 1 + 3) & ~(kodo_size_type)3;
  uint8_t *contents = (uint8_t *)kodo_zmalloc(name_size + 4);
  if (contents == nullptr) return false;
  // The zeroed buffer supplies the NUL and the padding.
  memcpy(contents, filename, strlen(filename));
  kodo_put_32(abfd, crc, contents + name_size);
  bool ok = kodo_set_section_contents(abfd, sect, contents, 0, name_size + 4);
  free(contents);
  return ok;
}
