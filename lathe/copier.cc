// The engine's copier mode.
#include "lathe/copy-engine.h"
#include "lathe/lathecomm.h"

int
copy_main (int, char **)
{
  fatal ("copier mode is not available");
}

bool
write_stabs_in_sections_debugging_info (kodo_file *, debug_handle *, uint8_t **,
                                        kodo_size_type *, uint8_t **,
                                        kodo_size_type *)
{
  return false;
}
