/* Cross references: which files define, hold as common or refer to each
   symbol; the table printed for --cref and the NOCROSSREFS check.  */
#ifndef LNK_LNKCREF_H
#define LNK_LNKCREF_H

#include <cstdio>

#include "kodo/kodo.h"

void add_cref(const char *name, kodo_file *file, kodo_section *section, kodo_vma value);
bool handle_asneeded_cref(kodo_file *file, int action);
void output_cref(FILE *stream);
void check_nocrossrefs();

#endif /* LNK_LNKCREF_H */
