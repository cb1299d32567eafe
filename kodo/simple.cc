/* Support shared by the simple formats.  */

#include "kodo/simple.h"

#include <cstdio>
#include <cstring>

#include "quill/safe-ctype.h"

// Gives the simple formats their shared working parts: address-ordered output blocks, a buffered
// byte reader, hex decoding, and the making of sections, symbols and error reports. Writers store
// copies of their contents here and walk the list later. Readers call simple_input_start first and
// may then mix simple_getc and simple_read, since both consume one buffer and refill it through
// simple_fill. Blocks, names and symbols come from the file's pool, so nothing here frees them.
bool simple_store_block(kodo_file *file, simple_blocks *list, kodo_vma where, const void *data, kodo_size_type count) {
  auto *block = (simple_block *)kodo_alloc(file, sizeof(simple_block));
  auto *copy = (uint8_t *)kodo_alloc(file, count);
  if (block == nullptr || copy == nullptr) return false;
  memcpy(copy, data, count);
  block->data = copy;
  block->where = where;
  block->size = count;
  block->next = nullptr;
  if (list->tail == nullptr || where >= list->tail->where) {
    if (list->tail != nullptr)
      list->tail->next = block;
    else
      list->head = block;
    list->tail = block;
    return true;
  }
  // WHERE is below the tail's address here, so the walk stops at the tail at the latest and needs
  // no null test. The tail stays the same on this path.
  simple_block **link = &list->head;
  while ((*link)->where < where) link = &(*link)->next;
  block->next = *link;
  *link = block;
  return true;
}

bool simple_input_start(simple_input *in, kodo_file *file, kodo_file_ptr where) {
  in->file = file;
  in->start = where;
  in->pos = in->len = 0;
  in->at_eof = false;
  return kodo_seek(file, where, SEEK_SET) == 0;
}

static bool simple_fill(simple_input *in) {
  if (in->at_eof) return false;
  // START moves past the old buffer before the next read, which keeps simple_tell right. LEN is 0
  // after simple_input_start, so the first fill adds nothing.
  in->start += (kodo_file_ptr)in->len;
  in->pos = 0;
  kodo_size_type got = kodo_bread(in->buf, sizeof in->buf, in->file);
  // A failed read counts as zero bytes and so sets at_eof below; after it, or after a short read,
  // no further read is tried.
  if (got == (kodo_size_type)-1) got = 0;
  in->len = got;
  if (got < sizeof in->buf) in->at_eof = true;
  return got != 0;
}

int simple_getc(simple_input *in) {
  if (in->pos == in->len && !simple_fill(in)) return -1;
  return in->buf[in->pos++];
}

size_t simple_read(simple_input *in, uint8_t *dest, size_t n) {
  size_t done = 0;
  while (done < n) {
    if (in->pos == in->len && !simple_fill(in)) break;
    size_t run = in->len - in->pos;
    if (run > n - done) run = n - done;
    memcpy(dest + done, in->buf + in->pos, run);
    in->pos += run;
    done += run;
  }
  return done;
}

bool simple_decode_hex(const uint8_t *digits, size_t n, uint8_t *out, size_t *bad) {
  // Every digit is tested before the first is decoded, so OUT is untouched on failure.
  for (size_t i = 0; i < 2 * n; i++)
    if (!simple_ishex(digits[i])) {
      *bad = i;
      return false;
    }
  for (size_t i = 0; i < n; i++) out[i] = (uint8_t)((hex_value[digits[2 * i]] << 4) | hex_value[digits[2 * i + 1]]);
  return true;
}

const char *simple_show_char(int c, char *buf) {
  if (ISPRINT(c)) {
    buf[0] = (char)c;
    buf[1] = '\0';
  } else
    snprintf(buf, 5, "\\%03o", (unsigned int)(c & 0xff));
  return buf;
}

const char *simple_mangle_name(kodo_file *file, const char *prefix, const char *suffix) {
  const char *name = file->filename != nullptr ? file->filename : "";
  // The 3 covers two underscores and the null: "_binary", "a-b.bin" and "start" need 7 + 7 + 5 + 3
  // = 22 bytes and become "_binary_a_b_bin_start".
  size_t size = strlen(prefix) + strlen(name) + strlen(suffix) + 3;
  auto *buf = (char *)kodo_alloc(file, size);
  if (buf == nullptr) return "";
  snprintf(buf, size, "%s_%s_%s", prefix, name, suffix);
  for (char *p = buf; *p != '\0'; p++)
    if (!ISALNUM(*p)) *p = '_';
  return buf;
}

bool simple_start_end_size_symbols(kodo_file *file, kodo_section *sec, const char *prefix, kodo_symbol **alocation) {
  auto *syms = (kodo_symbol *)kodo_zalloc2(file, 3, sizeof(kodo_symbol));
  if (syms == nullptr) return false;
  static const char *const suffix[3] = {"start", "end", "size"};
  for (int i = 0; i < 3; i++) {
    syms[i].owner = file;
    syms[i].name = simple_mangle_name(file, prefix, suffix[i]);
    syms[i].value = i == 0 ? 0 : sec->size;
    syms[i].flags = SYM_GLOBAL;
    syms[i].section = i == 2 ? kodo_abs_section_ptr : sec;
    alocation[i] = &syms[i];
  }
  alocation[3] = nullptr;
  return true;
}

void simple_bad_byte(kodo_file *file, unsigned int lineno, int c, const char *message) {
  if (c < 0) {
    // An error from a failed read says more than a truncated file does, so it is kept.
    if (kodo_get_error() != kodo_error_system_call) kodo_set_error(kodo_error_file_truncated);
    return;
  }
  char buf[8];
  kodo_error_handler(message, file, lineno, simple_show_char(c, buf));
  kodo_set_error(kodo_error_bad_value);
}

bool simple_data_run(kodo_file *file, kodo_section **sec, kodo_vma addr, kodo_size_type count, kodo_file_ptr filepos,
                     bool empty_too) {
  // With a run of 0x10 bytes at 0x100, data at 0x110 extends it and data at 0x120 starts a new
  // section. Growth ignores FILEPOS, so a section keeps the position of its first piece.
  if (*sec != nullptr && (*sec)->vma + (*sec)->size == addr) {
    (*sec)->size += count;
    return true;
  }
  if (count == 0 && !empty_too) return true;
  char name[32];
  snprintf(name, sizeof name, ".sec%u", file->section_count + 1);
  auto *secname = (char *)kodo_alloc(file, strlen(name) + 1);
  if (secname == nullptr) return false;
  strcpy(secname, name);
  kodo_section *s = kodo_make_section_with_flags(file, secname, SEC_HAS_CONTENTS | SEC_LOAD | SEC_ALLOC);
  if (s == nullptr) return false;
  s->vma = addr;
  s->lma = addr;
  s->size = count;
  s->filepos = filepos;
  *sec = s;
  return true;
}
