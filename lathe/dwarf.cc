// Selection of the DWARF sections the dumper shows, from -W letters and
// --dwarf words.  The section displays themselves are not written yet:
// dump_dwarf shows nothing.
#include "lathe/dwarf.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "lathe/lathecomm.h"

int do_debug_info;
int do_debug_abbrevs;
int do_debug_lines;
int do_debug_pubnames;
int do_debug_pubtypes;
int do_debug_aranges;
int do_debug_ranges;
int do_debug_frames;
int do_debug_frames_interp;
int do_debug_macinfo;
int do_debug_str;
int do_debug_loc;

namespace {

void
report_kind (const char *kind, const char *format, va_list args)
{
  fprintf (stderr, kind, program_name);
  vfprintf (stderr, format, args);
}

}  // namespace

void
warn (const char *format, ...)
{
  va_list args;
  va_start (args, format);
  report_kind (_("%s: Warning: "), format, args);
  va_end (args);
}

void
error (const char *format, ...)
{
  va_list args;
  va_start (args, format);
  report_kind (_("%s: Error: "), format, args);
  va_end (args);
}

namespace {

struct dwarf_option_word
{
  const char *word;
  int *variable;
  int value;
};

const dwarf_option_word opts_table[] = {
  { "Ranges", &do_debug_ranges, 1 },
  { "abbrev", &do_debug_abbrevs, 1 },
  { "aranges", &do_debug_aranges, 1 },
  { "frames", &do_debug_frames, 1 },
  { "frames-interp", &do_debug_frames_interp, 1 },
  { "info", &do_debug_info, 1 },
  { "line", &do_debug_lines, 1 },
  { "rawline", &do_debug_lines, 1 },
  { "decodedline", &do_debug_lines, 2 },
  { "loc", &do_debug_loc, 1 },
  { "macro", &do_debug_macinfo, 1 },
  { "pubnames", &do_debug_pubnames, 1 },
  { "pubtypes", &do_debug_pubtypes, 1 },
  { "ranges", &do_debug_aranges, 1 },
  { "str", &do_debug_str, 1 },
};

}  // namespace

void
dwarf_select_sections_by_names (const char *names)
{
  const char *p = names;
  while (*p != '\0')
    {
      bool matched = false;
      for (const dwarf_option_word &row : opts_table)
        {
          size_t len = strlen (row.word);
          if (strncmp (p, row.word, len) == 0
              && (p[len] == ',' || p[len] == '\0'))
            {
              *row.variable |= row.value;
              if (do_debug_frames_interp)
                do_debug_frames = 1;
              p += len;
              matched = true;
              break;
            }
        }
      if (!matched)
        {
          warn (_("Unrecognized debug option '%s'\n"), p);
          p = strchr (p, ',');
          if (p == nullptr)
            break;
        }
      if (*p == ',')
        p++;
    }
}

void
dwarf_select_sections_by_letters (const char *letters)
{
  for (const char *p = letters; *p != '\0'; p++)
    switch (*p)
      {
      case 'i': do_debug_info = 1; break;
      case 'a': do_debug_abbrevs = 1; break;
      case 'l': do_debug_lines |= 1; break;
      case 'L': do_debug_lines |= 2; break;
      case 'p': do_debug_pubnames = 1; break;
      case 't': do_debug_pubtypes = 1; break;
      case 'r': do_debug_aranges = 1; break;
      case 'R': do_debug_ranges = 1; break;
      case 'm': do_debug_macinfo = 1; break;
      case 'f': do_debug_frames = 1; break;
      case 'F': do_debug_frames_interp = 1; do_debug_frames = 1; break;
      case 's': do_debug_str = 1; break;
      case 'o': do_debug_loc = 1; break;
      default: warn (_("Unrecognized debug option '%s'\n"), letters); break;
      }
}

void
dwarf_select_sections_all (void)
{
  do_debug_info = 1;
  do_debug_abbrevs = 1;
  do_debug_lines = 1;
  do_debug_pubnames = 1;
  do_debug_pubtypes = 1;
  do_debug_aranges = 1;
  do_debug_ranges = 1;
  do_debug_frames = 1;
  do_debug_macinfo = 1;
  do_debug_str = 1;
  do_debug_loc = 1;
}

void
dump_dwarf (kodo_file *)
{
}
