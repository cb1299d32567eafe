// The programs some linking tests use: the project's assembler, to make
// inputs from source, and the user-mode emulator, to run what was linked.
#ifndef TESTS_ELFLINK_TOOLS_H
#define TESTS_ELFLINK_TOOLS_H

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/elflink/link_fixture.h"

namespace tfix {

inline std::string bin_dir() { return getenv("BUILD_BIN") ? getenv("BUILD_BIN") : "../../build/bin"; }

// Assembles SOURCE with the project's assembler; "" when it cannot.
inline std::string assemble(const std::string &source, const std::string &tag) {
  std::string src = temp_path(tag + ".s"), obj = temp_path(tag + ".o");
  FILE *f = fopen(src.c_str(), "w");
  fputs(source.c_str(), f);
  fclose(f);
  std::string cmd = bin_dir() + "/anvil -o " + obj + " " + src + " 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  char buf[256];
  std::string out;
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  int rc = p ? pclose(p) : -1;
  if (rc != 0) {
    ADD_FAILURE() << "assembling " << tag << ": " << out;
    return "";
  }
  return obj;
}

struct run_result {
  std::string out;
  int status = -1;
};

inline run_result run(const std::string &exe) {
  run_result r;
  chmod(exe.c_str(), 0755);
  std::string cmd = "qemu-ppc " + exe;
  FILE *p = popen(cmd.c_str(), "r");
  char buf[256];
  while (p && fgets(buf, sizeof buf, p)) r.out += buf;
  int rc = p ? pclose(p) : -1;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return r;
}

inline bool have_tools() {
  return access((bin_dir() + "/anvil").c_str(), X_OK) == 0 && system("command -v qemu-ppc >/dev/null 2>&1") == 0;
}

}  // namespace tfix

#endif
