// The debugging-information entry points while no stabs reader exists: no
// file yields debugging information, so the dumper's -g and -e show only
// what they show for a file without any.
#include "lathe/debug.h"

#include "lathe/lathecomm.h"

debug_handle *
read_debugging_info (kodo_file *file, kodo_symbol **, long, bool no_messages)
{
  if (!no_messages)
    non_fatal (_("%s: no recognized debugging information"), file->filename);
  return nullptr;
}

bool
print_debugging_info (FILE *, debug_handle *, kodo_file *, kodo_symbol **,
                      char *(*) (kodo_file *, const char *, int), bool)
{
  return false;
}
