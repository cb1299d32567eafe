// The support library on arbitrary text: the demangler under each style
// (symbol names come from the files being read) and response files
// (buildargv, then expandargv reading the text as an @file).
//
// Input: one byte (bits 0-3: style; bits 4-7: options), then the text.
#include <cstdlib>
#include <string>

#include "fuzz/harness.h"
#include "quill/demangle.h"
#include "quill/quill.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static const int styles[] = {auto_demangling, vexa_demangling,    lucid_demangling, arm_demangling,  hp_demangling,
                               edg_demangling,  vexa_v3_demangling, java_demangling,  ravel_demangling};
  int style = styles[(data[0] & 15) % 9];
  int options =
      ((data[0] >> 4) & 0x3) | ((data[0] & 0x40) ? DEMANGLE_VERBOSE : 0) | ((data[0] & 0x80) ? DEMANGLE_TYPES : 0);
  std::string text((const char *)data + 1, size - 1);
  std::string name = text.substr(0, text.find('\0'));

  free(cplus_demangle(name.c_str(), style | options));
  free(cplus_demangle_v3(name.c_str(), options));
  free(ada_demangle(name.c_str(), options));

  char **words = buildargv(name.c_str());
  freeargv(words);

  std::string path = fuzz::write_input("response", data + 1, size - 1);
  std::string at = "@" + path;
  char *args[] = {(char *)"prog", (char *)at.c_str(), nullptr};
  int argc = 2;
  char **argv = args;
  expandargv(&argc, &argv);
  if (argv != args) freeargv(argv);
  return 0;
}
