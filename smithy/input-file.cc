// The file layer of the input: opens one source file or standard input,
// decides whether it goes through the preprocessor and reads it in blocks.
#include <cerrno>

#include "smithy/as.h"
#include "quill/replace.h"

// One input is current at a time, held in the statics below. input_file_open sets it up, and
// input_file_give_next_buffer then fills the caller's blocks, either directly or through the
// scrubber, which pulls its raw text from input_file_get. The stream closes itself at the end of
// the input. Nested inputs are bracketed by input_file_push and input_file_pop, which must pair
// up.
enum { buffer_size = 32768 };

static FILE *f_in;
static const char *file_name;
static bool f_is_stdin;
static int preprocess;

struct saved_file {
  FILE *f_in;
  const char *file_name;
  bool f_is_stdin;
  int preprocess;
  void *app_save;
};

void input_file_begin() { f_in = nullptr; }
void input_file_end() {}
size_t input_file_buffer_size() { return buffer_size; }
bool input_file_is_open() { return f_in != nullptr; }

void *input_file_push() {
  auto *saved = static_cast<saved_file *>(xmalloc(sizeof(saved_file)));
  saved->f_in = f_in;
  saved->file_name = file_name;
  saved->f_is_stdin = f_is_stdin;
  saved->preprocess = preprocess;
  saved->app_save = preprocess ? app_push() : nullptr;
  // Clearing f_in keeps the nested level from closing the outer stream, which now belongs to the
  // saved record.
  input_file_begin();
  return saved;
}

void input_file_pop(void *arg) {
  auto *saved = static_cast<saved_file *>(arg);
  // Closes the inner stream while f_in and file_name still describe it.
  input_file_close();
  f_in = saved->f_in;
  file_name = saved->file_name;
  f_is_stdin = saved->f_is_stdin;
  preprocess = saved->preprocess;
  if (preprocess) app_pop(saved->app_save);
  free(saved);
}

static void close_stream() {
  if (!f_in) return;
  if (!f_is_stdin && fclose(f_in) != 0) anvil_warn(_("can't close %s: %s"), file_name, xstrerror(errno));
  f_in = nullptr;
}

void input_file_open(const char *name, int pre) {
  preprocess = pre;
  anvil_check(name != nullptr);
  if (*name) {
    f_in = fopen_for_reading(name, "r");
    f_is_stdin = false;
    file_name = name;
  } else {
    f_in = stdin;
    f_is_stdin = true;
    file_name = _("{standard input}");
  }
  if (!f_in) {
    anvil_bad(_("can't open %s for reading: %s"), file_name, xstrerror(errno));
    return;
  }
  if (!f_is_stdin) output_file_check_source(f_in, file_name);
  // Some read errors show only at the first read, not when opening.
  int c = getc(f_in);
  if (ferror(f_in)) {
    anvil_bad(_("can't read from %s: %s"), file_name, xstrerror(errno));
    close_stream();
    return;
  }
  if (c == '#') {
    c = getc(f_in);
    if (c == 'N' || c == 'A') {
      char buf[80];
      if (fgets(buf, sizeof buf, f_in)) {
        // The '#' and one letter are already consumed, so "#NO_APP" leaves "O_APP" in buf and
        // turns preprocessing off, while "#APP" turns it on.
        const char *want = c == 'N' ? "O_APP" : "PP";
        size_t n = strlen(want);
        if (strncmp(buf, want, n) == 0 &&
            (buf[n] == ' ' || buf[n] == '\t' || buf[n] == '\n' || buf[n] == '\r' || buf[n] == '\f' || buf[n] == '\v'))
          preprocess = c == 'A';
        // The newline goes back so that the line is still counted; a line too long for buf gets
        // its '#' back instead, so its remainder still starts like a comment.
        if (strchr(buf, '\n'))
          ungetc('\n', f_in);
        else
          ungetc('#', f_in);
      } else {
        ungetc('#', f_in);
      }
    } else if (c == '\n') {
      ungetc('\n', f_in);
    } else {
      // Standard C guarantees only one pushed-back character, so the second one is not restored.
      ungetc('#', f_in);
    }
  } else if (c != EOF) {
    ungetc(c, f_in);
  }
}

size_t input_file_get(char *buf, size_t size) {
  if (!f_in) return 0;
  size_t n = fread(buf, 1, size, f_in);
  // After a partial read the data is returned first; the error is reported by a later call that
  // gets nothing.
  if (n == 0 && ferror(f_in)) {
    anvil_bad(_("can't read from %s: %s"), file_name, xstrerror(errno));
    clearerr(f_in);
  }
  return n;
}

char *input_file_give_next_buffer(char *where) {
  if (!f_in) return nullptr;
  // The caller must provide buffer_size bytes at where; the result points just past the last byte
  // stored.
  size_t n = preprocess ? do_scrub_chars(input_file_get, where, buffer_size) : input_file_get(where, buffer_size);
  if (n == 0) {
    close_stream();
    return nullptr;
  }
  return where + n;
}

void input_file_close() { close_stream(); }
