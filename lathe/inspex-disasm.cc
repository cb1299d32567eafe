// The object dumper's disassembly: sections cut into regions at symbols,
// instruction and data lines, skipped zeros, inline relocations, line
// numbers and source text, and symbolic addresses for the printer.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lathe/inspex.h"
#include "quill/demangle.h"
#include "quill/quill.h"
#include "quill/safe-ctype.h"

// Asks the target for the source position nearest OFFSET in the section. When it returns false the
// three outputs may not have been set, so a caller must not read them; show_line returns at once
// in that case.
bool lookup_line(kodo_file *file, kodo_section *section, kodo_vma offset, const char **filename,
                 const char **functionname, unsigned int *line) {
  // Clears what an earlier call left behind. Otherwise an old no-memory error would make an
  // ordinary failed lookup take the fatal path below.
  kodo_set_error(kodo_error_no_error);
  if (file->target->find_nearest_line(file, section, syms, offset, filename, functionname, line)) return true;
  if (kodo_get_error() == kodo_error_no_memory) kodo_fatal(kodo_get_archive_filename(file));
  // A debugging section the file does not hold (or could not be read):
  // the file fails; the listing goes on without its lines.
  file_read_failed(file);
  return false;
}

namespace {

// What the printer callbacks need beyond disassemble_info, reached through its application_data.
// One instance lives on the stack of disassemble_data for the whole run over a file; sec changes
// with each section, and require_sec and reloc change around single steps.
struct inspex_disasm_info {
  kodo_file *file;
  kodo_section *sec;
  // While true, find_symbol_for_address accepts only symbols of sec. It is raised for section
  // starts and line addresses and lowered again right after, so operands may still name symbols
  // elsewhere.
  bool require_sec;
  // When not null, disassemble_section takes relocations from here and ignores the section's own.
  // The buffer belongs to disassemble_data and serves every section, so a section must not free
  // it.
  kodo_reloc **dynrelbuf;
  long dynrelcount;
  disassembler_ftype disassemble_fn;
  // The relocation of the instruction being decoded, or null. It is cleared at the top of each
  // line; a stale one would make inspex_print_address add the wrong symbol's address.
  kodo_reloc *reloc;
};

// The array is malloc'd here, but the symbols in it belong to the symbol tables. It must stay in
// compare_symbols order, because the binary searches rely on rising addresses and the choice among
// equals relies on the better name coming first.
kodo_symbol **sorted_syms;
long sorted_symcount;

// For each section, the positions in sorted_syms of its own symbols, in
// order.  The lookups search a section's symbols through it instead of
// walking every symbol that shares an address (in a relocatable file with
// a section per function, that is every symbol of the file).
std::unordered_map<const kodo_section *, std::vector<long>> section_places;
// Gives places_of something to return by reference for a section with no symbols, without adding
// an entry to the map.
const std::vector<long> no_places;

// Target vectors copied for -E; the files that use them are closed before
// the run ends.
std::vector<std::unique_ptr<kodo_target>> endian_targets;

inspex_disasm_info *aux_of(disassemble_info *info) { return (inspex_disasm_info *)info->application_data; }

// Needs a symbol with a section. The filters in disassemble_data drop those without one before the
// array is sorted, so the searches need not check.
kodo_vma symbol_address(const kodo_symbol *sym) { return sym->section->vma + sym->value; }

const std::vector<long> &places_of(const kodo_section *sec) {
  auto it = section_places.find(sec);
  return it != section_places.end() ? it->second : no_places;
}

// The first position in sorted_syms whose symbol lies above VMA.
long first_above(kodo_vma vma) {
  // For addresses 0x10, 0x20, 0x20, 0x30 and VMA 0x20 this gives 3, while first_at gives 1; the
  // two bound the group at one address. With nothing above VMA it gives sorted_symcount, which is
  // not a valid position.
  return std::upper_bound(sorted_syms, sorted_syms + sorted_symcount, vma,
                          [](kodo_vma v, const kodo_symbol *sym) { return v < symbol_address(sym); }) -
         sorted_syms;
}

// The first position in sorted_syms holding a symbol at VMA or above.
long first_at(kodo_vma vma) {
  return std::lower_bound(sorted_syms, sorted_syms + sorted_symcount, vma,
                          [](const kodo_symbol *sym, kodo_vma v) { return symbol_address(sym) < v; }) -
         sorted_syms;
}

// The index in PLACES of the first position at or above PLACE.
size_t first_place_from(const std::vector<long> &places, long place) {
  return std::lower_bound(places.begin(), places.end(), place) - places.begin();
}

// Must run after sorting, since it records positions. Going upward leaves each section's list in
// rising order, which first_place_from needs for its binary search.
void index_sorted_symbols() {
  section_places.clear();
  for (long i = 0; i < sorted_symcount; i++) section_places[sorted_syms[i]->section].push_back(i);
}

// The index goes along with the array: its positions and its section keys mean nothing once this
// file's symbols are gone.
void free_sorted_symbols() {
  free(sorted_syms);
  sorted_syms = nullptr;
  sorted_symcount = 0;
  section_places.clear();
}

int stdout_fprintf(void *stream, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = vfprintf((FILE *)stream, format, args);
  va_end(args);
  return n;
}

// --- Instruction text --------------------------------------------------

struct insn_text_buffer {
  char *buffer;
  size_t pos;
  size_t alloc;
};

// Appends formatted text to an insn_text_buffer and grows it when needed. It has the printer's
// callback signature, so the disassembler can write to memory instead of stdout. It returns the
// length added, or vsnprintf's negative result with pos unchanged.
int inspex_sprintf(void *stream, const char *format, ...) {
  insn_text_buffer *f = (insn_text_buffer *)stream;
  for (;;) {
    size_t space = f->alloc - f->pos;
    va_list args;
    // Started afresh on each pass, because vsnprintf uses up the argument list and a retry needs
    // it from the beginning.
    va_start(args, format);
    int n = vsnprintf(f->buffer + f->pos, space, format, args);
    va_end(args);
    if (n < 0) return n;
    // Strictly less, because the terminator needs a byte too: 20 characters in a space of 20 come
    // out cut. Only a complete write moves pos, so a retry overwrites the partial text.
    if ((size_t)n < space) {
      f->pos += (size_t)n;
      return n;
    }
    // With alloc 120, pos 100 and n 30, the space was 20; the new size is (120 + 30) * 2 = 300,
    // leaving 200, and the next pass fits.
    f->alloc = (f->alloc + (size_t)n) * 2;
    f->buffer = (char *)xrealloc(f->buffer, f->alloc);
  }
}

// --- Symbols -------------------------------------------------------------

bool has_compiler_marker(const char *name) {
  return strstr(name, "gnu_compiled") != nullptr || strstr(name, "gcc2_compiled") != nullptr;
}

// Besides flagged symbols, takes names that end in ".o" or ".a" for file names. The length test
// keeps the look at the last two characters inside the string.
bool is_file_symbol(const kodo_symbol *sym, const char *name) {
  if (sym->flags & SYM_FILE) return true;
  size_t len = strlen(name);
  return len >= 2 && name[len - 2] == '.' && (name[len - 1] == 'o' || name[len - 1] == 'a');
}

// Orders symbols by address and section, then by how well they name the place, best first. Each
// test decides only when the two differ, so earlier tests outrank later ones: a local function
// comes before a global symbol that is no function. Names must not be null, which the filters
// before the sort ensure.
int compare_symbols(const kodo_symbol *a, const kodo_symbol *b) {
  kodo_vma av = symbol_address(a);
  kodo_vma bv = symbol_address(b);
  if (av != bv) return av < bv ? -1 : 1;
  // Sections in a fixed order: by their creation number.
  if (a->section != b->section) return a->section->id < b->section->id ? -1 : 1;

  const char *an = a->name;
  const char *bn = b->name;
  bool am = has_compiler_marker(an);
  bool bm = has_compiler_marker(bn);
  if (am != bm) return am ? 1 : -1;
  bool af = is_file_symbol(a, an);
  bool bf = is_file_symbol(b, bn);
  if (af != bf) return af ? 1 : -1;

  unsigned long aflags = a->flags;
  unsigned long bflags = b->flags;
  if ((aflags & SYM_DEBUGGING) != (bflags & SYM_DEBUGGING)) return (aflags & SYM_DEBUGGING) ? 1 : -1;
  if ((aflags & SYM_FUNCTION) != (bflags & SYM_FUNCTION)) return (aflags & SYM_FUNCTION) ? -1 : 1;
  if ((aflags & SYM_LOCAL) != (bflags & SYM_LOCAL)) return (aflags & SYM_LOCAL) ? 1 : -1;
  if ((aflags & SYM_GLOBAL) != (bflags & SYM_GLOBAL)) return (aflags & SYM_GLOBAL) ? -1 : 1;
  // Names that begin with a dot come after ordinary ones at the same place, so an ordinary label
  // is preferred.
  if (an[0] == '.' && bn[0] != '.') return 1;
  if (an[0] != '.' && bn[0] == '.') return -1;
  return strcmp(an, bn);
}

// Keeps the symbols that can name an address.
long remove_useless_symbols(kodo_symbol **symbols, long count) {
  // Compacts in place: out never gets ahead of the symbol being read, so nothing unread is
  // overwritten. The order is kept and the new count returned; entries past it are leftovers.
  kodo_symbol **out = symbols;
  for (long i = 0; i < count; i++) {
    kodo_symbol *sym = symbols[i];
    if (sym->name == nullptr || sym->name[0] == '\0' || sym->section == nullptr) continue;
    if (sym->flags & (SYM_SECTION_SYM | SYM_DEBUGGING)) continue;
    // Undefined and common symbols have no place in this file's sections, so their values would
    // sort in among real addresses and give wrong names.
    if (kodo_is_und_section(sym->section) || (sym->section->flags & SEC_IS_COMMON) != 0) continue;
    *out++ = sym;
  }
  return out - symbols;
}

// The symbol to name an address with: binary search for the address, then
// short walks to prefer a valid symbol of the current section.
kodo_symbol *find_symbol_for_address(kodo_vma vma, disassemble_info *info, long *place) {
  if (sorted_symcount < 1) return nullptr;
  inspex_disasm_info *aux = aux_of(info);
  kodo_file *file = aux->file;
  kodo_section *sec = aux->sec;
  unsigned opb = info->octets_per_byte;

  long min = 0;
  long max_count = sorted_symcount;
  // Ends with min on a symbol at or below vma, or on position 0 when all symbols lie above it. On
  // an equal address it may stop anywhere within the group, so the group's bounds are worked out
  // afterwards.
  while (min + 1 < max_count) {
    long middle = (max_count + min) / 2;
    kodo_vma value = symbol_address(sorted_syms[middle]);
    if (value > vma)
      max_count = middle;
    else if (value < vma)
      min = middle;
    else {
      min = middle;
      break;
    }
  }

  // The symbols at the address found: positions thisplace to min.
  kodo_vma here = symbol_address(sorted_syms[min]);
  long thisplace = first_at(here);
  min = first_above(here);

  // Several symbols at one address: prefer one of the current section.
  const std::vector<long> &own = places_of(sec);
  // The section's own positions from thisplace up to, but not including, min are those at the
  // address found. They are in preference order, so the first valid one is the best name.
  for (size_t k = first_place_from(own, thisplace); k < own.size() && own[k] < min; k++)
    if (info->symbol_is_valid(sorted_syms[own[k]], info)) {
      if (place != nullptr) *place = own[k];
      return sorted_syms[own[k]];
    }

  // In a relocatable file several sections can start at address 0, so a symbol at 0x10 in one says
  // nothing about 0x10 in another. For an address inside the current section, a symbol of that
  // section is therefore required even if another is closer.
  bool want_section =
      aux->require_sec || ((file->flags & HAS_RELOC) != 0 && vma >= sec->vma && vma < sec->vma + sec->size / opb);

  auto fits = [&](long i) {
    return (sorted_syms[i]->section == sec || !want_section) && info->symbol_is_valid(sorted_syms[i], info);
  };

  if (!fits(thisplace)) {
    // The nearest fitting symbols below the end of those at the address
    // found, the first of them at their address; failing that the next
    // fitting one above.  Only the current section's symbols can fit
    // when a symbol of that section is wanted.
    long newplace = sorted_symcount;
    // Called while walking downward; returns false once the walk can stop. The first fitting
    // symbol fixes the address, and further ones at that address replace it. With a and b both
    // fitting at 0x10, the walk meets b, then a, and ends on a, the preferred name.
    auto consider = [&](long i) {
      if (!fits(i)) return true;
      if (newplace == sorted_symcount) newplace = i;
      if (symbol_address(sorted_syms[i]) != symbol_address(sorted_syms[newplace])) return false;
      newplace = i;
      return true;
    };
    if (want_section) {
      // The decrement in the condition makes the walk begin one below min's place in the list and
      // run down to index 0 without the unsigned index wrapping inside the body.
      for (size_t k = first_place_from(own, min); k-- > 0;)
        if (!consider(own[k])) break;
    } else
      for (long i = min - 1; i >= 0; i--)
        if (!consider(i)) break;
    if (newplace != sorted_symcount)
      thisplace = newplace;
    else if (want_section) {
      // Nothing fits at or below, so look upward. The result may then lie above vma, which is why
      // print_distance can print a negative distance and disassemble_section compares sym's
      // address with addr.
      for (size_t k = first_place_from(own, thisplace + 1); k < own.size(); k++)
        if (fits(own[k])) {
          thisplace = own[k];
          break;
        }
    } else
      for (long i = thisplace + 1; i < sorted_symcount; i++)
        if (fits(i)) {
          thisplace = i;
          break;
        }
    if (!fits(thisplace)) return nullptr;
  }

  // PLACE is written only when a symbol is returned; on null the caller keeps its old value.
  if (place != nullptr) *place = thisplace;
  return sorted_syms[thisplace];
}

void print_file_offset(disassemble_info *info, const kodo_section *sec, kodo_vma vma) {
  if (display_file_offsets)
    info->fprintf_func(info->stream, _(" (File Offset: 0x%lx)"), (unsigned long)(sec->filepos + (vma - sec->vma)));
}

void inspex_print_value(kodo_vma vma, disassemble_info *info, bool skip_zeroes) {
  char buf[30];
  kodo_sprintf_vma(aux_of(info)->file, buf, vma);
  const char *p = buf;
  if (skip_zeroes) {
    while (*p == '0') ++p;
    // All digits were zeros, so step back to keep one: "00000000" prints as "0" and not as
    // nothing.
    if (*p == '\0') --p;
  }
  info->fprintf_func(info->stream, "%s", p);
}

// Prints nothing when the two are equal. The smaller is taken from the larger, since the type is
// unsigned: 0x1f0 against base 0x200 gives "-0x10", where a plain difference would wrap.
void print_distance(disassemble_info *info, kodo_vma vma, kodo_vma base) {
  if (vma < base) {
    info->fprintf_func(info->stream, "-0x");
    inspex_print_value(base - vma, info, true);
  } else if (vma > base) {
    info->fprintf_func(info->stream, "+0x");
    inspex_print_value(vma - base, info, true);
  }
}

// Prints forms such as "401010 <main+0x10>" for a symbol at 0x401000. Without a symbol, the
// section's name and start serve as the base instead.
void inspex_print_addr_with_sym(kodo_file *file, kodo_section *sec, kodo_symbol *sym, kodo_vma vma,
                                disassemble_info *info, bool skip_zeroes) {
  inspex_print_value(vma, info, skip_zeroes);
  if (sym == nullptr) {
    info->fprintf_func(info->stream, " <%s", sec->name);
    print_distance(info, vma, sec->vma);
  } else {
    info->fprintf_func(info->stream, " <");
    inspex_print_symname(file, info, sym);
    print_distance(info, vma, symbol_address(sym));
  }
  info->fprintf_func(info->stream, ">");
  print_file_offset(info, sec, vma);
}

// The printer's callback for addresses in operands; disassemble_region also uses it for line
// addresses under prefix_addresses. Without any symbols it prints just the number with "0x" in
// front.
void inspex_print_address(kodo_vma vma, disassemble_info *info) {
  inspex_disasm_info *aux = aux_of(info);
  bool skip_zeroes = !prefix_addresses;
  if (sorted_symcount < 1) {
    info->fprintf_func(info->stream, "0x");
    inspex_print_value(vma, info, skip_zeroes);
    print_file_offset(info, aux->sec, vma);
    return;
  }
  kodo_symbol *sym = nullptr;
  bool skip_find = false;
  if (aux->reloc != nullptr && aux->reloc->sym_ptr_ptr != nullptr && *aux->reloc->sym_ptr_ptr != nullptr) {
    sym = *aux->reloc->sym_ptr_ptr;
    // While a relocation is pending, the operand is taken as relative to its symbol, so the
    // symbol's address is added before the lookup. An undefined symbol cannot be found by address,
    // so the relocation's own symbol is used directly.
    vma += symbol_address(sym);
    if (kodo_is_und_section(sym->section)) skip_find = true;
  }
  if (!skip_find) sym = find_symbol_for_address(vma, info, nullptr);
  inspex_print_addr_with_sym(aux->file, aux->sec, sym, vma, info, skip_zeroes);
}

// find_symbol_for_address also returns near misses, so the address is compared again: an address
// inside a function gives 0, its first byte gives 1.
int inspex_symbol_at_address(kodo_vma vma, disassemble_info *info) {
  kodo_symbol *sym = find_symbol_for_address(vma, info, nullptr);
  return sym != nullptr && symbol_address(sym) == vma;
}

// --- Source lines ----------------------------------------------------------

struct print_file_entry {
  print_file_entry *next;
  std::string filename;
  std::string modname;
  std::string map;
  // Offsets into map where lines start. Source line n is at index n - 1, and size() is the number
  // of printable lines.
  std::vector<size_t> linemap;
  // The last line asked for from this file, or 0 before the first; show_line uses it to avoid
  // printing context twice.
  unsigned last_line;
  bool first;
};

// Head of the list that owns the entries. The map below only points to them and must not outlive
// them.
print_file_entry *print_files;
// The files read, by the name the line table gives them.
std::unordered_map<std::string_view, print_file_entry *> print_files_by_name;
char *prev_functionname;
unsigned prev_line;
// The file of the last "file:line" printed: a change of file alone is
// printed too.
char *prev_filename;

void free_print_files(void) {
  // Goes first, because the map's keys are views of the filename strings inside the entries about
  // to be deleted.
  print_files_by_name.clear();
  while (print_files != nullptr) {
    print_file_entry *next = print_files->next;
    delete print_files;
    print_files = next;
  }
  free(prev_functionname);
  prev_functionname = nullptr;
  free(prev_filename);
  prev_filename = nullptr;
}

// Reads a whole source file and indexes the starts of its lines: a line
// counts once its end ("\n", "\r" or either pair) is found.
print_file_entry *try_print_file_open(const char *name, const char *path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status;
  // Only a regular file has a size that tells how much to read; directories and devices are turned
  // away here.
  if (fstat(fd, &status) < 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return nullptr;
  }
  std::string map((size_t)status.st_size, '\0');
  size_t got = 0;
  // read may return less than asked, so it repeats until the size is reached. If an error or an
  // early end leaves it short, the file is given up below, as its line index would not match.
  while (got < map.size()) {
    ssize_t n = read(fd, &map[got], map.size() - got);
    if (n <= 0) break;
    got += (size_t)n;
  }
  close(fd);
  if (got != map.size()) return nullptr;

  std::vector<size_t> lines;
  size_t line_start = 0;
  size_t size = map.size();
  // For "a\r\nb" the pair counts as one end, so the index holds just offset 0 and the next start
  // is 3. The "b" has no line end and does not become a line.
  for (size_t p = 0; p < size; p++) {
    if (map[p] == '\n') {
      if (p + 1 < size && map[p + 1] == '\r') p++;
    } else if (map[p] == '\r') {
      if (p + 1 < size && map[p + 1] == '\n') p++;
    } else
      continue;
    lines.push_back(line_start);
    line_start = p + 1;
  }

  print_file_entry *entry = new print_file_entry{print_files, name, path, std::move(map), std::move(lines), 0, true};
  print_files = entry;
  // The key is a view of the entry's own copy of the name, not of NAME, which may be show_line's
  // temporary string. The entry never moves, so the view holds until free_print_files.
  print_files_by_name.emplace(entry->filename, entry);
  return entry;
}

// Tries the name as given, then its last component in each include directory in turn. Whatever
// path works, the entry is filed under the original name, so later lookups hit. A failure is not
// remembered, and the search runs again next time.
print_file_entry *update_source_path(const char *filename) {
  print_file_entry *p = try_print_file_open(filename, filename);
  if (p != nullptr) return p;
  const char *base = lbasename(filename);
  for (int i = 0; i < include_path_count; i++) {
    char *path = concat(include_paths[i], "/", base, (const char *)nullptr);
    p = try_print_file_open(filename, path);
    free(path);
    if (p != nullptr) return p;
  }
  return nullptr;
}

void print_file_line(const print_file_entry *p, unsigned line) {
  if (line == 0 || line > p->linemap.size()) return;
  const char *text = p->map.data() + p->linemap[line - 1];
  size_t len = strcspn(text, "\n\r");
  fwrite(text, 1, len, stdout);
  putchar('\n');
}

const size_t max_path_text = 1024;

// Prints the function, file and line, and source text that belong to an address, as the options
// ask. It compares with the position printed last, so successive instructions of one line print it
// once.
void show_line(kodo_file *file, kodo_section *section, kodo_vma addr_offset) {
  if (!with_line_numbers && !with_source_code) return;
  const char *filename;
  const char *functionname;
  unsigned int line;
  if (!lookup_line(file, section, addr_offset, &filename, &functionname, &line)) return;
  if (filename != nullptr && *filename == '\0') filename = nullptr;
  if (functionname != nullptr && *functionname == '\0') functionname = nullptr;

  std::string relocated;
  if (filename != nullptr && filename[0] == '/' && prefix != nullptr) {
    const char *fname = filename;
    // Drops leading directories before the prefix goes on. With prefix_strip 1, "/a/b/c.c" becomes
    // "/b/c.c", and prefix "/src" makes it "/src/b/c.c". If the path has fewer levels, the last
    // slash found is where it starts.
    if (prefix_strip > 0) {
      int level = 0;
      for (const char *s = fname + 1; *s != '\0' && level < prefix_strip; s++)
        if (*s == '/') {
          fname = s;
          level++;
        }
    }
    relocated.assign(prefix, (size_t)prefix_length);
    relocated.append(fname, strnlen(fname, max_path_text));
    filename = relocated.c_str();
  }

  bool new_function =
      functionname != nullptr && (prev_functionname == nullptr || strcmp(functionname, prev_functionname) != 0);
  const char *shown_file = filename == nullptr ? "???" : filename;
  bool new_place =
      line > 0 && (line != prev_line || prev_filename == nullptr || strcmp(shown_file, prev_filename) != 0);
  if (with_line_numbers) {
    if (new_function) printf("%s():\n", functionname);
    if (new_place) printf("%s:%u\n", shown_file, line);
  }

  if (with_source_code && filename != nullptr && line > 0) {
    auto known = print_files_by_name.find(filename);
    print_file_entry *p = known != print_files_by_name.end() ? known->second : update_source_path(filename);
    if (p != nullptr && line != p->last_line) {
      unsigned start;
      if (file_start_context && p->first)
        start = 1;
      else {
        start = line > 5 ? line - 5 : 1;
        if (p->last_line >= start && p->last_line <= line) start = p->last_line + 1;
      }
      // Lines past the file's end print nothing: the walk stops at its last
      // line, so it ends for any line number up to the largest.
      uint64_t last = std::min<uint64_t>(line, p->linemap.size());
      for (uint64_t l = start; l <= last; l++) print_file_line(p, (unsigned)l);
      p->last_line = line;
      p->first = false;
    }
  }

  if (new_function) {
    free(prev_functionname);
    prev_functionname = xstrdup(functionname);
  }
  // Copies are kept because shown_file may point into the local string relocated, which ends with
  // this call.
  if (new_place) {
    prev_line = line;
    free(prev_filename);
    prev_filename = xstrdup(shown_file);
  }
}

// --- Lines of one region -------------------------------------------------

// The address of a line: the file's width less skip_addr_chars leading
// characters, the other leading zeros as spaces.
std::string line_address(kodo_file *file, kodo_vma vma, int skip_addr_chars) {
  char buf[30];
  kodo_sprintf_vma(file, buf, vma);
  char *s = buf + skip_addr_chars;
  // With skip_addr_chars 12, "0000000000000010" gives "  10". If only zeros remain, the last space
  // is turned back into a digit, so address 0 shows as "   0".
  for (; *s == '0'; s++) *s = ' ';
  if (*s == '\0') *--s = '0';
  return std::string(buf + skip_addr_chars);
}

// Prints the octets from FROM to TO in groups of BPC, with a space after each. LIMIT guards the
// buffer: a group or instruction that runs past the end of the region's data prints only the
// octets before it.
void print_raw_bytes(const unsigned char *data, kodo_vma from, kodo_vma to, int bpc, disassemble_info *info,
                     kodo_vma limit) {
  for (kodo_vma j = from; j < to; j += bpc) {
    for (int k = 0; k < bpc; k++) {
      // When display_endian is 1, a group is printed last octet first, so it reads as a number:
      // the octets 78 56 34 12 with bpc 4 print as "12345678".
      int index = (bpc > 1 && info->display_endian == (kodo_endian)1) ? bpc - 1 - k : k;
      if (j + index < limit) printf("%02x", (unsigned)data[j + index]);
    }
    putchar(' ');
  }
}

// A position in the sorted relocations. It is passed by pointer, so each region of a section goes
// on where the one before stopped.
struct reloc_cursor {
  kodo_reloc **next;
  kodo_reloc **end;
};

// Prints one run from start_offset up to stop_offset, as instructions or as plain data. Offsets
// count addresses, while data is indexed in octets, so they are multiplied by opb before indexing
// and octet counts are divided by it before moving on.
void disassemble_region(disassemble_info *info, bool insns, const unsigned char *data, kodo_vma start_offset,
                        kodo_vma stop_offset, kodo_vma rel_offset, reloc_cursor *relocs) {
  inspex_disasm_info *aux = aux_of(info);
  kodo_section *section = aux->sec;
  kodo_file *file = aux->file;
  unsigned opb = info->octets_per_byte;
  unsigned skip_zeroes = info->skip_zeroes;
  unsigned skip_zeroes_at_end = info->skip_zeroes_at_end;
  kodo_vma data_end = stop_offset * opb;

  int octets_per_line = insn_width != 0 ? insn_width : insns ? 4 : 16;

  int skip_addr_chars = 0;
  if (!prefix_addresses) {
    char buf[30];
    // The section's end has the widest address, so its leading zeros tell how many digits every
    // line can lose.
    kodo_sprintf_vma(file, buf, section->vma + section->size / opb);
    while (buf[skip_addr_chars] == '0') ++skip_addr_chars;
    // An end that prints as all zeros while the section starts above 0 has wrapped around, so it
    // says nothing about the width, and full addresses are kept.
    if (buf[skip_addr_chars] == '\0' && section->vma != 0) skip_addr_chars = 0;
    // Keeps at least one leading zero's column and drops digits in fours. An end of 0x1234 in 16
    // digits has 12 leading zeros; (12 - 1) & -4 is 8, so 8 columns remain.
    if (skip_addr_chars != 0) skip_addr_chars = (skip_addr_chars - 1) & -4;
  }

  info->insn_info_valid = 0;
  insn_text_buffer text = {(char *)xmalloc(120), 0, 120};
  bool show_raw = prefix_addresses ? show_raw_insn > 0 : show_raw_insn >= 0;
  // A skipped run of zeros can be longer than an int counts (a large .bss).
  int64_t octets = (int64_t)opb;

  kodo_vma addr_offset = start_offset;
  while (addr_offset < stop_offset) {
    bool need_nl = false;
    int64_t previous_octets = octets;
    octets = 0;
    aux->reloc = nullptr;

    kodo_vma z = addr_offset * opb;
    if ((section->flags & SEC_HAS_CONTENTS) == 0) z = data_end;  // all zeros: nothing to scan
    while (z < data_end && data[z] == 0) z++;
    kodo_vma run = z - addr_offset * opb;
    // With the defaults 8 and 3 from disassemble_data, a run of 8 or more zeros is skipped, and so
    // is one of 1 or 2 that reaches the end of the region. A run of 5 at the end is printed. Zeros
    // in a branch's delay slots are decoded, since they are instructions that belong to the
    // branch.
    if (!disassemble_zeroes && (info->insn_info_valid == 0 || info->branch_delay_insns == 0) &&
        (run >= skip_zeroes || (z == data_end && run < skip_zeroes_at_end))) {
      // When other data follows, skip only a multiple of four so that decoding resumes aligned to
      // the run's start: a run of 10 skips 8, and the last two zeros are decoded with what
      // follows.
      if (z != data_end) run &= ~(kodo_vma)3;
      octets = (int64_t)run;
      if (display_file_offsets && addr_offset + octets / opb < stop_offset)
        printf(_("\t... (skipping %d zeroes, resuming at file offset: 0x%lx)\n"), (int)(octets / opb),
               (unsigned long)(section->filepos + addr_offset + octets / opb));
      else
        printf("\t...\n");
    } else {
      std::string chars;
      int bpc = 1;
      int pb = 0;

      if (with_line_numbers || with_source_code) show_line(file, section, addr_offset);

      if (!prefix_addresses)
        printf("%s:\t", line_address(file, section->vma + addr_offset, skip_addr_chars).c_str());
      else {
        aux->require_sec = true;
        inspex_print_address(section->vma + addr_offset, info);
        aux->require_sec = false;
        putchar(' ');
      }

      if (insns) {
        text.pos = 0;
        text.buffer[0] = '\0';
        // The text goes to memory first, because the raw bytes are printed before it and their
        // number is known only after decoding. The printer is set back to stdout right after the
        // call.
        info->fprintf_func = inspex_sprintf;
        info->stream = &text;
        info->bytes_per_line = 0;
        info->bytes_per_chunk = 0;
        info->flags = disassemble_all ? DISASSEMBLE_DATA : 0;
        if (machine != nullptr) info->flags |= USER_SPECIFIED_MACHINE_TYPE;
        if (info->disassembler_needs_relocs && (file->flags & (EXEC_P | DYNAMIC)) == 0 && relocs->next < relocs->end) {
          // Passes on a relocation at this address or a little past its start, within the length
          // of the previous instruction. After a 4-octet instruction with opb 1, a relocation at
          // distance 2 is used and one at distance 4 is not. The signed type makes one behind the
          // address negative, so it is refused.
          int64_t distance = (int64_t)((*relocs->next)->address - (rel_offset + addr_offset));
          if (distance == 0 || (distance > 0 && distance < (int64_t)(previous_octets / opb))) {
            info->flags |= INSN_HAS_RELOC;
            aux->reloc = *relocs->next;
          }
        }
        octets = aux->disassemble_fn(section->vma + addr_offset, info);
        info->fprintf_func = stdout_fprintf;
        info->stream = stdout;
        if (insn_width == 0 && info->bytes_per_line != 0) octets_per_line = info->bytes_per_line;
        // A negative length means decoding failed: print what text there is and end this region,
        // since there is no length to advance by. The section goes on with its next region.
        if (octets < 0) {
          if (text.pos != 0) printf("%s\n", text.buffer);
          break;
        }
      } else {
        octets = octets_per_line;
        // The last data line is cut to what is left, so that the text column and the raw bytes
        // stay within the region.
        if (addr_offset + octets / opb > stop_offset) octets = (int)((stop_offset - addr_offset) * opb);
        for (kodo_vma j = addr_offset * opb; j < addr_offset * opb + octets; ++j)
          chars += ISPRINT(data[j]) ? (char)data[j] : '.';
      }

      if (show_raw) {
        pb = octets;
        // A long instruction is split over lines. With 10 octets and 7 per line, 7 go here and the
        // loop below prints the other 3 on a line of their own. Wide output and prefixed addresses
        // keep them together.
        if (pb > octets_per_line && !prefix_addresses && !wide_output) pb = octets_per_line;
        if (info->bytes_per_chunk != 0) bpc = info->bytes_per_chunk;
        print_raw_bytes(data, addr_offset * opb, addr_offset * opb + pb, bpc, info, data_end);
        // Fills a short line with blanks of the same width, two per octet and one per group, so
        // the text column lines up.
        for (int filled = pb; filled < octets_per_line; filled += bpc) {
          for (int k = 0; k < bpc; k++) printf("  ");
          putchar(' ');
        }
        if (insns)
          putchar('\t');
        else
          printf("    ");
      }

      if (!insns)
        fputs(chars.c_str(), stdout);
      else if (text.pos != 0)
        fputs(text.buffer, stdout);

      if (show_raw)
        while (pb < octets) {
          putchar('\n');
          kodo_vma j = addr_offset * opb + pb;
          printf("%s:\t", line_address(file, section->vma + j / opb, skip_addr_chars).c_str());
          pb += octets_per_line;
          if (pb > octets) pb = octets;
          print_raw_bytes(data, j, addr_offset * opb + pb, bpc, info, data_end);
        }

      // Wide output holds the newline back so that the first relocation can share the
      // instruction's line. A printed relocation ends the line itself and clears need_nl.
      if (!wide_output)
        putchar('\n');
      else
        need_nl = true;
    }

    // Takes each relocation that lies before the end of the octets just handled, including those
    // in skipped zeros. The cursor moves even when nothing is printed; otherwise later
    // instructions would be matched against old relocations.
    while (relocs->next < relocs->end && (*relocs->next)->address < rel_offset + addr_offset + octets / opb) {
      if (dump_reloc_info || dump_dynamic_reloc_info) {
        kodo_reloc *q = *relocs->next;
        if (wide_output)
          putchar('\t');
        else
          printf("\t\t\t");
        // Turns either kind of address into an absolute one. Dynamic relocations have rel_offset
        // equal to the section's vma, so the two cancel; a section's own have 0, so the vma is
        // added.
        inspex_print_value(section->vma - rel_offset + q->address, info, true);
        if (q->howto == nullptr)
          printf(": *unknown*\t");
        else if (q->howto->name != nullptr)
          printf(": %s\t", q->howto->name);
        else
          printf(": %d\t", (int)q->howto->type);
        kodo_symbol *sym = q->sym_ptr_ptr != nullptr ? *q->sym_ptr_ptr : nullptr;
        if (sym == nullptr)
          printf("*unknown*");
        else if (sym->name != nullptr && sym->name[0] != '\0')
          inspex_print_symname(file, info, sym);
        else {
          const char *name = sym->section != nullptr ? sym->section->name : nullptr;
          printf("%s", name != nullptr && name[0] != '\0' ? name : "*unknown*");
        }
        if (q->addend != 0) {
          printf("+0x");
          inspex_print_value(q->addend, info, true);
        }
        printf("\n");
        need_nl = false;
      }
      ++relocs->next;
    }

    if (need_nl) printf("\n");
    addr_offset += octets / opb;
  }
  free(text.buffer);
}

// --- One section -------------------------------------------------------------

bool is_valid_next_sym(const kodo_symbol *candidate, const kodo_symbol *sym, const kodo_section *section,
                       disassemble_info *info) {
  // The address must be strictly greater, so aliases of the current symbol do not start an empty
  // region of their own.
  return candidate->section == section && symbol_address(candidate) > symbol_address(sym) &&
         info->symbol_is_valid((kodo_symbol *)candidate, info);
}

// Called for each section of the file, with the shared disassemble_info as ARG. It loads
// relocations and contents, then cuts the wanted range at symbols and hands each piece to
// disassemble_region. A failure to read is reported and only this section is skipped.
void disassemble_section(kodo_file *file, kodo_section *section, void *arg) {
  disassemble_info *info = (disassemble_info *)arg;
  inspex_disasm_info *aux = aux_of(info);
  unsigned opb = info->octets_per_byte;

  if (!disassemble_all && !only_list_given() &&
      (section->flags & (SEC_CODE | SEC_HAS_CONTENTS)) != (SEC_CODE | SEC_HAS_CONTENTS))
    return;
  if (!process_section_p(section)) return;
  uint64_t datasize = section->size;
  if (datasize == 0) return;

  // Holds only the section's own relocations. It stays null when the dynamic ones are used, so the
  // free at the end never releases the shared buffer.
  kodo_reloc **rel_start = nullptr;
  reloc_cursor relocs = {nullptr, nullptr};
  kodo_vma rel_offset = 0;
  if (aux->dynrelbuf != nullptr) {
    relocs.next = aux->dynrelbuf;
    relocs.end = aux->dynrelbuf + aux->dynrelcount;
    rel_offset = section->vma;
  } else if ((section->flags & SEC_RELOC) != 0 && (dump_reloc_info || info->disassembler_needs_relocs)) {
    long relsize = kodo_get_reloc_upper_bound(file, section);
    if (relsize < 0) {
      nonfatal(file->filename);
      return;
    }
    if (relsize > 0) {
      rel_start = (kodo_reloc **)xmalloc(relsize);
      long count = kodo_canonicalize_reloc(file, section, rel_start, syms);
      if (count < 0) {
        free(rel_start);
        nonfatal(file->filename);
        return;
      }
      // The cursor only moves forward, so relocations out of address order would be missed or
      // shown at the wrong line.
      sort_relocs(rel_start, count);
      relocs.next = rel_start;
      relocs.end = rel_start + count;
    }
  }

  // A section without contents (.bss) is zeros however much larger than the
  // file it is, up to what the printer's buffer length counts; the zeros
  // are asked of the system, which hands out untouched pages.
  unsigned char *data;
  bool have_data;
  if ((section->flags & SEC_HAS_CONTENTS) == 0 && section->size <= UINT32_MAX) {
    data = (unsigned char *)calloc(section->size ? (size_t)section->size : 1, 1);
    have_data = data != nullptr;
    if (!have_data) kodo_set_error(kodo_error_no_memory);
  } else
    have_data = read_section_contents(file, section, &data);
  if (!have_data) {
    nonfatal(kodo_get_archive_filename(file));
    free(rel_start);
    return;
  }

  // Must be set before the symbol lookup below, which reads the section from here.
  aux->sec = section;
  info->buffer = data;
  info->buffer_vma = section->vma;
  info->buffer_length = (unsigned)datasize;
  info->section = section;

  kodo_vma addr_offset = 0;
  // A start below the section means its beginning. A start past its end puts addr_offset at or
  // beyond stop_offset, so no heading and no region is printed.
  if (start_address != no_address && start_address >= section->vma) addr_offset = start_address - section->vma;
  kodo_vma stop_offset = datasize / opb;
  if (stop_address != no_address)
    stop_offset = stop_address < section->vma ? 0 : std::min<kodo_vma>(stop_address - section->vma, datasize / opb);

  while (relocs.next < relocs.end && (*relocs.next)->address < rel_offset + addr_offset) ++relocs.next;

  if (addr_offset < stop_offset) printf(_("\nDisassembly of section %s:\n"), section->name);

  long place = 0;
  // The first region's heading must name a symbol of this section, not one that merely shares the
  // address.
  aux->require_sec = true;
  kodo_symbol *sym = find_symbol_for_address(section->vma + addr_offset, info, &place);
  aux->require_sec = false;

  kodo_vma sign_adjust = 0;
  if (file->target->family == kodo_family_elf && kodo_get_sign_extend_vma(file) == 1)
    sign_adjust = (kodo_vma)1 << (kodo_get_arch_size(file) - 1);

  while (addr_offset < stop_offset) {
    kodo_vma addr = section->vma + addr_offset;
    // Extends the sign of an address on targets that treat addresses as signed. With 32 bits,
    // sign_adjust is 0x80000000 and 0x80001000 becomes 0xffffffff80001000, to agree with the
    // symbols' values. With sign_adjust 0 the address is unchanged.
    addr = ((addr & ((sign_adjust << 1) - 1)) ^ sign_adjust) - sign_adjust;

    if (sym != nullptr && symbol_address(sym) <= addr) {
      // Gives the disassembler the symbols from sym up to the last one at or below addr. The
      // maximum keeps the count from going negative.
      long x = std::max(place, first_above(addr));
      info->symbols = sorted_syms + place;
      info->num_symbols = (int)(x - place);
      info->symtab_pos = (int)place;
    } else {
      info->symbols = nullptr;
      info->num_symbols = 0;
      info->symtab_pos = -1;
    }

    if (!prefix_addresses) {
      info->fprintf_func(info->stream, "\n");
      inspex_print_addr_with_sym(file, section, sym, addr, info, false);
      info->fprintf_func(info->stream, ":\n");
    }

    kodo_symbol *nextsym;
    if (sym != nullptr && symbol_address(sym) > addr)
      nextsym = sym;
    else if (sym == nullptr)
      nextsym = nullptr;
    else {
      // The next valid symbol of this section above sym.
      const std::vector<long> &own = places_of(section);
      // Starts past both the current place and all symbols at sym's address, then steps over
      // invalid ones. Without a next symbol, place becomes sorted_symcount, which is checked
      // before use.
      size_t k = std::max(first_place_from(own, place), first_place_from(own, first_above(symbol_address(sym))));
      while (k < own.size() && !is_valid_next_sym(sorted_syms[own[k]], sym, section, info)) k++;
      place = k < own.size() ? own[k] : sorted_symcount;
      nextsym = place < sorted_symcount ? sorted_syms[place] : nullptr;
    }

    kodo_vma nextstop_offset;
    // No symbol covers this address yet, so the region runs up to the first one. With the section
    // at 0x1000 and the symbol at 0x1010, it covers offsets 0 to 0x10 and its heading shows the
    // symbol with "-0x10".
    if (sym != nullptr && symbol_address(sym) > addr)
      nextstop_offset = symbol_address(sym) - section->vma;
    else if (nextsym == nullptr)
      nextstop_offset = stop_offset;
    else
      nextstop_offset = symbol_address(nextsym) - section->vma;
    // Keeps the region inside the wanted range and makes sure it ends after it starts; otherwise
    // addr_offset would not advance and the loop would not finish.
    if (nextstop_offset > stop_offset || nextstop_offset <= addr_offset) nextstop_offset = stop_offset;

    bool insns;
    // Shown as data only if the covering symbol belongs to this section and is an object or a
    // compiler marker, but not a function. The disassemble_all option and addresses without such a
    // symbol get instructions.
    if (disassemble_all || sym == nullptr || sym->section != section || symbol_address(sym) > addr ||
        ((sym->flags & SYM_OBJECT) == 0 && !has_compiler_marker(sym->name)) || (sym->flags & SYM_FUNCTION) != 0)
      insns = true;
    else
      insns = false;

    disassemble_region(info, insns, data, addr_offset, nextstop_offset, rel_offset, &relocs);
    addr_offset = nextstop_offset;
    sym = nextsym;
  }

  free(data);
  free(rel_start);
}

}  // namespace

// With INFO the name goes to the current printer, which may be the text buffer; without it,
// straight to stdout. If demangling gives null, the name is printed as it stands.
void inspex_print_symname(kodo_file *file, disassemble_info *info, kodo_symbol *sym) {
  const char *name = sym->name != nullptr ? sym->name : "";
  char *alloc = nullptr;
  if (do_demangle && name[0] != '\0') {
    alloc = kodo_demangle(file, name, DEMANGLE_ANSI | DEMANGLE_PARAMS);
    if (alloc != nullptr) name = alloc;
  }
  if (info != nullptr)
    info->fprintf_func(info->stream, "%s", name);
  else
    printf("%s", name);
  free(alloc);
}

// Sets up symbols, target and printer for one file, walks its sections, and then releases what it
// made. Source state from the file before is dropped first, so positions are not compared across
// files.
void disassemble_data(kodo_file *file) {
  free_print_files();
  // The largest value, so that the first line number found differs from it and is printed.
  prev_line = (unsigned)-1;

  // The dynamic symbols serve only when the file has no ordinary ones. Room is left for the
  // synthetic ones, and the extra slot keeps the allocation from being zero bytes.
  long count = symcount != 0 ? symcount : dynsymcount;
  sorted_syms = (kodo_symbol **)xmalloc((count + synthcount + 1) * sizeof(kodo_symbol *));
  if (count > 0) memcpy(sorted_syms, symcount != 0 ? syms : dynsyms, count * sizeof(kodo_symbol *));
  sorted_symcount = remove_useless_symbols(sorted_syms, count);
  // These do not pass through remove_useless_symbols, so the null checks that sorting and
  // symbol_address depend on are made here.
  for (long i = 0; i < synthcount; i++)
    if (synthsyms[i].section != nullptr && synthsyms[i].name != nullptr) sorted_syms[sorted_symcount++] = synthsyms + i;
  // Stable, so symbols that compare equal keep their table order.
  std::stable_sort(sorted_syms, sorted_syms + sorted_symcount,
                   [](const kodo_symbol *a, const kodo_symbol *b) { return compare_symbols(a, b) < 0; });
  index_sorted_symbols();

  disassemble_info info;
  init_disassemble_info(&info, stdout, stdout_fprintf);
  inspex_disasm_info aux = {file, nullptr, false, nullptr, 0, nullptr, nullptr};
  info.application_data = &aux;
  info.print_address_func = inspex_print_address;
  info.symbol_at_address_func = inspex_symbol_at_address;

  if (machine != nullptr) {
    const kodo_arch_info *arch = kodo_scan_arch(machine);
    if (arch == nullptr) fatal(_("Can't use supplied machine %s"), machine);
    file->arch_info = arch;
  }

  if (endian != (kodo_endian)2) {
    // The byte order is changed in a copy, so other files that share the target vector are not
    // affected. The copy is kept in endian_targets because the file goes on pointing to it after
    // this function returns.
    endian_targets.push_back(std::make_unique<kodo_target>(*file->target));
    endian_targets.back()->data_order = endian;
    file->target = endian_targets.back().get();
  }

  aux.disassemble_fn = disassembler(file);
  if (aux.disassemble_fn == nullptr) {
    non_fatal(_("Can't disassemble for architecture %s\n"), kodo_printable_arch_mach(kodo_get_arch(file), 0));
    exit_status = 1;
    free_sorted_symbols();
    return;
  }

  info.flavour = file->target->family;
  info.arch = kodo_get_arch(file);
  info.mach = kodo_get_mach(file);
  info.disassembler_options = disassembler_options;
  info.octets_per_byte = kodo_octets_per_byte(file);
  // Defaults for the zero skipping in disassemble_region, set before the target's own setup is
  // called with info.
  info.skip_zeroes = 8;
  info.skip_zeroes_at_end = 3;
  info.disassembler_needs_relocs = false;
  kodo_endian order = file->target->data_order;
  if (order == (kodo_endian)0 || order == (kodo_endian)1)
    info.endian = info.display_endian = order;
  else
    info.endian = (kodo_endian)2;
  disassemble_init_for_target(&info);

  if (dump_dynamic_reloc_info) {
    long relsize = file->target->get_dynamic_reloc_upper_bound(file);
    if (relsize < 0)
      nonfatal(file->filename);
    else if (relsize > 0) {
      aux.dynrelbuf = (kodo_reloc **)xmalloc(relsize);
      aux.dynrelcount = file->target->canonicalize_dynamic_reloc(file, aux.dynrelbuf, dynsyms);
      if (aux.dynrelcount < 0) {
        nonfatal(file->filename);
        // The buffer stays allocated after a failure, so sections still take the dynamic path; a
        // count of 0 gives them an empty range instead of an end before the start.
        aux.dynrelcount = 0;
      }
      sort_relocs(aux.dynrelbuf, aux.dynrelcount);
    }
  }

  info.symtab = sorted_syms;
  info.symtab_size = (int)sorted_symcount;
  info.symbols = sorted_syms;
  info.num_symbols = (int)sorted_symcount;

  kodo_map_over_sections(file, disassemble_section, &info);

  // Freed only after the walk, since info.symtab and each section's cursor point into these
  // buffers.
  free(aux.dynrelbuf);
  free_sorted_symbols();
  free(info.private_data);
}
