// The reader driver: finds where a file keeps its debugging information
// (stabs in a pair of sections, stabs in the symbol table, IEEE-695
// records, COFF symbols) and feeds it to the right reader, keeping the
// last stabs entries to show when one is rejected.
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lathe/debug-read.h"
#include "lathe/lathecomm.h"
#include "lathe/stabs.h"
#include "quill/quill.h"

namespace {

// The last 16 stabs entries, oldest at the next slot to fill.
struct saved_stab {
  // False until the slot takes its first entry, so that a dump made before 16 entries were seen
  // skips the empty slots.
  bool filled;
  int type;
  int desc;
  kodo_vma value;
  // Owned by the slot: a copy made by save_stab and freed when the slot is reused or the ring is
  // cleared.
  char *string;
};

constexpr int SAVE_STABS_COUNT = 16;
saved_stab saved_stabs[SAVE_STABS_COUNT];
// The slot the next entry goes into; once the ring has filled, this is also the oldest entry.
int saved_stabs_index;

// Records an entry in the ring by overwriting the oldest one. With the index at 15 the entry goes
// into slot 15 and the index wraps to 0.
void save_stab(int type, int desc, kodo_vma value, const char *string) {
  saved_stab &s = saved_stabs[saved_stabs_index];
  // The slot may still own the string of the entry 16 calls back; in an unused slot the pointer is
  // null, which free accepts.
  free(s.string);
  s.filled = true;
  s.type = type;
  s.desc = desc;
  s.value = value;
  s.string = xstrdup(string);
  saved_stabs_index = (saved_stabs_index + 1) % SAVE_STABS_COUNT;
}

// Empties the ring, so that entries of one table are not shown as the context of an error in
// another.
void free_saved_stabs() {
  for (saved_stab &s : saved_stabs) {
    free(s.string);
    s = saved_stab{};
  }
  saved_stabs_index = 0;
}

// Prints the saved entries from oldest to newest. The walk starts at the next slot to fill and
// goes once round the ring, which is why the test comes after the step.
void stab_context() {
  fprintf(stderr, _("Last stabs entries before error:\n"));
  fprintf(stderr, "n_type n_desc n_value  string\n");
  int i = saved_stabs_index;
  do {
    const saved_stab &s = saved_stabs[i];
    if (s.filled) {
      if (s.type == 0)
        fprintf(stderr, "HdrSym");
      else if (const char *name = kodo_get_stab_name(s.type))
        fprintf(stderr, "%-6s", name);
      else
        fprintf(stderr, "%-6d", s.type);
      fprintf(stderr, " %-6d ", s.desc);
      fprintf(stderr, "%016" PRIx64, uint64_t(s.value));
      if (s.type != 0) fprintf(stderr, " %s", s.string);
      fprintf(stderr, "\n");
    }
    i = (i + 1) % SAVE_STABS_COUNT;
  } while (i != saved_stabs_index);
}

// Reads a whole section into a new heap buffer with a NUL after it, so
// that a string running to the end of the section stays inside it.
uint8_t *read_section(kodo_file *file, kodo_section *section) {
  kodo_ufile_ptr file_size = kodo_get_size(file);
  // A file size of 0 turns this check off. Otherwise a damaged section size is refused before it
  // can ask for a huge allocation.
  if (file_size != 0 && section->size > file_size) {
    kodo_set_error(kodo_error_file_truncated);
    return nullptr;
  }
  // The caller owns the buffer: it either frees it or hands it to debug_keep.
  uint8_t *buffer = static_cast<uint8_t *>(xmalloc(size_t(section->size) + 1));
  if (!kodo_get_section_contents(file, section, buffer, 0, section->size)) {
    free(buffer);
    return nullptr;
  }
  buffer[section->size] = 0;
  return buffer;
}

void report_read_failure(kodo_file *file, kodo_section *section) {
  fprintf(stderr, "%s: %s: %s\n", file->filename, section->name, kodo_errmsg(kodo_get_error()));
}

// Saves the entry before parsing it, so that a rejected entry is itself the last line of the
// context printed. After a failure the ring is empty again.
bool parse_one_stab(debug_handle *dhandle, stab_handle *shandle, int type, int desc, kodo_vma value,
                    const char *string) {
  save_stab(type, desc, value, string);
  if (parse_stab(dhandle, shandle, type, desc, value, string)) return true;
  stab_context();
  free_saved_stabs();
  return false;
}

// Stabs in section pairs.
bool read_section_stabs(kodo_file *file, kodo_symbol **syms, long symcount, debug_handle *dhandle,
                        stab_handle **pshandle, bool *pfound) {
  static const char *const names[][2] = {
      {".stab", ".stabstr"},
      {"LC_SYMTAB.stabs", "LC_SYMTAB.stabstr"},
      {"$QRX_SYMBOLS$", "$QRX_STRINGS$"},
  };

  for (const auto &pair : names) {
    kodo_section *sec = kodo_get_section_by_name(file, pair[0]);
    kodo_section *strsec = kodo_get_section_by_name(file, pair[1]);
    // A pair counts only when both halves exist, as the entries hold nothing but offsets into the
    // string section.
    if (sec == nullptr || strsec == nullptr) continue;

    uint8_t *stabs = read_section(file, sec);
    if (stabs == nullptr) {
      report_read_failure(file, sec);
      return false;
    }
    uint8_t *strings = read_section(file, strsec);
    if (strings == nullptr) {
      report_read_failure(file, strsec);
      free(stabs);
      return false;
    }
    // The model refers to the strings as long as it lives.
    debug_keep(dhandle, strings);
    uint64_t strsize = strsec->size;

    // One handle serves all pairs found and is made at the first. It is passed back through
    // pshandle even on failure, and the caller finishes and frees it.
    if (*pshandle == nullptr) *pshandle = start_stab(dhandle, file, true, syms, symcount);
    *pfound = true;

    // String offsets are relative to the current unit. If the headers carry the values 100 and 50,
    // the first unit's strings start at 0, the second's at 100, and a third would start at 150.
    uint64_t stroff = 0, next_stroff = 0;
    const uint8_t *end = stabs + sec->size;
    // An entry takes 12 bytes: string offset at 0, type at 4, description at 6 and value at 8. A
    // shorter tail is ignored.
    for (const uint8_t *stab = stabs; end - stab >= 12; stab += 12) {
      uint64_t strx = kodo_get_32(file, stab);
      int type = stab[4];
      int desc = int(kodo_get_16(file, stab + 6));
      kodo_vma value = kodo_get_32(file, stab + 8);

      if (type == 0) {
        // A unit header: its strings follow the previous unit's.
        stroff = next_stroff;
        next_stroff += value;
        continue;
      }
      // An offset outside the string section costs just this entry: it is reported and the loop
      // goes on with the next.
      if (stroff + strx >= strsize) {
        fprintf(stderr,
                "%s: %s: stab entry %ld is corrupt, strx = 0x%x, "
                "type = %d\n",
                file->filename, sec->name, long((stab - stabs) / 12), unsigned(strx), type);
        continue;
      }

      const char *s = reinterpret_cast<const char *>(strings) + stroff + strx;
      // A string ending in a backslash goes on in the next entry's.
      size_t len = strlen(s);
      // The 24 bytes are this entry and a whole following one; without the latter the backslash
      // stays in the string.
      if (len > 0 && s[len - 1] == '\\' && end - stab >= 24) {
        std::string joined(s, len);
        while (!joined.empty() && joined.back() == '\\' && end - stab >= 24) {
          uint64_t next = kodo_get_32(file, stab + 12);
          // A continuation with a bad offset ends the joining before the entry is consumed, so the
          // outer loop meets it next and reports it.
          if (stroff + next >= strsize) break;
          stab += 12;
          joined.pop_back();
          joined += reinterpret_cast<const char *>(strings) + stroff + next;
        }
        // The joined text lives in a local string, so a heap copy is handed to the model to last
        // as long as the other strings.
        char *copy = xstrdup(joined.c_str());
        debug_keep(dhandle, copy);
        s = copy;
      }

      if (!parse_one_stab(dhandle, *pshandle, type, desc, value, s)) {
        free(stabs);
        return false;
      }
    }
    free_saved_stabs();
    free(stabs);
  }
  return true;
}

// Stabs in the symbol table of an a.out-family file.
bool read_symbol_stabs(kodo_file *file, kodo_symbol **syms, long symcount, debug_handle *dhandle, bool *pfound) {
  stab_handle *shandle = nullptr;
  for (long i = 0; i < symcount; i++) {
    kodo_symbol_summary info{};
    file->target->get_symbol_info(file, syms[i], &info);
    // Only symbols whose summary type is '-' are taken as stabs; the others are passed over.
    if (info.type != '-') continue;
    if (shandle == nullptr) shandle = start_stab(dhandle, file, false, syms, symcount);
    *pfound = true;

    std::string s = info.name != nullptr ? info.name : "";
    // Joins continued names as for sections, but here the text comes from the following symbols.
    // Moving i along keeps them from being read again as entries of their own.
    while (!s.empty() && s.back() == '\\' && i + 1 < symcount) {
      s.pop_back();
      ++i;
      if (syms[i]->name != nullptr) s += syms[i]->name;
    }
    char *string = xstrdup(s.c_str());
    debug_keep(dhandle, string);
    if (!parse_one_stab(dhandle, shandle, info.stab_type, info.stab_desc, info.value, string)) {
      free_stab(shandle);
      return false;
    }
  }
  free_saved_stabs();
  // A table without stabs leaves the handle null, which counts as success; whether anything was
  // found is told through pfound.
  bool ok = shandle == nullptr || finish_stab(dhandle, shandle);
  free_stab(shandle);
  return ok;
}

}  // namespace

// Tries the sources in a fixed order: section stabs, a.out symbols, IEEE records, COFF symbols.
// The caller gets a handle it owns, or null after the partly built one has been freed.
debug_handle *read_debugging_info(kodo_file *file, kodo_symbol **syms, long symcount, bool no_messages) {
  debug_handle *dhandle = debug_init();
  bool found = false;

  stab_handle *shandle = nullptr;
  bool ok = read_section_stabs(file, syms, symcount, dhandle, &shandle, &found);
  // Finishing comes after all section pairs were read, and is skipped when an entry was rejected.
  if (ok && shandle != nullptr) ok = finish_stab(dhandle, shandle);
  free_stab(shandle);
  if (!ok) {
    debug_free(dhandle);
    return nullptr;
  }

  kodo_family family = file->target->family;
  if (family == kodo_family_aout && !read_symbol_stabs(file, syms, symcount, dhandle, &found)) {
    debug_free(dhandle);
    return nullptr;
  }

  if (family == kodo_family_ieee)
    if (kodo_section *dsec = kodo_get_section_by_name(file, ".debug")) {
      uint8_t *data = read_section(file, dsec);
      if (data == nullptr) {
        report_read_failure(file, dsec);
        debug_free(dhandle);
        return nullptr;
      }
      debug_keep(dhandle, data);
      // The reader works on the buffer that debug_keep has just taken over, so the failure path
      // frees the handle and not the data.
      if (!parse_ieee(dhandle, file, data, dsec->size)) {
        debug_free(dhandle);
        return nullptr;
      }
      return dhandle;
    }

  // COFF symbols are a fallback, read only when no stabs were found.
  if (!found && family == kodo_family_coff && symcount > 0) {
    if (!parse_coff(file, syms, symcount, dhandle)) {
      debug_free(dhandle);
      return nullptr;
    }
    return dhandle;
  }

  // no_messages silences only this case; read and parse errors are reported regardless.
  if (!found) {
    if (!no_messages) non_fatal(_("%s: no recognized debugging information"), file->filename);
    debug_free(dhandle);
    return nullptr;
  }
  return dhandle;
}
