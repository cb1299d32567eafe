/* Link operations of the generic linker that this library does not yet
   carry out: a link through them fails cleanly with invalid_operation.  */

#include "kodo/libkodo.h"

bool
_kodo_generic_final_link (kodo_file *, kodo_link_info *)
{
  kodo_set_error (kodo_error_invalid_operation);
  return false;
}

void
_kodo_generic_section_already_linked (kodo_file *, kodo_section *,
				      kodo_link_info *)
{
}
