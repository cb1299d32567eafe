/* The older, line-oriented MRI linker-script commands.  Most record section
   properties that mri_draw_tree turns into output section statements at the
   end of the script.  */
#ifndef LNK_LNKMRI_H
#define LNK_LNKMRI_H

#include "kodo/kodo.h"

struct exp_tree;

void mri_order(const char *name);
void mri_only_load(const char *name);
void mri_output_section(const char *name, exp_tree *vma);
void mri_align(const char *name, exp_tree *align);
void mri_alignmod(const char *name, exp_tree *subalign);
void mri_alias(const char *want, const char *is_name, int is_num);
void mri_public(const char *name, exp_tree *exp);
void mri_format(const char *name);
void mri_name(const char *name);
void mri_load(const char *name);
void mri_base(exp_tree *exp);
void mri_truncate(unsigned int exp);
void mri_draw_tree();

#endif /* LNK_LNKMRI_H */
