// Growable text buffers in power-of-two size classes, recycled through free
// lists; the input stack, the macro processor and the directives use them.
#ifndef SMITHY_SB_H
#define SMITHY_SB_H

#include <cstddef>

struct sb_element;

// The largest size class; one byte of its block is kept for the NUL, so no
// text is longer than sb_max_text characters.
enum { sb_max_class = 29 };
constexpr int sb_max_text = (1 << sb_max_class) - 1;

struct string_buffer {
  char *ptr;         // the text
  int len;           // characters used
  int size_class;    // capacity 2^size_class
  sb_element *item;  // the block owning the storage
};

void sb_new(string_buffer *sb);
void sb_build(string_buffer *sb, int size_class);
void sb_kill(string_buffer *sb);
void sb_reset(string_buffer *sb);
void sb_add_char(string_buffer *sb, int c);
void sb_add_string(string_buffer *sb, const char *text);
void sb_add_buffer(string_buffer *sb, const char *data, int length);
void sb_add_sb(string_buffer *sb, string_buffer *other);
char *sb_terminate(string_buffer *sb);
int sb_skip_white(int index, string_buffer *sb);
int sb_skip_comma(int index, string_buffer *sb);
void sb_scrub_and_add_sb(string_buffer *sb, string_buffer *source);
// Makes room for n more characters.
void sb_check(string_buffer *sb, int n);

#endif
