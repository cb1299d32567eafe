/* The build identifier note: a section made when the inputs are open and
   filled after the whole output has been written.  */
#include "kodo/elf-kodo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "lnk/lnk.h"
#include "lnk/lnkmisc.h"
#include "lnk/ppc32elf.h"
#include "quill/md5.h"
#include "quill/quill.h"
#include "quill/safe-ctype.h"
#include "quill/sha1.h"

namespace {

/* The record of the note being made: its style and section.  */
struct build_id_info {
  // Shares the string held by link_info.build_id_style, so that string must stay allocated until
  // the write hook has run.
  const char *style;
  kodo_section *sec;
};
build_id_info build_id;

// Three 4-byte words (name size, descriptor size, type) and the 4-byte name "GNU" with its
// terminator: 12 + 4 = 16.
constexpr kodo_size_type note_header_size = 16;
constexpr unsigned int NT_GNU_BUILD_ID = 3;

// Gives the size of the whole note, or 0 for a style it does not know. For "0x12-ab" the two digit
// pairs count and the dash does not: 16 + 2 = 18. An odd digit, as in "0x123", gives 0.
kodo_size_type id_note_section_size(const char *style) {
  kodo_size_type size = note_header_size;
  if (strcmp(style, "md5") == 0 || strcmp(style, "uuid") == 0) return size + 16;
  if (strcmp(style, "sha1") == 0) return size + 20;
  if (strncmp(style, "0x", 2) != 0) return 0;
  const char *id = style + 2;
  do {
    if (ISXDIGIT(static_cast<unsigned char>(id[0])) && ISXDIGIT(static_cast<unsigned char>(id[1]))) {
      ++size;
      id += 2;
    } else if (*id == '-' || *id == ':')
      ++id;
    else
      return 0;
  } while (*id != '\0');
  return size;
}

unsigned char read_hex(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  _kodo_abort(__FILE__, __LINE__, "read_hex");
}

void md5_feed(const void *buffer, size_t length, void *ctx) {
  md5_process_bytes(buffer, length, static_cast<md5_ctx *>(ctx));
}

void sha1_feed(const void *buffer, size_t length, void *ctx) {
  sha1_process_bytes(buffer, length, static_cast<sha1_ctx *>(ctx));
}

bool write_build_id_section(kodo_file *abfd) {
  kodo_section *asec = build_id.sec;
  // A discarded section has no place in the output file, so this counts as success with nothing
  // written.
  if (kodo_is_abs_section(asec->output_section)) {
    einfo(_("%P: warning: .note.gnu.build-id section discarded, --build-id ignored.\n"));
    return true;
  }
  elf_internal_shdr *i_shdr = &elf_sec_data(asec->output_section)->this_hdr;
  unsigned char *contents;
  // When the output section has a buffer, the note lives inside it at its own offset; otherwise it
  // gets a zeroed buffer of its own, made once.
  if (i_shdr->contents == nullptr) {
    if (asec->contents == nullptr) asec->contents = static_cast<uint8_t *>(xcalloc(1, asec->size));
    contents = asec->contents;
  } else
    contents = i_shdr->contents + asec->output_offset;

  kodo_size_type descsz = asec->size - note_header_size;
  unsigned char *id_bits = contents + note_header_size;
  abfd->target->h_putx32(4, contents);
  abfd->target->h_putx32(descsz, contents + 4);
  abfd->target->h_putx32(NT_GNU_BUILD_ID, contents + 8);
  memcpy(contents + 12, "GNU", 4);

  kodo_size_type size = asec->size;
  kodo_file_ptr where = static_cast<kodo_file_ptr>(i_shdr->sh_offset + asec->output_offset);
  auto write_note = [&] { return kodo_seek(abfd, where, SEEK_SET) == 0 && kodo_bwrite(contents, size, abfd) == size; };
  const char *style = build_id.style;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  // A digest is of the file as it is read: the note is in place, its
  // identifier zero, when the file is fed to it.
  bool digest = strcmp(style, "md5") == 0 || strcmp(style, "sha1") == 0;
  if (digest) {
    // This first write puts zeros where the identifier goes; the write at the end of the function
    // replaces them with the finished digest. Anyone recomputing the digest must zero these bytes
    // first.
    memset(id_bits, 0, descsz);
    if (!write_note()) return false;
  }
  if (strcmp(style, "md5") == 0) {
    md5_ctx ctx;
    md5_init_ctx(&ctx);
    if (!bed->size_info->checksum_contents(abfd, md5_feed, &ctx)) return false;
    md5_finish_ctx(&ctx, id_bits);
  } else if (strcmp(style, "sha1") == 0) {
    sha1_ctx ctx;
    sha1_init_ctx(&ctx);
    if (!bed->size_info->checksum_contents(abfd, sha1_feed, &ctx)) return false;
    sha1_finish_ctx(&ctx, id_bits);
  } else if (strcmp(style, "uuid") == 0) {
    int fd = open("/dev/urandom", O_RDONLY);
    if (fd < 0) return false;
    ssize_t n = read(fd, id_bits, descsz);
    close(fd);
    // The cast keeps the comparison signed: a failed read gives -1, which as an unsigned value
    // would be huge and pass. A short read fails too.
    if (n < static_cast<ssize_t>(descsz)) return false;
  } else if (strncmp(style, "0x", 2) == 0) {
    const char *id = style + 2;
    size_t n = 0;
    // Walks the style just as id_note_section_size did, so the pairs fill the descriptor exactly
    // and the abort is reached only if the two loops disagree. For "a1", 0xa shifted left by 4 is
    // 0xa0, and or-ing in 1 gives 0xa1.
    do {
      if (ISXDIGIT(static_cast<unsigned char>(id[0])) && ISXDIGIT(static_cast<unsigned char>(id[1]))) {
        id_bits[n] = static_cast<unsigned char>(read_hex(id[0]) << 4);
        id_bits[n++] |= read_hex(id[1]);
        id += 2;
      } else if (*id == '-' || *id == ':')
        ++id;
      else
        _kodo_abort(__FILE__, __LINE__, "write_build_id_section");
    } while (*id != '\0');
  } else
    _kodo_abort(__FILE__, __LINE__, "write_build_id_section");

  return write_note();
}

// Called only before build_id takes the pointer, so the record is not left pointing at the freed
// string. Clearing the field makes a later call return at once.
void drop_style() {
  free(const_cast<char *>(link_info.build_id_style));
  link_info.build_id_style = nullptr;
}

}  // namespace

void vlkelf32ppc_create_build_id() {
  if (link_info.build_id_style == nullptr) return;
  kodo_file *abfd = link_info.input_files;
  if (abfd == nullptr) {
    drop_style();
    return;
  }
  kodo_size_type size = id_note_section_size(link_info.build_id_style);
  if (size == 0) {
    einfo("%P: warning: unrecognized --build-id style ignored.\n");
    drop_style();
    return;
  }
  kodo_section *s = kodo_make_section_with_flags(
      abfd, ".note.gnu.build-id", SEC_ALLOC | SEC_LOAD | SEC_IN_MEMORY | SEC_LINKER_CREATED | SEC_READONLY | SEC_DATA);
  kodo_file *out = link_info.output_file;
  if (s == nullptr || !is_elf_file(out) || elf_tdata(out) == nullptr) {
    einfo("%P: warning: Cannot create .note.gnu.build-id section, --build-id ignored.\n");
    drop_style();
    return;
  }
  s->alignment_power = 2;
  if (is_elf_file(abfd) && s->format_data != nullptr) elf_sec_data(s)->this_hdr.sh_type = SHT_NOTE;
  s->size = size;
  build_id.style = link_info.build_id_style;
  build_id.sec = s;
  // Registered last, once the style and section it reads are set; a digest can only be computed
  // after the rest of the file is written.
  elf_tdata(out)->after_write_hook = write_build_id_section;
}
