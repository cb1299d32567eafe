// The version banner every utility prints for --version.
#include <cstdio>
#include <cstdlib>

#include "lathe/lathecomm.h"

const char lathe_version_text[] = "(VEXA Lathe) 2.20.51.20100213";

// Does not return: once the banner is on standard output the process ends with status 0, so
// callers must finish any other work first.
void print_version(const char *name) {
  printf("VEXA %s %s\n", name, lathe_version_text);
  printf(
      _("Copyright (C) the makers of the VEXA toolchain.\n"
        "This program is free software; you may redistribute it under the terms of\n"
        "its licence.  This program has absolutely no warranty.\n"));
  exit(0);
}
