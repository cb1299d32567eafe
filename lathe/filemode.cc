// The ls-style text of a file mode: kind letter and nine permission letters.
#include "lathe/lathecomm.h"

namespace {

char file_kind_letter(unsigned mode) {
  switch (mode & 0xf000) {
    case 0x4000: return 'd';
    case 0xa000: return 'l';
    case 0x6000: return 'b';
    case 0x2000: return 'c';
    case 0xc000: return 's';
    case 0x1000: return 'p';
    default: return '-';
  }
}

// A special bit overwrites an execute letter: lower case when the execute
// bit under it is set, upper case when it is not.
void set_special(char *place, unsigned mode, unsigned special, unsigned exec, char letter) {
  if (mode & special) *place = (mode & exec) ? letter : (char)(letter - 'a' + 'A');
}

}  // namespace

void mode_string(unsigned long mode, char *str) {
  static const char letters[] = "rwxrwxrwx";
  unsigned m = (unsigned)mode;
  str[0] = file_kind_letter(m);
  for (int i = 0; i < 9; i++) str[1 + i] = (m & (0x100u >> i)) ? letters[i] : '-';
  set_special(&str[3], m, 0x800, 0x40, 's');
  set_special(&str[6], m, 0x400, 0x8, 's');
  set_special(&str[9], m, 0x200, 0x1, 't');
}
