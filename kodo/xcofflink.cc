// XCOFF link support (under construction).
#include "kodo/coff/xcoff.h"

kodo_link_hash_table *_kodo_xcoff_kodo_link_hash_table_create(kodo_file *abfd)
{
  return _kodo_generic_link_hash_table_create(abfd);
}
void _kodo_xcoff_kodo_link_hash_table_free(kodo_link_hash_table *t) { _kodo_generic_link_hash_table_free(t); }
bool _kodo_xcoff_kodo_link_add_symbols(kodo_file *, kodo_link_info *)
{
  kodo_set_error(kodo_error_invalid_operation);
  return false;
}
bool _kodo_xcoff_define_common_symbol(kodo_file *o, kodo_link_info *i, kodo_link_hash_entry *h)
{
  return kodo_generic_define_common_symbol(o, i, h);
}
bool _kodo_xcoff_kodo_final_link(kodo_file *, kodo_link_info *)
{
  kodo_set_error(kodo_error_invalid_operation);
  return false;
}
