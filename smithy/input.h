// Source input: the preprocessor, the file layer and the input stack.
#ifndef SMITHY_INPUT_H
#define SMITHY_INPUT_H

#include <cstddef>

struct string_buffer;

// Preprocessor (app.cc).
void do_scrub_begin(int mri);
size_t do_scrub_chars(size_t (*get)(char *, size_t), char *to, size_t tolen);
void *app_push();
void app_pop(void *saved);

// File layer (input-file.cc).
void input_file_begin();
size_t input_file_buffer_size();
void input_file_open(const char *name, int preprocess);
char *input_file_give_next_buffer(char *where);
size_t input_file_get(char *buffer, size_t size);
void input_file_close();
void *input_file_push();
void input_file_pop(void *saved);
void input_file_end();
// True while the current file level has an open stream.
bool input_file_is_open();

// Input stack (input-scrub.cc).
void input_scrub_begin();
void input_scrub_end();
char *input_scrub_new_file(const char *name);
char *input_scrub_next_buffer(char **start);
char *input_scrub_include_file(const char *name, char *position);
void input_scrub_include_sb(string_buffer *text, char *position, int is_expansion);
void input_scrub_close();
void bump_line_counters();
void anvil_where(const char **file, unsigned *line);
int new_logical_line(const char *file, int line);
int new_logical_line_flags(const char *file, int line, int flags);
int seen_at_least_1_file();
// Number of file levels open (the main file counts as one).
int input_file_nesting();

extern int macro_nest;
extern int from_sb_is_expansion;
extern const char *physical_input_file;

#endif
