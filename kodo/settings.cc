/* Small per-file settings and address printing and parsing.  */

#include "kodo/libkodo.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

bool
kodo_set_start_address (kodo_file *file, kodo_vma vma)
{
  file->start_address = vma;
  return true;
}

bool
kodo_set_file_flags (kodo_file *file, unsigned int flags)
{
  if (file->format != kodo_object)
    {
      kodo_set_error (kodo_error_wrong_format);
      return false;
    }
  if (file->direction == kodo_read_direction
      || file->direction == kodo_both_direction)
    {
      kodo_set_error (kodo_error_invalid_operation);
      return false;
    }
  file->flags = flags;
  if ((flags & file->target->file_flag_mask) != flags)
    {
      kodo_set_error (kodo_error_invalid_operation);
      return false;
    }
  return true;
}

void
kodo_set_reloc (kodo_file *, kodo_section *section, kodo_reloc **relocs,
		unsigned int count)
{
  section->orelocation = relocs;
  section->reloc_count = count;
}

/* Whether addresses of the file print with 8 digits.  */
static bool
is32bit (kodo_file *file)
{
  if (file->target->family == kodo_family_elf)
    return kodo_get_arch_size (file) == 32;
  return file->arch_info->bits_per_address <= 32;
}

void
kodo_sprintf_vma (kodo_file *file, char *buf, kodo_vma value)
{
  if (is32bit (file))
    sprintf (buf, "%08" PRIx64, value & 0xffffffff);
  else
    sprintf (buf, "%016" PRIx64, value);
}

void
kodo_fprintf_vma (kodo_file *file, FILE *stream, kodo_vma value)
{
  char buf[20];
  kodo_sprintf_vma (file, buf, value);
  fputs (buf, stream);
}

kodo_vma
kodo_scan_vma (const char *string, const char **end, int base)
{
  char *stop;
  kodo_vma value = strtoull (string, &stop, base);
  if (end)
    *end = stop;
  return value;
}

int
kodo_get_arch_size (kodo_file *file)
{
  if (file->target->family != kodo_family_elf)
    return -1;
  return strncmp (file->target->name, "elf64", 5) == 0 ? 64 : 32;
}
