// The engine's copier mode.
#include "lathe/copy-engine.h"
#include "lathe/lathecomm.h"

int
copy_main (int, char **)
{
  fatal ("copier mode is not available");
}

