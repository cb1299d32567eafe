// One assembler per test program: the modules are started once, with the
// output object in a temporary file, and sources are fed to the reader from
// text.
#ifndef TESTS_ANVIL_SMITHY_ENV_H
#define TESTS_ANVIL_SMITHY_ENV_H

#include <cstdio>
#include <string>
#include <unistd.h>

#include "smithy/as.h"
#include "tests/common/scratch_area.h"

inline void smithy_start() {
  static bool started;
  if (started) return;
  started = true;
  static std::string path = scratch_make_file("anvil-unit");
  myname = "anvil_tests";
  out_file_name = path.c_str();
  kodo_init();
  start_modules();
  output_file_create(out_file_name);
  make_standard_sections();
  unlink(path.c_str());
}

// Assembles text as one more source file of the same run.
inline void assemble_text(const std::string &text) {
  smithy_start();
  // The name lives on: frags and messages keep pointing at it.
  char *path = strdup(scratch_make_file("anvil-unit-src").c_str());
  FILE *f = fopen(path, "wb");
  if (f == nullptr || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) abort();
  read_a_source_file(path);
  unlink(path);
}

// Parses one whole expression from text in the given mode.
inline kodo_section *parse_expression(const char *text, asm_expression *exp, expr_mode mode = expr_normal) {
  smithy_start();
  static std::string line;
  line = text;
  line += '\n';
  char *saved = input_line_pointer;
  char *saved_limit = buffer_limit;
  input_line_pointer = line.data();
  buffer_limit = line.data() + line.size();
  kodo_section *sec = expr(0, exp, mode);
  input_line_pointer = saved;
  buffer_limit = saved_limit;
  return sec;
}

#endif
