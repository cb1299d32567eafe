/* The message formatter and its wrappers.  */
#include "lnk/lnkmisc.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "lnk/lnk.h"
#include "lnk/lnkfile.h"
#include "lnk/lnklang.h"
#include "lnk/lnklex.h"
#include "quill/filenames.h"
#include "quill/quill.h"

/* The group (ELF) or COMDAT (COFF) name of a section, or null.  */
const char *_kodo_section_group_name(kodo_section *);

namespace {

/* The last "In function" header printed by %C.  */
kodo_file *last_kodo;
// Both strings are private copies made with xstrdup, so they outlive the buffers they came from
// and must be freed when replaced.
char *last_file;
char *last_function;

// Makes the next %C print its "In function" header again. The pointers are cleared after freeing
// because print_location tests them for null.
void forget_last_function() {
  last_kodo = nullptr;
  free(last_file);
  last_file = nullptr;
  free(last_function);
  last_function = nullptr;
}

// An archive member is shown as "libx.a(foo.o)". A null file stands for something the linker made
// itself.
void print_file_name(FILE *fp, kodo_file *abfd) {
  if (abfd == nullptr)
    fprintf(fp, "%s generated", program_name);
  else if (abfd->containing_archive != nullptr)
    fprintf(fp, "%s(%s)", abfd->containing_archive->filename, abfd->filename);
  else
    fprintf(fp, "%s", abfd->filename);
}

// Serves %C, %D and %G. It prefers source file and line, and falls back to section plus offset
// when no line is found. %G names the function in place of the line, and only %C prints the
// function header.
void print_location(FILE *fp, char which, kodo_file *abfd, kodo_section *section, kodo_vma off) {
  bool discard_last = true;
  if (abfd == nullptr)
    lfinfo(fp, "%B:(%A+0x%v)", abfd, section, off);
  else {
    // The symbols must be read first because find_nearest_line is given output_symbols. On failure
    // %F ends the run, so the code below does not see a file without them.
    if (!kodo_generic_link_read_symbols(abfd)) einfo(_("%B%F: could not read symbols: %E\n"), abfd);
    const char *filename = nullptr, *functionname = nullptr;
    unsigned int linenumber = 0;
    if (abfd->target->find_nearest_line(abfd, section, abfd->output_symbols, off, &filename, &functionname,
                                        &linenumber)) {
      if (functionname != nullptr && which == 'C') {
        // The header is left out when file, source name and function match the last %C. If the
        // source name was null last time, last_file is null and the header is printed again.
        if (last_kodo == nullptr || last_file == nullptr || last_function == nullptr || last_kodo != abfd ||
            (filename != nullptr && filename_cmp(last_file, filename) != 0) ||
            strcmp(last_function, functionname) != 0) {
          lfinfo(fp, _("%B: In function `%T':\n"), abfd, functionname);
          last_kodo = abfd;
          free(last_file);
          last_file = filename != nullptr ? xstrdup(filename) : nullptr;
          free(last_function);
          last_function = xstrdup(functionname);
        }
        discard_last = false;
      } else
        lfinfo(fp, "%B:", abfd);
      if (filename != nullptr) fprintf(fp, "%s:", filename);
      if (functionname != nullptr && which == 'G')
        lfinfo(fp, "%T", functionname);
      else if (filename != nullptr && linenumber != 0)
        fprintf(fp, "%u", linenumber);
      else
        lfinfo(fp, "(%A+0x%v)", section, off);
    } else
      lfinfo(fp, "%B:(%A+0x%v)", abfd, section, off);
  }
  // Whatever did not go through the %C header path breaks the run of messages, so the next %C
  // starts with a full header.
  if (discard_last) forget_last_function();
}

}  // namespace

// Copies plain text through and expands each directive, taking arguments strictly in order. Some
// directives take none: %X, %F, %P, %E, %S and %%. Several expand through lfinfo, which comes back
// here with its own argument list.
void vfinfo(FILE *fp, const char *fmt, va_list arg, bool is_warning) {
  bool fatal = false;
  while (*fmt != '\0') {
    const char *start = fmt;
    while (*fmt != '%' && *fmt != '\0') ++fmt;
    if (fmt != start) fwrite(start, 1, static_cast<size_t>(fmt - start), fp);
    if (*fmt == '\0') break;
    ++fmt;
    char c = *fmt;
    // A lone "%" at the end is printed as it is. Leaving the loop here keeps fmt from stepping
    // past the terminator.
    if (c == '\0') {
      fputc('%', fp);
      break;
    }
    ++fmt;
    switch (c) {
      case '%': fputc('%', fp); break;
      case 'X': config.make_executable = false; break;
      // Sixteen digits with leading zeros and no "0x", which callers write themselves; %v is the
      // same without padding.
      case 'V': fprintf(fp, "%016" PRIx64, static_cast<uint64_t>(va_arg(arg, kodo_vma))); break;
      case 'v': fprintf(fp, "%" PRIx64, static_cast<uint64_t>(va_arg(arg, kodo_vma))); break;
      case 'W': {
        char buf[32];
        snprintf(buf, sizeof buf, "%" PRIx64, static_cast<uint64_t>(va_arg(arg, kodo_vma)));
        // Pads to eight digits, with the spaces before the "0x": 0x1a4 gets five spaces and fills
        // ten columns. Longer values simply widen the field.
        for (size_t len = strlen(buf); len < 8; ++len) fputc(' ', fp);
        fprintf(fp, "0x%s", buf);
      } break;
      case 'T': {
        const char *name = va_arg(arg, const char *);
        if (name == nullptr || *name == '\0')
          fputs(_("no symbol"), fp);
        else if (demangling) {
          char *demangled = kodo_demangle(link_info.output_file, name, 3);
          // A name that cannot be demangled is printed unchanged, and free accepts the null
          // result.
          fputs(demangled != nullptr ? demangled : name, fp);
          free(demangled);
        } else
          fputs(name, fp);
      } break;
      case 'A': {
        kodo_section *sec = va_arg(arg, kodo_section *);
        // A null section prints nothing, but its argument has been consumed, so later directives
        // still match theirs.
        if (sec == nullptr) break;
        fputs(sec->name, fp);
        if (sec->owner != nullptr) {
          const char *group = _kodo_section_group_name(sec);
          if (group != nullptr) fprintf(fp, "[%s]", group);
        }
      } break;
      case 'B': print_file_name(fp, va_arg(arg, kodo_file *)); break;
      // Only noted here, so the rest of the message is still printed before the exit, wherever %F
      // stands in the format.
      case 'F': fatal = true; break;
      case 'P': fputs(program_name, fp); break;
      case 'E': fputs(kodo_errmsg(kodo_get_error()), fp); break;
      case 'I': {
        lang_input_stmt *i = va_arg(arg, lang_input_stmt *);
        if (i->file != nullptr && i->file->containing_archive != nullptr)
          fprintf(fp, "(%s)%s", i->file->containing_archive->filename, i->filename);
        else {
          fputs(i->filename, fp);
          if (i->symbol_name != nullptr && filename_cmp(i->symbol_name, i->filename) != 0)
            fprintf(fp, " (%s)", i->symbol_name);
        }
      } break;
      case 'S':
        if (parsing_defsym)
          fprintf(fp, "--defsym %s", lex_string);
        else if (lnklex_input_is_file() && lnkfile_input_filename != nullptr)
          fprintf(fp, "%s:%u", lnkfile_input_filename, lineno);
        else
          fprintf(fp, _("built in linker script:%u"), lineno);
        break;
      case 'R': {
        kodo_reloc *r = va_arg(arg, kodo_reloc *);
        lfinfo(fp, "%s+0x%v (type %s)", (*r->sym_ptr_ptr)->name, static_cast<kodo_vma>(r->addend), r->howto->name);
      } break;
      case 'C':
      case 'D':
      case 'G': {
        // Three separate statements fix the order of the reads; as arguments of one call they
        // could be evaluated in any order.
        kodo_file *abfd = va_arg(arg, kodo_file *);
        kodo_section *section = va_arg(arg, kodo_section *);
        kodo_vma off = va_arg(arg, kodo_vma);
        print_location(fp, c, abfd, section, off);
      } break;
      case 's': fputs(va_arg(arg, const char *), fp); break;
      case 'd': fprintf(fp, "%d", va_arg(arg, int)); break;
      case 'u': fprintf(fp, "%u", va_arg(arg, unsigned int)); break;
      case 'l':
        // The second letter is consumed only for %ld and %lu. Otherwise "%l" is printed and no
        // argument is taken.
        if (*fmt == 'd') {
          fprintf(fp, "%ld", va_arg(arg, long));
          ++fmt;
        } else if (*fmt == 'u') {
          fprintf(fp, "%lu", va_arg(arg, unsigned long));
          ++fmt;
        } else
          fputs("%l", fp);
        break;
      default:
        // Unknown directives are echoed without taking an argument. Widths are not supported:
        // "%5d" prints as "%5d" and leaves its argument for the next directive.
        fputc('%', fp);
        fputc(c, fp);
        break;
    }
  }
  // Nested lfinfo calls pass false, so the decision is made once, by the outer call.
  if (is_warning && config.fatal_warnings) config.make_executable = false;
  if (fatal) xexit(1);
}

void einfo(const char *fmt, ...) {
  // Flushing standard output first keeps earlier output ahead of this message when both streams go
  // to the same place.
  fflush(stdout);
  va_list arg;
  va_start(arg, fmt);
  vfinfo(stderr, fmt, arg, true);
  va_end(arg);
  fflush(stderr);
}

void info_msg(const char *fmt, ...) {
  va_list arg;
  va_start(arg, fmt);
  vfinfo(stdout, fmt, arg, false);
  va_end(arg);
}

void minfo(const char *fmt, ...) {
  // Returns before the format is read, so %X or %F in a map message has no effect when there is no
  // map file.
  if (config.map_file == nullptr) return;
  va_list arg;
  va_start(arg, fmt);
  vfinfo(config.map_file, fmt, arg, false);
  va_end(arg);
}

void lfinfo(FILE *file, const char *fmt, ...) {
  va_list arg;
  va_start(arg, fmt);
  vfinfo(file, fmt, arg, false);
  va_end(arg);
}

void print_nl() {
  if (config.map_file != nullptr) fputc('\n', config.map_file);
}

void print_space() {
  if (config.map_file != nullptr) fputc(' ', config.map_file);
}

void lnk_abort(const char *file, int line, const char *fn) {
  if (fn != nullptr)
    einfo(_("%P: internal error: aborting at %s line %d in %s\n"), file, line, fn);
  else
    einfo(_("%P: internal error: aborting at %s line %d\n"), file, line);
  // %F stands only in this second message; in the first it would end the run before the request is
  // printed. The xexit below keeps the noreturn promise in the code itself.
  einfo(_("%P%F: please report this bug\n"));
  xexit(1);
}

void info_assert(const char *file, int line) {
  einfo(_("%F%P: internal error %s %d\n"), file, line);
  xexit(1);
}
