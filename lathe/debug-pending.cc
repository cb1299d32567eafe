// Readers and writers of formats no configured target has, until they
// are written: they refuse.
#include "lathe/debug-read.h"

bool
parse_ieee (debug_handle *, kodo_file *, const uint8_t *, uint64_t)
{
  return false;
}

bool
write_ieee_debugging_info (kodo_file *, debug_handle *)
{
  return false;
}
