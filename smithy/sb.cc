// String buffers: blocks of 2^class bytes, never returned to the system.
#include "smithy/as.h"

struct sb_element {
  sb_element *next;
  int size;
  char data[];
};

static sb_element *free_list[sb_max_class + 1];

void sb_build(string_buffer *sb, int size_class) {
  if (size_class > sb_max_class) anvil_fatal(_("text of %d bytes or more is too long"), 1 << sb_max_class);
  sb_element *e = free_list[size_class];
  if (e) {
    free_list[size_class] = e->next;
  } else {
    int size = 1 << size_class;
    e = static_cast<sb_element *>(xmalloc(sizeof(sb_element) + static_cast<size_t>(size)));
    e->size = size;
  }
  e->next = nullptr;
  sb->ptr = e->data;
  sb->len = 0;
  sb->size_class = size_class;
  sb->item = e;
}

void sb_new(string_buffer *sb) { sb_build(sb, 5); }

void sb_kill(string_buffer *sb) {
  sb->item->next = free_list[sb->size_class];
  free_list[sb->size_class] = sb->item;
}

void sb_reset(string_buffer *sb) { sb->len = 0; }

void sb_check(string_buffer *sb, int n) {
  // The largest class holds 2^29 bytes; a longer text is refused rather than
  // overflowing the int length.
  long long need = static_cast<long long>(sb->len) + n;
  if (need < (1LL << sb->size_class)) return;
  int c = sb->size_class;
  while (c <= sb_max_class && need >= (1LL << c)) ++c;
  if (c > sb_max_class) anvil_fatal(_("text of %d bytes or more is too long"), 1 << sb_max_class);
  string_buffer fresh;
  sb_build(&fresh, c);
  memcpy(fresh.ptr, sb->ptr, static_cast<size_t>(sb->len));
  fresh.len = sb->len;
  sb_kill(sb);
  *sb = fresh;
}

void sb_add_char(string_buffer *sb, int c) {
  sb_check(sb, 1);
  sb->ptr[sb->len++] = static_cast<char>(c);
}

void sb_add_buffer(string_buffer *sb, const char *data, int length) {
  sb_check(sb, length);
  memcpy(sb->ptr + sb->len, data, static_cast<size_t>(length));
  sb->len += length;
}

void sb_add_string(string_buffer *sb, const char *text) { sb_add_buffer(sb, text, static_cast<int>(strlen(text))); }

void sb_add_sb(string_buffer *sb, string_buffer *other) { sb_add_buffer(sb, other->ptr, other->len); }

char *sb_terminate(string_buffer *sb) {
  sb->ptr[sb->len] = '\0';  // len < 2^class always leaves room
  return sb->ptr;
}

int sb_skip_white(int index, string_buffer *sb) {
  while (index < sb->len && (sb->ptr[index] == ' ' || sb->ptr[index] == '\t')) ++index;
  return index;
}

int sb_skip_comma(int index, string_buffer *sb) {
  index = sb_skip_white(index, sb);
  if (index < sb->len && sb->ptr[index] == ',') ++index;
  return sb_skip_white(index, sb);
}

static string_buffer *scrub_source;
static int scrub_position;

static size_t scrub_from_sb(char *buffer, size_t size) {
  size_t left = static_cast<size_t>(scrub_source->len - scrub_position);
  if (size > left) size = left;
  memcpy(buffer, scrub_source->ptr + scrub_position, size);
  scrub_position += static_cast<int>(size);
  return size;
}

void sb_scrub_and_add_sb(string_buffer *sb, string_buffer *source) {
  string_buffer *saved_source = scrub_source;
  int saved_position = scrub_position;
  scrub_source = source;
  scrub_position = 0;
  // The scrubbed text is normally no longer than the source; when it is (a
  // line marker grows into a directive), keep going with more room.
  int room = source->len;
  for (;;) {
    sb_check(sb, room);
    size_t got = do_scrub_chars(scrub_from_sb, sb->ptr + sb->len, static_cast<size_t>(room));
    sb->len += static_cast<int>(got);
    if (got < static_cast<size_t>(room) || room == 0) break;
    // Near the largest size only what is left of it is asked for; when
    // nothing is left, more scrubbed text is more than a buffer holds.
    room = sb->len <= sb_max_text - 64 ? 64 : sb_max_text - sb->len;
    if (room == 0) {
      char probe;
      if (do_scrub_chars(scrub_from_sb, &probe, 1) != 0)
        anvil_fatal(_("text of %d bytes or more is too long"), 1 << sb_max_class);
      break;
    }
  }
  scrub_source = saved_source;
  scrub_position = saved_position;
}
