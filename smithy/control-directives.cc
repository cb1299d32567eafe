// Directives that neither store data nor define symbols: section switching,
// inclusion of source files, source positions, function markers, messages,
// explicit relocations and object attributes.
#include "kodo/elf-kodo.h"
#include "smithy/as.h"

// Handlers parse their operands straight from the shared cursor input_line_pointer and then act on
// assembler state: the current section, the logical file and line, the chain of explicit
// relocations, or the output file's attributes. The usual exit is demand_empty_rest_of_line after
// a good parse and ignore_rest_of_line after a reported error, so the reader resumes at the next
// statement. Names cut out with get_symbol_end are terminated in place inside the input buffer, so
// the saved delimiter has to be put back before parsing goes on. Text that must outlive the
// statement is copied to the notes obstack. The line readers near the end share the same cursor
// and pull in new buffers as it runs out.
const char **include_dirs;
int include_dir_count;
// Length of the longest directory in the list; it starts at 1, the length of the implicit ".".
int include_dir_maxlen = 1;

// Deepest nesting of .include files.
enum { max_include_nest = 100 };

static inline void skip_one_blank() {
  if (*input_line_pointer == ' ') ++input_line_pointer;
}

// Appends a directory to the search list and keeps the pointer, not a copy, so path must stay
// valid as long as the list is used. The first call also puts "." in slot 0, which makes the
// current directory the first place searched. After adding "inc" to an empty list the count is 2:
// ".", "inc".
void add_include_dir(char *path) {
  if (include_dir_count == 0) {
    include_dirs = static_cast<const char **>(xmalloc(2 * sizeof *include_dirs));
    include_dirs[0] = ".";
    include_dir_count = 2;
  } else {
    ++include_dir_count;
    include_dirs = static_cast<const char **>(
        xrealloc(include_dirs, static_cast<size_t>(include_dir_count) * sizeof *include_dirs));
  }
  include_dirs[include_dir_count - 1] = path;
  int len = static_cast<int>(strlen(path));
  if (len > include_dir_maxlen) include_dir_maxlen = len;
}

// Tries each directory in list order and takes the first candidate that opens. The rest of the
// statement is checked before input_scrub_insert_file redirects the input, because afterwards the
// cursor no longer belongs to this line.
void s_include(int) {
  int len;
  char *filename = demand_copy_string(&len);
  if (!filename) return;
  demand_empty_rest_of_line();

  char *path = nullptr;
  for (int i = 0; i < include_dir_count; ++i) {
    char *candidate = concat(include_dirs[i], "/", filename, nullptr);
    // The open is only a probe for existence and read access; the reader is handed a path, not
    // this stream.
    FILE *f = fopen(candidate, "r");
    if (f) {
      fclose(f);
      // Frags and messages keep the name for the rest of the run.
      path = static_cast<char *>(obstack_copy0(&notes, candidate, strlen(candidate)));
      free(candidate);
      break;
    }
    free(candidate);
  }
  // The name as written is the fallback when the list is empty or nothing matched. It also serves
  // absolute names: "/a/b.s" is probed as ".//a/b.s", which normally fails, and is then used
  // unchanged.
  if (!path) path = filename;

  if (input_file_nesting() >= max_include_nest) {
    // Bounded, so that a file that includes itself stops.
    anvil_bad(_(".include nested too deeply (more than %d files)"), max_include_nest);
    return;
  }
  register_dependency(path);
  input_scrub_insert_file(path);
}

void s_text(int) {
  int64_t temp = get_absolute_expression();
  subseg_set(text_section, static_cast<int>(temp));
  demand_empty_rest_of_line();
}

// The operand is the subsection number. When read-only data goes into text, 1000 is added so that
// data subsections stay apart from low-numbered code ones: ".data 2" becomes text subsection 1002.
void s_data(int) {
  int64_t temp = get_absolute_expression();
  kodo_section *section = data_section;
  if (flag_readonly_data_in_text) {
    section = text_section;
    temp += 1000;
  }
  subseg_set(section, static_cast<int>(temp));
  demand_empty_rest_of_line();
}

// Makes the absolute section current with its offset starting at the operand, so the statements
// that follow lay out addresses without placing bytes in a real section.
void s_struct(int) {
  abs_section_offset = get_absolute_expression();
  obj_elf_section_change_hook();
  subseg_set(absolute_section(), 0);
  demand_empty_rest_of_line();
}

// Marks the current section link-once. With no operand, or an unrecognized one after a warning,
// the duplicate rule stays "discard". An output format without link-once support gets a warning
// here, and the flags are still passed on; a refusal by kodo_set_section_flags is the error.
void s_linkonce(int) {
  unsigned rule = SEC_LINK_DUPLICATES_DISCARD;
  skip_one_blank();
  if (!is_end_of_line[static_cast<unsigned char>(*input_line_pointer)]) {
    char *s = input_line_pointer;
    char c = get_symbol_end();
    if (strcasecmp(s, "discard") == 0)
      rule = SEC_LINK_DUPLICATES_DISCARD;
    else if (strcasecmp(s, "one_only") == 0)
      rule = SEC_LINK_DUPLICATES_ONE_ONLY;
    else if (strcasecmp(s, "same_size") == 0)
      rule = SEC_LINK_DUPLICATES_SAME_SIZE;
    else if (strcasecmp(s, "same_contents") == 0)
      rule = SEC_LINK_DUPLICATES_SAME_CONTENTS;
    else
      anvil_warn(_("unrecognized .linkonce type `%s'"), s);
    *input_line_pointer = c;
  }
  if ((stdoutput->target->section_flag_mask & SEC_LINK_ONCE) == 0)
    anvil_warn(_(".linkonce is not supported for this object file format"));
  unsigned flags = now_seg->flags | SEC_LINK_ONCE | rule;
  if (!kodo_set_section_flags(stdoutput, now_seg, flags))
    anvil_bad(_("kodo_set_section_flags: %s"), kodo_errmsg(kodo_get_error()));
  demand_empty_rest_of_line();
}

// Returns 1 and stores the value only if the next character is a digit; otherwise returns 0 and
// leaves *flag untouched. That lets callers loop over a flag list and stop cleanly at the end of
// the line.
int get_linefile_number(int *flag) {
  skip_one_blank();
  if (*input_line_pointer < '0' || *input_line_pointer > '9') return 0;
  *flag = static_cast<int>(get_absolute_expression());
  return 1;
}

// Nonzero appline takes just a line number. Zero takes a number, a quoted file name and optional
// flags, and changes the position only if the name is present and nothing is left over after the
// flags.
void s_app_line(int appline) {
  char *file = nullptr;
  int l;
  if (appline) {
    l = static_cast<int>(get_absolute_expression());
  } else if (!get_linefile_number(&l)) {
    ignore_rest_of_line();
    return;
  }
  if (l < 0) {
    anvil_warn(_("line numbers must be positive; line number %d rejected"), l);
  } else {
    --l;  // the number is that of the next line
    int flags = 0;
    if (!appline) {
      skip_one_blank();
      int length;
      if (*input_line_pointer == '"') file = demand_copy_string(&length);
      if (file) {
        int this_flag;
        while (get_linefile_number(&this_flag)) {
          switch (this_flag) {
            case 1:
            case 2:
              // Flags 1 and 2 are kept as bits 1 << 1 = 2 and 1 << 2 = 4, and exclude each other.
              // For "1 2", flags is already 2 when 4 arrives, so the second draws a warning and is
              // dropped; repeating the same flag is accepted.
              if (flags && flags != (1 << this_flag))
                anvil_warn(_("incompatible flag %i in line directive"), this_flag);
              else
                flags |= 1 << this_flag;
              break;
            case 3:
            case 4: break;
            default: anvil_warn(_("unsupported flag %i in line directive"), this_flag); break;
          }
        }
        // Leftover text means this was not a well-formed marker. Clearing file skips the position
        // change and makes the end of the function discard the line instead of complaining.
        if (!is_end_of_line[static_cast<unsigned char>(*input_line_pointer)]) file = nullptr;
      }
    }
    if (appline || file) {
      new_logical_line_flags(file, l, flags);
      if (listing) listing_source_line(static_cast<unsigned>(l));
    }
  }
  if (appline || file)
    demand_empty_rest_of_line();
  else
    ignore_rest_of_line();
}

void s_app_file_string(char *file, int appfile) {
  register_dependency(file);
  elf_file_symbol(file, appfile);
}

// Sets the logical file name first, then emits the file symbol. The symbol is skipped only when
// appfile is nonzero and new_logical_line_flags reported no change, which avoids repeating it for
// a name already in force.
void s_app_file(int appfile) {
  int length;
  char *s = demand_copy_string(&length);
  if (!s) return;
  int changed = new_logical_line_flags(s, -1, 1);
  bool may_omit = appfile && !changed;
  demand_empty_rest_of_line();
  if (!may_omit) s_app_file_string(s, appfile);
}

// One handler serves both ends of a function: end_p nonzero closes it. The static name and label
// carry the open function between calls, and a non-null current_name means one is open, so nesting
// and a stray end are both rejected. The pair is tracked whatever the debug format, but debug
// output is produced only for stabs.
void s_func(int end_p) {
  static char *current_name;
  static char *current_label;
  if (end_p) {
    if (!current_name) {
      anvil_bad(_("missing .func"));
      ignore_rest_of_line();
      return;
    }
    if (debug_type == DEBUG_STABS) stabs_generate_asm_endfunc(current_name, current_label);
    current_name = current_label = nullptr;
  } else {
    if (current_name) {
      anvil_bad(_(".endfunc missing for previous .func"));
      ignore_rest_of_line();
      return;
    }
    char *name = input_line_pointer;
    char delim1 = get_symbol_end();
    // Copied while get_symbol_end's terminator is still in place, because the name is needed at
    // the matching end, after the input buffer has moved on.
    name = static_cast<char *>(obstack_copy0(&notes, name, strlen(name)));
    *input_line_pointer = delim1;
    skip_one_blank();
    char *label;
    if (*input_line_pointer != ',') {
      // Without an explicit label, the label is the name with the target's leading character in
      // front: "f" gives "_f" where that character is "_", and plain "f" where there is none.
      char leading = stdoutput->target->leading_char;
      if (leading) {
        char prefixed[2] = {leading, '\0'};
        char *joined = concat(prefixed, name, nullptr);
        label = static_cast<char *>(obstack_copy0(&notes, joined, strlen(joined)));
        free(joined);
      } else {
        label = name;
      }
    } else {
      ++input_line_pointer;
      skip_one_blank();
      label = input_line_pointer;
      char delim2 = get_symbol_end();
      label = static_cast<char *>(obstack_copy0(&notes, label, strlen(label)));
      *input_line_pointer = delim2;
    }
    if (debug_type == DEBUG_STABS) stabs_generate_asm_func(name, label);
    current_name = name;
    current_label = label;
  }
  demand_empty_rest_of_line();
}

void s_err(int) {
  anvil_bad(_(".err encountered"));
  demand_empty_rest_of_line();
}

// The message is optional: an empty statement uses the default text, while an operand that is not
// a quoted string is itself an error, even for the warning form.
void s_errwarn(int err) {
  const char *msg = err ? _(".error directive invoked in source file") : _(".warning directive invoked in source file");
  if (!is_it_end_of_statement()) {
    if (*input_line_pointer != '"') {
      anvil_bad(_("%s argument must be a string"), err ? ".error" : ".warning");
      ignore_rest_of_line();
      return;
    }
    int len;
    msg = demand_copy_C_string(&len);
    if (!msg) return;
  }
  // The user's text goes through "%s" so that a percent sign in it is not read as a format.
  if (err)
    anvil_bad("%s", msg);
  else
    anvil_warn("%s", msg);
  demand_empty_rest_of_line();
}

void s_print(int) {
  int len;
  char *s = demand_copy_C_string(&len);
  if (s) printf("%s\n", s);
  demand_empty_rest_of_line();
}

// Values of 500 and above only warn; lower ones are errors. So ".fail 500" warns and ".fail 499"
// is an error.
void s_fail(int) {
  int64_t temp = get_absolute_expression();
  if (temp >= 500)
    anvil_warn(_(".fail %ld encountered"), static_cast<long>(temp));
  else
    anvil_bad(_(".fail %ld encountered"), static_cast<long>(temp));
  demand_empty_rest_of_line();
}

void s_abort(int) { anvil_fatal(_(".abort detected.  Abandoning ship.")); }

// Appends one line, without its terminator, to the buffer and returns the terminating character,
// leaving the cursor just past it. Returns 0 when the input is exhausted.
int get_line_sb(string_buffer *line, int in_macro) {
  // The newline consumed by the previous read is counted here, at the start of the next one, so
  // messages about a line still carry its own number.
  if (input_line_pointer[-1] == '\n') bump_line_counters();
  if (input_line_pointer >= buffer_limit) {
    buffer_limit = input_scrub_next_buffer(&input_line_pointer);
    if (!buffer_limit) return 0;
  }
  char *eol = _find_end_of_line(input_line_pointer, flag_mri, 0, in_macro);
  sb_add_buffer(line, input_line_pointer, static_cast<int>(eol - input_line_pointer));
  input_line_pointer = eol;
  return static_cast<unsigned char>(*input_line_pointer++);
}

int get_macro_line_sb(string_buffer *line) { return get_line_sb(line, 1); }
int get_non_macro_line_sb(string_buffer *line) { return get_line_sb(line, 0); }

// Parses "offset, type[, expression]" into an entry pushed at the head of reloc_list. The entry is
// zero-allocated up front and linked only once every operand has parsed, so the error path can
// simply free it.
void s_reloc(int) {
  auto *reloc = static_cast<reloc_list_entry *>(xcalloc(1, sizeof(reloc_list_entry)));
  asm_expression exp;
  expression(&exp);
  switch (exp.op) {
    case EX_illegal:
    case EX_absent:
    case EX_big:
    case EX_register: anvil_bad(_("missing or bad offset expression")); goto err_out;
    // A constant offset counts from the start of the current section, so it is rewritten as
    // section symbol plus constant. Offset 0 then uses the section symbol directly; offset 8 falls
    // through and gets an expression symbol for section + 8.
    case EX_constant:
      exp.add_symbol = section_symbol(now_seg);
      exp.op = EX_symbol;
      [[fallthrough]];
    case EX_symbol:
      if (exp.add_number == 0) {
        reloc->u.a.offset_sym = exp.add_symbol;
        break;
      }
      [[fallthrough]];
    default: reloc->u.a.offset_sym = make_expr_symbol(&exp); break;
  }

  skip_one_blank();
  if (*input_line_pointer != ',') {
    anvil_bad(_("missing reloc type"));
    goto err_out;
  }
  ++input_line_pointer;
  skip_one_blank();
  {
    char *r_name = input_line_pointer;
    char c = get_symbol_end();
    reloc->u.a.howto = kodo_reloc_name_lookup(stdoutput, r_name);
    *input_line_pointer = c;
  }
  if (!reloc->u.a.howto) {
    anvil_bad(_("unrecognized reloc type"));
    goto err_out;
  }

  // The offset's leftovers in exp are reset so that an omitted third operand reads as absent,
  // giving no symbol and addend 0.
  exp.op = EX_absent;
  exp.add_number = 0;
  skip_one_blank();
  if (*input_line_pointer == ',') {
    ++input_line_pointer;
    expression(&exp);
  }
  switch (exp.op) {
    case EX_illegal:
    case EX_big:
    case EX_register: anvil_bad(_("bad reloc expression")); goto err_out;
    case EX_constant:
    case EX_absent:
      reloc->u.a.sym = nullptr;
      reloc->u.a.addend = exp.op == EX_constant ? exp.add_number : 0;
      break;
    case EX_symbol:
      reloc->u.a.sym = exp.add_symbol;
      reloc->u.a.addend = exp.add_number;
      break;
    // Anything more complex than symbol plus constant is wrapped whole in an expression symbol,
    // which already includes any constant part, hence the zero addend.
    default:
      reloc->u.a.sym = make_expr_symbol(&exp);
      reloc->u.a.addend = 0;
      break;
  }
  // The source position is stored with the entry so that later messages can point at this
  // directive.
  anvil_where(&reloc->file, &reloc->line);
  reloc->next = reloc_list;
  reloc_list = reloc;
  demand_empty_rest_of_line();
  return;

err_out:
  ignore_rest_of_line();
  free(reloc);
}

// Skips blanks, one comma and blanks; -1 when there is no comma.
static int skip_past_comma() {
  while (*input_line_pointer == ' ' || *input_line_pointer == '\t') ++input_line_pointer;
  if (*input_line_pointer != ',') return -1;
  ++input_line_pointer;
  while (*input_line_pointer == ' ' || *input_line_pointer == '\t') ++input_line_pointer;
  return 0;
}

// Parses "tag, value" and stores the attribute for the given vendor. Returns the tag once stored
// and 0 on a parse error. Tags must be numeric: a symbolic name is scanned only so that the
// message can quote it.
int s_vendor_attribute(int vendor) {
  asm_expression exp;
  int tag;
  unsigned i = 0;
  char *s = nullptr;
  int type;

  skip_one_blank();
  if (*input_line_pointer >= '0' && *input_line_pointer <= '9') {
    expression(&exp);
    if (exp.op != EX_constant) goto bad;
    tag = static_cast<int>(exp.add_number);
  } else {
    char *start = input_line_pointer;
    size_t n = 0;
    while ((*input_line_pointer >= 'a' && *input_line_pointer <= 'z') ||
           (*input_line_pointer >= 'A' && *input_line_pointer <= 'Z') ||
           (*input_line_pointer >= '0' && *input_line_pointer <= '9') || *input_line_pointer == '_') {
      ++input_line_pointer;
      ++n;
    }
    if (n == 0) goto bad;
    // No attribute has a name.
    char *name = static_cast<char *>(xmalloc(n + 1));
    memcpy(name, start, n);
    name[n] = '\0';
    anvil_bad(_("Attribute name not recognised: %s"), name);
    free(name);
    ignore_rest_of_line();
    return 0;
  }

  // The tag decides the operand shape: bit 1 asks for an integer, bit 2 for a string. Type 3
  // therefore takes both, as in "tag, 1, "x"", with a second comma between them.
  type = _kodo_elf_obj_attrs_arg_type(stdoutput, vendor, tag);
  if (skip_past_comma() == -1) goto bad;
  if (type & 1) {
    expression(&exp);
    if (exp.op != EX_constant) {
      anvil_bad(_("expected numeric constant"));
      ignore_rest_of_line();
      return 0;
    }
    i = static_cast<unsigned>(exp.add_number);
  }
  if ((type & 3) == 3 && skip_past_comma() == -1) {
    anvil_bad(_("expected comma"));
    ignore_rest_of_line();
    return 0;
  }
  if (type & 2) {
    skip_one_blank();
    if (*input_line_pointer != '"') {
      anvil_bad(_("bad string constant"));
      ignore_rest_of_line();
      return 0;
    }
    int len;
    s = demand_copy_C_string(&len);
    if (!s) return 0;
  }
  switch (type & 3) {
    case 3: kodo_elf_add_obj_attr_int_string(stdoutput, vendor, tag, i, s); break;
    case 2: kodo_elf_add_obj_attr_string(stdoutput, vendor, tag, s); break;
    case 1: kodo_elf_add_obj_attr_int(stdoutput, vendor, tag, i); break;
    default: anvil_internal();
  }
  demand_empty_rest_of_line();
  return tag;

bad:
  anvil_bad(_("expected <tag> , <value>"));
  ignore_rest_of_line();
  return 0;
}

void s_gnu_attribute(int) { s_vendor_attribute(1); }

void s_mri_sect(char *) {
  anvil_bad(_("MRI mode not supported for this target"));
  ignore_rest_of_line();
}
