// The input stack: levels of source files and texts, handed to the statement
// reader as buffers of whole lines; it also knows the current source position.
#include <climits>

#include "smithy/as.h"

enum { before_size = 1, after_size = 1, block_size = 32768 };

static char *buffer_start;
static unsigned buffer_length;
static char *partial_where;
static size_t partial_size;
static char save_source;

const char *physical_input_file;
static const char *logical_input_file;
static unsigned physical_input_line;
static int logical_input_line;

static int sb_index = -1;
static string_buffer from_sb;
int from_sb_is_expansion;
int macro_nest;
static int file_nesting;

struct input_scrub_state {
  char *buffer_start;
  char *partial_where;
  size_t partial_size;
  char save_source;
  unsigned buffer_length;
  const char *physical_input_file;
  const char *logical_input_file;
  unsigned physical_input_line;
  int logical_input_line;
  int sb_index;
  string_buffer from_sb;
  int from_sb_is_expansion;
  input_scrub_state *next_saved_file;
  void *input_file_save;
  char *saved_position;
  int file_nesting;
};

static input_scrub_state *next_saved_file;

static char *new_line_buffer() {
  char *b = static_cast<char *>(xmalloc(static_cast<size_t>(buffer_length) * 2 + before_size + after_size));
  b[0] = '\n';
  return b;
}

static void input_scrub_push(char *position) {
  auto *saved = static_cast<input_scrub_state *>(xmalloc(sizeof(input_scrub_state)));
  saved->buffer_start = buffer_start;
  saved->partial_where = partial_where;
  saved->partial_size = partial_size;
  saved->save_source = save_source;
  saved->buffer_length = buffer_length;
  saved->physical_input_file = physical_input_file;
  saved->logical_input_file = logical_input_file;
  saved->physical_input_line = physical_input_line;
  saved->logical_input_line = logical_input_line;
  saved->sb_index = sb_index;
  saved->from_sb = from_sb;
  saved->from_sb_is_expansion = from_sb_is_expansion;
  saved->next_saved_file = next_saved_file;
  saved->input_file_save = input_file_push();
  saved->saved_position = position;
  saved->file_nesting = file_nesting;
  next_saved_file = saved;

  sb_index = -1;
  buffer_length = block_size;
  buffer_start = new_line_buffer();
  partial_where = buffer_start + before_size;
  partial_size = 0;
  logical_input_line = -1;
  logical_input_file = nullptr;
}

static char *input_scrub_pop(input_scrub_state *saved) {
  input_scrub_end();
  input_file_pop(saved->input_file_save);
  buffer_start = saved->buffer_start;
  partial_where = saved->partial_where;
  partial_size = saved->partial_size;
  save_source = saved->save_source;
  buffer_length = saved->buffer_length;
  physical_input_file = saved->physical_input_file;
  logical_input_file = saved->logical_input_file;
  physical_input_line = saved->physical_input_line;
  logical_input_line = saved->logical_input_line;
  sb_index = saved->sb_index;
  from_sb = saved->from_sb;
  from_sb_is_expansion = saved->from_sb_is_expansion;
  next_saved_file = saved->next_saved_file;
  file_nesting = saved->file_nesting;
  char *position = saved->saved_position;
  free(saved);
  return position;
}

void input_scrub_begin() {
  input_file_begin();
  buffer_length = block_size;
  buffer_start = new_line_buffer();
  partial_where = buffer_start + before_size;
  partial_size = 0;
  logical_input_line = -1;
  logical_input_file = nullptr;
  physical_input_file = nullptr;
  next_saved_file = nullptr;
  sb_index = -1;
  do_scrub_begin(flag_mri);
}

void input_scrub_end() {
  if (buffer_start) {
    free(buffer_start);
    buffer_start = nullptr;
    input_file_end();
  }
}

char *input_scrub_new_file(const char *name) {
  input_file_open(name, !flag_no_comments);
  physical_input_file = name[0] ? name : _("{standard input}");
  physical_input_line = 0;
  partial_size = 0;
  // One more than the file levels below (a text level below counts its files).
  file_nesting = (next_saved_file ? next_saved_file->file_nesting : 0) + 1;
  return buffer_start + before_size;
}

char *input_scrub_include_file(const char *name, char *position) {
  input_scrub_push(position);
  return input_scrub_new_file(name);
}

int input_file_nesting() { return file_nesting; }

void input_scrub_include_sb(string_buffer *from, char *position, int is_expansion) {
  if (macro_nest > max_macro_nest) anvil_fatal(_("macros nested too deeply"));
  ++macro_nest;
  input_scrub_push(position);
  sb_new(&from_sb);
  from_sb_is_expansion = is_expansion;
  if (from->len >= 1 && from->ptr[0] != '\n') sb_add_char(&from_sb, '\n');
  sb_scrub_and_add_sb(&from_sb, from);
  sb_terminate(&from_sb);
  sb_index = 1;
  // Messages inside the text carry the position of the line that included it.
  logical_input_file = next_saved_file->logical_input_file;
  logical_input_line = next_saved_file->logical_input_line;
}

void input_scrub_close() {
  input_file_close();
  // After .end the levels that included this one end with it.
  while (next_saved_file) {
    if (sb_index >= 0) {
      sb_kill(&from_sb);
      --macro_nest;
    }
    input_scrub_pop(next_saved_file);
    input_file_close();
  }
}

// Ends the current file level (after its last buffer) and returns the pending
// limit of the level below, or null at the end of the input.
static char *end_of_file_level(char **bufp) {
  if (listing) listing_newline(nullptr);
  if (next_saved_file) {
    *bufp = input_scrub_pop(next_saved_file);
    return partial_where;
  }
  // Nothing is left: a level pushed after this (at a position in the old
  // text) must find no text to read again when it returns here.
  partial_where = buffer_start + before_size;
  *partial_where = '\0';
  return nullptr;
}

// A last line without a newline is completed rather than dropped.
static char *finish_last_line(char **bufp, char *limit) {
  // The reader has counted the lines before this one.
  const char *file;
  unsigned line;
  anvil_where(&file, &line);
  anvil_warn_where(file, line + 1, _("end of file not at end of a line; newline inserted"));
  size_t used = static_cast<size_t>(limit - buffer_start);
  size_t capacity = static_cast<size_t>(buffer_length) * 2 + before_size + after_size;
  if (used + 2 > capacity) {
    buffer_length += block_size;
    buffer_start =
        static_cast<char *>(xrealloc(buffer_start, static_cast<size_t>(buffer_length) * 2 + before_size + after_size));
    *bufp = buffer_start + before_size;
    limit = buffer_start + used;
  }
  *limit++ = '\n';
  *limit = '\0';
  partial_where = limit;
  partial_size = 0;
  return limit;
}

char *input_scrub_next_buffer(char **bufp) {
  if (sb_index >= 0) {
    if (sb_index < from_sb.len) {
      // No partial line: a level pushed from inside the text comes back to
      // its end.
      partial_where = from_sb.ptr + from_sb.len;
      partial_size = 0;
      *bufp = from_sb.ptr + sb_index;
      sb_index = from_sb.len;
      return partial_where;
    }
    sb_kill(&from_sb);
    if (from_sb_is_expansion) cond_finish_check(macro_nest);
    --macro_nest;
    *bufp = input_scrub_pop(next_saved_file);
    return partial_where;
  }

  *bufp = buffer_start + before_size;
  if (partial_size) {
    memmove(buffer_start + before_size, partial_where, partial_size);
    buffer_start[before_size] = save_source;
  }
  char *limit = input_file_give_next_buffer(buffer_start + before_size + partial_size);
  if (!limit) {
    if (partial_size) return finish_last_line(bufp, buffer_start + before_size + partial_size);
    return end_of_file_level(bufp);
  }
  *limit = '\0';
  // The last newline; only the block just read can hold the first one.
  char *search_from = buffer_start + before_size + partial_size;
  char *p = limit;
  while (p > search_from && p[-1] != '\n') --p;
  while (p == search_from) {
    // No complete line yet: grow the buffer and read another block.
    size_t used = static_cast<size_t>(limit - buffer_start);
    buffer_length += block_size;
    buffer_start =
        static_cast<char *>(xrealloc(buffer_start, static_cast<size_t>(buffer_length) * 2 + before_size + after_size));
    *bufp = buffer_start + before_size;
    limit = buffer_start + used;
    char *more = input_file_give_next_buffer(limit);
    if (!more) return finish_last_line(bufp, limit);
    search_from = limit;
    limit = more;
    *limit = '\0';
    p = limit;
    while (p > search_from && p[-1] != '\n') --p;
  }
  partial_where = p;
  partial_size = static_cast<size_t>(limit - p);
  save_source = *partial_where;
  *partial_where = '\0';
  return partial_where;
}

void bump_line_counters() {
  if (sb_index < 0) {
    ++physical_input_line;
    // A line number set near the top of the range stays there.
    if (logical_input_line >= 0 && logical_input_line < INT_MAX) ++logical_input_line;
  }
}

void anvil_where(const char **namep, unsigned *linep) {
  if (logical_input_file && (linep == nullptr || logical_input_line >= 0)) {
    *namep = logical_input_file;
    if (linep) *linep = static_cast<unsigned>(logical_input_line);
  } else if (physical_input_file) {
    *namep = physical_input_file;
    if (linep) *linep = physical_input_line;
  } else {
    *namep = nullptr;
    if (linep) *linep = 0;
  }
}

int new_logical_line_flags(const char *fname, int line_number, int flags) {
  switch (flags) {
    case 0:
    case 2:
    case 4: break;
    case 1:
      if (line_number != -1) anvil_internal();
      break;
    default: anvil_internal();
  }
  if (line_number >= 0) logical_input_line = line_number;
  if (line_number == -1 && fname && *fname == '\0' && flags == 4) {
    logical_input_file = physical_input_file;
    logical_input_line = static_cast<int>(physical_input_line);
    return 0;
  }
  if (fname && (logical_input_file == nullptr || strcmp(logical_input_file, fname) != 0)) {
    logical_input_file = fname;
    return 1;
  }
  return 0;
}

int new_logical_line(const char *fname, int line_number) { return new_logical_line_flags(fname, line_number, 0); }

int seen_at_least_1_file() { return physical_input_file != nullptr; }
