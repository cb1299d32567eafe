/* Writes the built-in scripts as the script files that the elf32ppclinux
   and elf32ppcsim emulations read: DIR/lnkscripts/<emulation>.<suffix>.  */
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "lnk/ppc32elf.h"

// Writes one file per emulation and suffix, with the same built-in text for a suffix under both
// emulation names, and stops with status 1 at the first failure.
int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s directory\n", argv[0]);
    return 1;
  }
  std::string dir = std::string(argv[1]) + "/lnkscripts";
  // The result is ignored so that an existing directory is accepted; other failures show up at
  // fopen.
  mkdir(dir.c_str(), 0755);
  static const char *const suffixes[] = {"xr",  "xu",  "xbn", "xn", "xdw", "xdc", "xd",
                                         "xsw", "xsc", "xs",  "xw", "xc",  "x"};
  for (const char *emulation : {"elf32ppclinux", "elf32ppcsim"})
    for (const char *suffix : suffixes) {
      std::string name = dir + "/" + emulation + "." + suffix;
      FILE *f = fopen(name.c_str(), "w");
      // Buffered text may be written only at fclose, so its result counts too.
      if (f == nullptr || fputs(elf32ppc_builtin_script(suffix), f) == EOF || fclose(f) != 0) {
        perror(name.c_str());
        return 1;
      }
    }
  return 0;
}
