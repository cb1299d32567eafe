// Readers and writers of formats no configured target has, until they
// are written: they refuse.
#include "lathe/debug-read.h"

bool
write_ieee_debugging_info (kodo_file *, debug_handle *)
{
  return false;
}
