/* Constructor sets: named tables of addresses collected while symbols are
   added, turned into data statements of the script model.  */
#ifndef LNK_LNKCTOR_H
#define LNK_LNKCTOR_H

#include "kodo/kodo.h"

void lnkctor_add_set_entry(kodo_link_hash_entry *h, kodo_reloc_code reloc, const char *name, kodo_section *section,
                           kodo_vma value);
void lnkctor_build_sets();
/* The priority encoded in a constructor's name, -1 for none.  */
int ctor_prio(const char *name);

#endif /* LNK_LNKCTOR_H */
