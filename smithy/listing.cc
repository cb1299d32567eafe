// The assembly listing.  While the source is read, one record per statement
// collects the frags it produced, its messages and its page edicts; after
// the object is written, listing_print reads the source files again and
// prints them with addresses and bytes, then the symbol table.
#include "smithy/as.h"
#include "quill/replace.h"
#include "quill/safe-ctype.h"

#include <cerrno>
#include <cstdarg>
#include <ctime>
#include <string_view>
#include <unordered_map>

#include "config.h"

// Records what each source statement produced and prints it once the object is done.
// listing_newline appends records to the chain from head to listing_tail and cuts the frags around
// each, so that a frag belongs to one record; messages, high-level lines and edicts then attach to
// listing_tail. listing_print walks the chain, rereads the sources through buffer_line with one
// file open at a time, and takes the bytes from the frags through calc_hex. The print routines
// share the page state, the titles and data_buffer, so they work only below listing_print, after
// frag addresses are final.
struct list_file_info {
  list_file_info *next;
  char *filename;
  long pos;          // where reading stopped when the file was last closed
  unsigned linenum;  // lines read so far
  int at_end;
};

// The newest record, null until the first one is made. Whatever is reported about the current
// statement is stored here.
list_line_info *listing_tail;

static list_line_info *head;
static list_file_info *file_info_head;
// The single open source and its record. The record can be set while the stream is null: that
// marks a file whose opening failed.
static FILE *last_open_file;
static list_file_info *last_open_file_info;
static FILE *list_file;
static const char *fn = "";
static int page;
// Lines already on the current page, the heading included; listing_page compares it with
// paper_height.
static int on_page;
// Asks for a new page at the next listing_page call even if the current page is not full.
static int eject;
static const char *title = "";
static const char *subtitle = "";
// The hexadecimal digits of one record, without spaces: calc_hex fills it and print_hex consumes
// it. It exists only while listing_listing runs.
static char *data_buffer;
static int data_buffer_size;

// A height of 0 turns paging off altogether, headings included.
static int paper_height = 60;
static int paper_width = 200;

// Three recently printed high-level lines, for optimised code that comes
// back to a line already passed.
enum { cached_line_count = 3, cached_line_size = 100 };
struct cached_line {
  list_file_info *file;
  unsigned line;
  char buffer[cached_line_size];
};
static cached_line cached_lines[cached_line_count];
// The slot to overwrite next; the slots are used in rotation.
static int next_free_line;

// Bytes per printed word. One word takes 4 * 2 digits and a space, so 9 columns, which is the unit
// of the width calculations below.
enum { listing_word_size = 4 };
static const char listing_header[] = "SMITHY LISTING";
static const char assembler_version[] = "2.20.51";
static const char library_banner[] = "(VEXA Lathe) 2.20.51.20100213";

static int nonnegative(int value) { return value < 0 ? 0 : value; }

// The records by name, so that finding one does not walk the list (a line
// directive per statement can name a new file each time).
static std::unordered_map<std::string_view, list_file_info *> file_info_index;

// Finds or creates the record of a file; a null name counts as the empty name. The index key is a
// view of the record's own copy of the name, not of the argument, so that copy must live as long
// as the index. Records are not freed.
static list_file_info *file_info(const char *name) {
  if (!name) name = "";
  auto found = file_info_index.find(name);
  if (found != file_info_index.end()) return found->second;
  auto *p = static_cast<list_file_info *>(xmalloc(sizeof(list_file_info)));
  p->next = file_info_head;
  file_info_head = p;
  p->filename = xstrdup(name);
  file_info_index.emplace(p->filename, p);
  p->pos = 0;
  p->linenum = 0;
  p->at_end = 0;
  return p;
}

// Closes the current frag so that the bytes that follow lie in frags that
// carry the current record.  The absolute section has no frags.
static void new_frag() {
  // Without this test a frag would be closed in a section that has none.
  if (now_seg == absolute_section()) return;
  frag_wane(frag_now);
  frag_new(0);
}

// Compares prefixes, so .debug_info and .debug_line count as well as .debug itself.
static bool is_debugging_section(kodo_section *sec) {
  return strncmp(sec->name, ".debug", 6) == 0 || strncmp(sec->name, ".line", 5) == 0;
}

// Keeps the pointer, not a copy: the string must last until the headings are printed.
void listing_file(const char *name) { fn = name; }

// Makes the record for the statement about to be read. A null text stands for an ordinary source
// line, to be read from the file when printing; otherwise text is heap memory that the record
// takes over, and listing_listing frees it after printing. In the absolute section no record is
// made and the text is freed at once.
void listing_newline(char *text) {
  static unsigned last_line = 0xffff;
  static const char *last_file;

  if (!listing) return;
  if (now_seg == absolute_section()) {
    free(text);
    return;
  }

  // The directive that switched into a debugging section belongs to it too.
  if ((listing & listing_no_debug) && listing_tail && !listing_tail->debugging && is_debugging_section(now_seg))
    listing_tail->debugging = 1;

  const char *file;
  unsigned line;
  anvil_where(&file, &line);
  if (!file) file = "";

  char *contents = text;
  if (!text) {
    // Several statements on one source line share one record. A macro line comes with its own text
    // and skips this test, since its line number may repeat.
    if (line == last_line && !(last_file && strcmp(file, last_file) != 0)) return;
    // Standard input cannot be read again: keep the text of the line now.
    if (strcmp(file, _("{standard input}")) == 0 && input_line_pointer) {
      const char *end = input_line_pointer;
      while (*end && *end != '\n') ++end;
      // The copy leaves out control characters, tabs included, so it can be shorter than the space
      // reserved for it.
      contents = static_cast<char *>(xmalloc(static_cast<size_t>(end - input_line_pointer) + 1));
      char *dest = contents;
      for (const char *src = input_line_pointer; src < end; ++src)
        if (!ISCNTRL(*src)) *dest++ = *src;
      *dest = '\0';
    }
  }
  last_line = line;
  last_file = file;

  // Cuts the frag while listing_tail is still the previous record, so bytes already emitted stay
  // with the old statement. The second call, after the record is in place, starts the frag that
  // belongs to the new one.
  new_frag();
  auto *record = static_cast<list_line_info *>(xmalloc(sizeof(list_line_info)));
  if (listing_tail)
    listing_tail->next = record;
  else
    head = record;
  listing_tail = record;
  // This frag still comes before the record's own ones; calc_hex walks forward from it to the
  // first frag that names the record.
  record->frag = frag_now;
  record->line = line;
  record->file = file_info(file);
  record->contents = contents;
  record->next = nullptr;
  record->hll_file = nullptr;
  record->hll_line = 0;
  record->message = nullptr;
  record->edict = EDICT_NONE;
  record->edict_argument = nullptr;
  record->debugging = 0;
  new_frag();

  // Covers statements inside a debugging section; the test near the top marks the earlier record
  // whose directive switched into it.
  if ((listing & listing_no_debug) && is_debugging_section(now_seg)) record->debugging = 1;
}

// Where the last listed macro line ended, used to list a line of text once even if it is read in
// several steps.
static char *last_listed_end;

// A new buffer may lie at the same addresses as an old one. Without this reset its first line
// could match the stored end by chance and be left out.
void listing_forget_statement() { last_listed_end = nullptr; }

// Outside an expansion, or when expansions are not to be listed, the line is read from its file
// later. Expansion text is in no file, so a copy of it is made now.
void listing_statement(char *position) {
  if (!listing) return;
  if (!(listing & listing_macro_expansions) || macro_nest <= 0) {
    listing_newline(nullptr);
    return;
  }
  char *end = _find_end_of_line(position, flag_mri, 0, 0);
  if (end == last_listed_end) return;
  last_listed_end = end;
  size_t length = static_cast<size_t>(end - position);
  size_t depth = static_cast<size_t>(macro_nest);
  // Room for one ">" per nesting level, a space, the text and the terminator. For "nop" at depth 2
  // that is 3 + 2 + 2 = 7 bytes, holding ">> nop".
  char *copy = static_cast<char *>(xmalloc(length + depth + 2));
  memset(copy, '>', depth);
  copy[depth] = ' ';
  memcpy(copy + depth + 1, position, length);
  copy[length + depth + 1] = '\0';
  listing_newline(copy);
}

// Ties a high-level line to the current record, and cuts the frag on both sides of the change.
// Before the first record there is nothing to attach it to and the call is ignored.
void listing_source_line(unsigned line) {
  if (!listing || !listing_tail) return;
  new_frag();
  listing_tail->hll_line = line;
  new_frag();
}

void listing_source_file(const char *name) {
  if (!listing || !listing_tail) return;
  listing_tail->hll_file = file_info(name);
}

static void listing_message(const char *kind, const char *message) {
  if (!listing || !listing_tail) return;
  // A record holds one message, so a later one on the same line replaces the earlier.
  free(listing_tail->message);
  listing_tail->message = concat(kind, message, nullptr);
}

void listing_error(const char *message) { listing_message(_("Error:"), message); }

void listing_warning(const char *message) { listing_message(_("Warning:"), message); }

// ---- Directives ----------------------------------------------------------------------

void listing_eject(int) {
  // There is one edict per record: an eject overwrites whatever the line asked for before.
  if (listing && listing_tail) listing_tail->edict = EDICT_EJECT;
}

// Opposite requests on the same line cancel out: off followed by on leaves EDICT_NONE, and so does
// on followed by off. A value of 2 asks for the one-line form, which a later 1 on that line also
// cancels.
void listing_list(int on) {
  if (!listing || !listing_tail) return;
  list_edict &edict = listing_tail->edict;
  switch (on) {
    case 0: edict = edict == EDICT_LIST ? EDICT_NONE : EDICT_NOLIST; break;
    case 1: edict = edict == EDICT_NOLIST || edict == EDICT_NOLIST_NEXT ? EDICT_NONE : EDICT_LIST; break;
    case 2: edict = EDICT_NOLIST_NEXT; break;
    default: anvil_internal();
  }
}

// Reads "height" or "height,width", or just a width when width_only is set. Both sizes are looked
// at only when printing, so the last values given apply to the whole listing.
void listing_psize(int width_only) {
  if (!width_only) {
    int64_t height = get_absolute_expression();
    // Heights from 0 to 1000 are taken as they are. Outside that range, as with 1001, the height
    // becomes 0, which means no paging.
    if (height < 0 || height > 1000) {
      height = 0;
      anvil_warn(_("strange paper height, set to no form"));
    }
    paper_height = static_cast<int>(height);
    if (*input_line_pointer != ',') {
      demand_empty_rest_of_line();
      return;
    }
    ++input_line_pointer;
  }
  // A negative width is stored as it is; listing_listing turns it into 0 before use.
  paper_width = static_cast<int>(get_absolute_expression());
  demand_empty_rest_of_line();
}

// Printing starts after the source has been read, so this removes paging from the whole listing,
// not only from here on.
void listing_nopage(int) { paper_height = 0; }

void listing_title(int depth) {
  if (*input_line_pointer == ' ') ++input_line_pointer;
  bool quoted = *input_line_pointer == '"';
  if (quoted) ++input_line_pointer;
  const char *start = input_line_pointer;
  while (*input_line_pointer) {
    char c = *input_line_pointer;
    // A quoted title ends only at its closing quote, so characters that otherwise end a statement
    // may stand in it. An unquoted one ends at the first of those.
    if (quoted ? c == '"' : is_end_of_line[static_cast<unsigned char>(c)] != 0) {
      if (listing && listing_tail) {
        // The text is copied because the input buffer is gone by the time of printing. The copy
        // belongs to the record, and title and subtitle later point straight at it.
        size_t length = static_cast<size_t>(input_line_pointer - start);
        char *text = static_cast<char *>(xmalloc(length + 1));
        memcpy(text, start, length);
        text[length] = '\0';
        listing_tail->edict = depth ? EDICT_SBTTL : EDICT_TITLE;
        free(listing_tail->edict_argument);  // a second title on the line replaces the first
        listing_tail->edict_argument = text;
      }
      if (quoted) ++input_line_pointer;
      demand_empty_rest_of_line();
      return;
    }
    if (c == '\n') {
      anvil_bad(_("new line in title"));
      demand_empty_rest_of_line();
      return;
    }
    ++input_line_pointer;
  }
}

// ---- Printing ------------------------------------------------------------------------

// Starts a page when one is due, taking a title or subtitle that comes up
// within the next ten records.
static void listing_page(list_line_info *list) {
  // A height of 0 wins even over a requested eject.
  if (paper_height == 0 || !(eject || on_page >= paper_height)) return;
  bool had_title = false, had_subtitle = false;
  ++page;
  // Looks at this record and up to nine after it, so that a title set near the top of a page
  // already shows in its heading. The first of each kind wins.
  for (int c = 10; c != 0 && list; --c, list = list->next) {
    if (list->edict == EDICT_SBTTL && !had_subtitle) {
      had_subtitle = true;
      subtitle = list->edict_argument;
    }
    if (list->edict == EDICT_TITLE && !had_title) {
      had_title = true;
      title = list->edict_argument;
    }
  }
  // No form feed before the first page, which would give an empty sheet.
  if (page > 1) fputc('\f', list_file);
  fprintf(list_file, "%s %s \t\t\tpage %d\n", listing_header, fn, page);
  fprintf(list_file, "%s\n", title);
  fprintf(list_file, "%s\n", subtitle);
  // The three heading lines count toward the page: with a height of 60, 57 lines are left for
  // text.
  on_page = 3;
  eject = 0;
}

static void emit_line(list_line_info *list, const char *format, ...) ANVIL_PRINTF(2, 3);
// Prints one line and then checks whether the page is full. The format has to end one line and no
// more, or on_page goes wrong. A null list is allowed and means that no coming titles are looked
// up.
static void emit_line(list_line_info *list, const char *format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(list_file, format, args);
  va_end(args);
  ++on_page;
  listing_page(list);
}

// Reads the rest of one line of the open file into buffer (at most size - 1
// characters kept); a CR LF or LF CR pair ends one line.  Returns the last
// character read (EOF at the end of the file).
static int read_line(FILE *file, char *buffer, unsigned size) {
  unsigned count = 0;
  int c = fgetc(file);
  while (c != EOF && c != '\n' && c != '\r') {
    // Characters past the limit are read but not kept, so the next call still starts on the next
    // line.
    if (count + 1 < size) buffer[count++] = static_cast<char>(c);
    c = fgetc(file);
  }
  if (c == '\r' || c == '\n') {
    int next = fgetc(file);
    // Only the other half of a pair is swallowed. For "a\n\nb" the second line feed goes back, so
    // the empty line is counted; putting back EOF has no effect.
    if ((c == '\r' && next != '\n') || (c == '\n' && next != '\r')) ungetc(next, file);
  }
  // A size of 0 stores nothing at all; rebuffer_line uses that to skip lines.
  if (size > 0) buffer[count] = '\0';
  return c;
}

// Makes `file' the one open source file, at its saved position.
static bool switch_to_file(list_file_info *file) {
  if (last_open_file_info == file && last_open_file) return true;
  // This file could not be opened last time, so it is not tried again.
  if (last_open_file_info == file) return false;
  if (last_open_file) {
    // Saves the place before closing, so that lines are not read twice when the listing returns to
    // this file, for instance after an included one.
    last_open_file_info->pos = ftell(last_open_file);
    fclose(last_open_file);
  }
  last_open_file_info = file;
  // Binary mode keeps the offsets from ftell exact and leaves carriage returns for read_line to
  // handle.
  last_open_file = fopen_for_reading(file->filename, "rb");
  if (!last_open_file) {
    // A source that is gone lists as empty lines; memory that ran out is
    // no reason to list it so.
    if (errno == ENOMEM) anvil_fatal(_("can't open %s: %s"), file->filename, xstrerror(errno));
    file->at_end = 1;
    return false;
  }
  // A source the listing quotes (the C file .file and .loc name among
  // them) is an input of the run like the sources assembled.
  output_file_check_source(last_open_file, file->filename);
  if (file->pos) fseek(last_open_file, file->pos, SEEK_SET);
  return true;
}

static char empty_line[] = "";

// Gives the next line of the file. The caller must use the returned pointer, as it may be
// empty_line instead of its own buffer. When the file cannot be opened at_end is set and linenum
// stays as it was, so loops that wait for a line number must also test at_end.
static char *buffer_line(list_file_info *file, char *line, unsigned size) {
  if (file->at_end) return empty_line;
  if (!switch_to_file(file)) return empty_line;
  int c = read_line(last_open_file, line, size);
  if (size == 0) line = empty_line;  // a paper width of 0 leaves no room
  if (c == EOF) {
    // A last line without a newline, such as "nop", is shown as "nop..." if there is room. After a
    // file that ends in a newline, one more read gives a line of just "...".
    file->at_end = 1;
    size_t used = strlen(line);
    if (used + 3 < size) strcpy(line + used, "...");
  }
  ++file->linenum;
  return line;
}

// Reads line `linenum' of the file again, from its start, and restores the
// reading position.
static void rebuffer_line(list_file_info *file, unsigned linenum, char *buffer, unsigned size) {
  // Works only for lines already passed. linenum and at_end are not changed, so the forward
  // reading goes on as if nothing had happened.
  if (size == 0 || file->linenum <= linenum) return;
  buffer[0] = '\0';
  if (!switch_to_file(file)) return;
  long pos = ftell(last_open_file);
  fseek(last_open_file, 0, SEEK_SET);
  for (unsigned current = 1; current < linenum; ++current) {
    char skipped[1];
    if (read_line(last_open_file, skipped, 0) == EOF) break;
  }
  read_line(last_open_file, buffer, size);
  fseek(last_open_file, pos, SEEK_SET);
}

// The hexadecimal text of the record's bytes in data_buffer; returns the
// address of the first byte, or all ones when there is none.
static unsigned calc_hex(list_line_info *list) {
  // All ones means no bytes, and print_lines then leaves the address column blank.
  unsigned address = ~0u;
  int size = 0;
  // Each step writes two digits and a terminator. With a buffer of 65 the limit is 62, so at most
  // 31 bytes are kept; the rest of a long record is not listed.
  int limit = data_buffer_size - 3;
  asm_frag *frag = list->frag;
  while (frag && frag->listing_line != list) frag = frag->next;
  // The frags of one record follow each other, so the first foreign frag ends it.
  for (; frag && frag->listing_line == list; frag = frag->next) {
    int64_t octet = 0;
    for (; octet < frag->fix && size < limit; ++octet) {
      if (address == ~0u) address = static_cast<unsigned>(frag->address);
      // The mask keeps a negative char from printing as more than two digits.
      snprintf(data_buffer + size, 3, "%02X", frag->literal[octet] & 0xff);
      size += 2;
    }
    // After its fixed bytes, a fill frag repeats a pattern of var bytes offset times. With fix 1,
    // var 2 and offset 3, octet runs from 1 to 6 while pattern goes 1, 2, 1, 2, 1, 2.
    if (frag->kind == frag_kind::fill && frag->var > 0) {
      int64_t end = frag->fix + frag->var * frag->offset;
      int64_t pattern = frag->fix;
      for (; octet < end && size < limit; ++octet) {
        if (address == ~0u) address = static_cast<unsigned>(frag->address);
        snprintf(data_buffer + size, 3, "%02X", frag->literal[pattern] & 0xff);
        size += 2;
        if (++pattern >= frag->fix + frag->var) pattern = frag->fix;
      }
    }
  }
  data_buffer[size] = '\0';
  return address;
}

// Prints up to `chars' columns of hexadecimal text from data_buffer[*cur],
// a space after every fourth byte; returns the columns used.
static int print_hex(int *cur, int chars, int *octet_in_word) {
  // cur and octet_in_word carry over from call to call, so a continuation line goes on with the
  // next byte and keeps the grouping. The count returned can pass chars slightly, because a byte
  // and its space are not split.
  int used = 0;
  while (data_buffer[*cur] && used < chars) {
    fputc(data_buffer[*cur], list_file);
    fputc(data_buffer[*cur + 1], list_file);
    *cur += 2;
    used += 2;
    if (++*octet_in_word == listing_word_size) {
      fputc(' ', list_file);
      ++used;
      *octet_in_word = 0;
    }
  }
  return used;
}

static void print_lines(list_line_info *list, unsigned lineno, const char *text, unsigned address) {
  listing_page(list);
  int chars = (listing_word_size * 2 + 1) * nonnegative(listing_lhs_width);
  if (!text) text = "";

  // A line without bytes, or one of several lines read before the record's own: only its number
  // and text are printed.
  if (address == ~0u) {
    fprintf(list_file, "% 4d     ", lineno);
    for (int i = 0; i < chars; ++i) fputc(' ', list_file);
    emit_line(nullptr, "\t%s\n", text);
    return;
  }

  // After an error the addresses mean nothing, so question marks take their place.
  if (had_errors())
    fprintf(list_file, "% 4d ???? ", lineno);
  else
    fprintf(list_file, "% 4d %04x ", lineno, address);
  int cur = 0;
  int octet_in_word = 0;
  // Pads the byte columns, so that the source text starts in the same column on each line.
  for (int used = print_hex(&cur, chars, &octet_in_word); used < chars; ++used) fputc(' ', list_file);
  emit_line(list, "\t%s\n", text);
  if (list->message) emit_line(list, "****  %s\n", list->message);

  int cont_chars = (listing_word_size * 2 + 1) * nonnegative(listing_lhs_width_second) - 1;
  // Continuation lines stop when the digits run out or the permitted number is reached; bytes
  // beyond that are not shown.
  for (int lines = 0; lines < listing_lhs_cont_lines && data_buffer[cur]; ++lines) {
    fprintf(list_file, "% 4d      ", lineno);
    print_hex(&cur, cont_chars, &octet_in_word);
    emit_line(list, "\n");
  }
}

static void print_source(list_file_info *current_file, list_line_info *list, unsigned width) {
  // Lines are read straight into a cache slot, so the size must not exceed the slot.
  unsigned size = width > unsigned{cached_line_size} ? unsigned{cached_line_size} : width;
  if (current_file->linenum > list->hll_line && list->hll_line > 0) {
    // Optimised code comes back to a line already printed: print it alone.
    cached_line *cache = nullptr;
    for (cached_line &c : cached_lines)
      if (c.file == current_file && c.line == list->hll_line) {
        cache = &c;
        break;
      }
    if (!cache) {
      cache = &cached_lines[next_free_line];
      next_free_line = (next_free_line + 1) % cached_line_count;
      cache->file = current_file;
      cache->line = list->hll_line;
      cache->buffer[0] = '\0';
      // A miss costs a read from the start of the file, which is what the cache is there to avoid.
      rebuffer_line(current_file, cache->line, cache->buffer, size);
    }
    emit_line(list, "%4u:%-13s **** %s\n", cache->line, cache->file->filename, cache->buffer);
    return;
  }
  if (current_file->at_end) return;
  int shown = 0;
  while (current_file->linenum < list->hll_line && !current_file->at_end) {
    cached_line *cache = &cached_lines[next_free_line];
    cache->file = current_file;
    cache->line = current_file->linenum + 1;
    cache->buffer[0] = '\0';
    char *p = buffer_line(current_file, cache->buffer, size);
    if (shown++ == 0) next_free_line = (next_free_line + 1) % cached_line_count;
    emit_line(list, "%4u:%-13s **** %s\n", cache->line, cache->file->filename, p);
  }
}

// Lines that only carry debugging information (omitted with "d").
static bool debugging_pseudo(list_line_info *list, const char *line) {
  // Remembers whether the previous line was debugging information, so records have to be passed in
  // listing order.
  static bool in_debug;
  if (list->debugging) {
    in_debug = true;
    return true;
  }
  bool was_debug = in_debug;
  in_debug = false;
  while (ISSPACE(*line)) ++line;
  if (*line != '.') {
    // A blank line between two pieces of debugging information.
    if (was_debug && *line == '\0' && list->next && list->next->debugging) {
      in_debug = true;
      return true;
    }
    return false;
  }
  ++line;
  static const char *const words[] = {"def",  "val",  "scl", "line", "endef", "ln",
                                      "type", "size", "dim", "tag",  "stabs", "stabn"};
  // A match here leaves in_debug false, so a blank line after such a directive is still listed.
  for (const char *word : words)
    if (strncmp(line, word, strlen(word)) == 0) return true;
  return false;
}

static void listing_listing() {
  unsigned rhs = static_cast<unsigned>(nonnegative(listing_rhs_width));
  char *buffer = static_cast<char *>(xmalloc(rhs + 1));
  // The space for the first line and all continuation lines at 9 characters a word, with some to
  // spare. Negative settings count as 0.
  data_buffer_size = 9 * nonnegative(listing_lhs_width) +
                     9 * nonnegative(listing_lhs_width_second) * nonnegative(listing_lhs_cont_lines) + 20;
  data_buffer = static_cast<char *>(xmalloc(static_cast<size_t>(data_buffer_size)));
  // Makes the first printed line start a page with a heading.
  eject = 1;
  list_file_info *current_hll_file = nullptr;
  // A counter, not a flag: lines are printed while it is above 0, so two requests to stop need two
  // to start again.
  int show_listing = 1;

  // The first record itself is passed over. If the second is in the same file, the lines before it
  // are still printed with it, without bytes.
  for (list_line_info *list = head ? head->next : nullptr; list; list = list->next) {
    unsigned paper = static_cast<unsigned>(nonnegative(paper_width));
    // Never more than rhs, so reading cannot run past buffer.
    unsigned width = rhs > paper ? paper : rhs;
    unsigned list_line = list->line;
    switch (list->edict) {
      case EDICT_LIST: --list_line; break;
      case EDICT_NOLIST: --show_listing; break;
      case EDICT_NOLIST_NEXT:
        if (show_listing == 0) --list_line;
        break;
      case EDICT_EJECT:
      case EDICT_NONE: break;
      case EDICT_TITLE: title = list->edict_argument; break;
      case EDICT_SBTTL: subtitle = list->edict_argument; break;
      default: anvil_internal();
    }

    // Hidden lines are still read, which keeps linenum in step with the records.
    if (show_listing <= 0)
      while (list->file->linenum < list_line && !list->file->at_end) buffer_line(list->file, buffer, width);

    // The line that switches listing back on is itself listed.
    if (list->edict == EDICT_LIST || (list->edict == EDICT_NOLIST_NEXT && show_listing == 0)) {
      ++list_line;
      ++show_listing;
    }

    if (show_listing > 0) {
      if (list->hll_file) current_hll_file = list->hll_file;
      if (current_hll_file && list->hll_line && (listing & listing_high_level))
        print_source(current_hll_file, list, width);

      // The record has its own text, from a macro or from standard input, and does not advance the
      // file. If the file has not been read at all, the record's line number is used.
      if (list->contents) {
        if (!((listing & listing_no_debug) && debugging_pseudo(list, list->contents)))
          print_lines(list, list->file->linenum == 0 ? list->line : list->file->linenum, list->contents,
                      calc_hex(list));
        free(list->contents);
        list->contents = nullptr;
      } else {
        while (list->file->linenum < list_line && !list->file->at_end) {
          char *p = buffer_line(list->file, buffer, width);
          // Lines before the record's own one get no bytes; they produced none that this record
          // knows of.
          unsigned address = list->file->linenum < list_line ? ~0u : calc_hex(list);
          if (!((listing & listing_no_debug) && debugging_pseudo(list, p)))
            print_lines(list, list->file->linenum, p, address);
        }
      }
      // Set after the line is printed, so the directive stays on the old page.
      if (list->edict == EDICT_EJECT) eject = 1;
    }

    // Ends the one-line form. If listing was off, only this line was shown; if the counter was 1,
    // this is the last line shown.
    if (list->edict == EDICT_NOLIST_NEXT && show_listing == 1) --show_listing;
  }

  free(buffer);
  free(data_buffer);
  data_buffer = nullptr;
}

static void print_options(char **argv) {
  const char *field_name = _("\n options passed\t: ");
  int width = static_cast<int>(strlen(field_name));
  fputs(field_name, list_file);
  if (!argv) return;
  // argv must end with a null pointer. Words without a leading "-" are left out, and so are -v and
  // -o with the file name after it.
  for (char **p = argv; *p; ++p) {
    const char *opt = *p;
    if (opt[0] != '-') continue;
    if (strcmp(opt, "-o") == 0) {
      if (p[1]) ++p;
      continue;
    }
    if (strcmp(opt, "-v") == 0) continue;
    int length = static_cast<int>(strlen(opt));
    // Starts a new line when the option would reach the paper width.
    if (width + length >= paper_width) {
      fprintf(list_file, "\n\t%s ", opt);
      width = length;
    } else {
      fprintf(list_file, "%s ", opt);
      width += length;
    }
  }
}

static void listing_general_info(char **argv) {
  eject = 1;
  listing_page(nullptr);
  fprintf(list_file, _(" VEXA assembler version %s (%s)\n\t using KODO version %s."), assembler_version, TARGET_TRIPLET,
          library_banner);
  print_options(argv);
  fprintf(list_file, _("\n input file    \t: %s"), fn);
  fprintf(list_file, _("\n output file   \t: %s"), out_file_name);
  fprintf(list_file, _("\n target        \t: %s"), TARGET_TRIPLET);
  char stamp[30];
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  // When strftime returns 0 the array contents are undefined, so it is made an empty string. The
  // format needs 28 characters and a terminator, which fit in 30.
  if (strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S.000%z", &local) == 0) stamp[0] = '\0';
  fprintf(list_file, _("\n time stamp    \t: %s\n\n"), stamp);
}

static void list_symbol_table() {
  eject = 1;
  listing_page(nullptr);
  bool got_some = false;
  for (asm_symbol *ptr = symbol_rootP; ptr; ptr = symbol_next(ptr)) {
    kodo_section *sec = S_GET_SEGMENT(ptr);
    // Only symbols with a place in a normal section or an absolute value belong in this part;
    // undefined ones are gathered by the second loop.
    if (!(seg_normal(sec) || sec == absolute_section())) continue;
    if (symbol_section_p(ptr)) continue;
    const char *name = S_GET_NAME(ptr);
    if (!name) continue;
    char value[24];
    snprintf(value, sizeof value, "%016llx", static_cast<unsigned long long>(S_GET_VALUE(ptr)));
    if (!got_some) {
      fprintf(list_file, "DEFINED SYMBOLS\n");
      ++on_page;
      got_some = true;
    }
    asm_frag *frag = symbol_get_frag(ptr);
    // Where the symbol's frag carries a record, the file and line of the definition are printed
    // too.
    if (frag && frag->listing_line)
      fprintf(list_file, "%20s:%-5d  %s:%s %s\n", frag->listing_line->file->filename, frag->listing_line->line,
              sec->name, value, name);
    else
      fprintf(list_file, "%33s:%s %s\n", sec->name, value, name);
    // These lines go out through fprintf rather than emit_line, so the page count is kept by hand.
    ++on_page;
    listing_page(nullptr);
  }
  if (!got_some) {
    fprintf(list_file, "NO DEFINED SYMBOLS\n");
    ++on_page;
  }
  emit_line(nullptr, "\n");

  got_some = false;
  for (asm_symbol *ptr = symbol_rootP; ptr; ptr = symbol_next(ptr)) {
    const char *name = S_GET_NAME(ptr);
    if (!name || !*name || S_GET_SEGMENT(ptr) != undefined_section()) continue;
    if (!got_some) {
      got_some = true;
      emit_line(nullptr, "UNDEFINED SYMBOLS\n");
    }
    emit_line(nullptr, "%s\n", name);
  }
  if (!got_some) emit_line(nullptr, "NO UNDEFINED SYMBOLS\n");
}

void listing_print(const char *name, char **argv) {
  if (!listing) return;
  title = "";
  subtitle = "";
  // Standard output is the default, and also the fallback when the named file cannot be opened. In
  // that case name is cleared, so that close_side_output is not told of a file that was never
  // written.
  list_file = stdout;
  if (name) {
    FILE *file = open_side_output(name);
    if (file)
      list_file = file;
    else {
      anvil_warn(_("can't open %s: %s"), name, xstrerror(errno));
      name = nullptr;
    }
  }
  if (listing & listing_no_forms) paper_height = 0;
  if (listing & listing_general) listing_general_info(argv);
  if (listing & listing_on) listing_listing();
  if (listing & listing_symbols) list_symbol_table();
  // list_file is cleared before the close, so it never points at a closed stream.
  FILE *written = list_file;
  list_file = nullptr;
  close_side_output(written, name);
  if (last_open_file) {
    fclose(last_open_file);
    last_open_file = nullptr;
  }
}
