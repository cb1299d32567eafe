// Stabs debugging entries.  Each entry is a 12-byte record in a stab
// section with its string in the matching string section; the generator for
// assembler source builds the text of a .stabs or .stabn statement and
// reads it through the same handler.
#include "smithy/as.h"

#include <string>

#include "quill/getpwd.h"

// Parses stab operands at the read position, adds the string to the string section, writes the
// record to the stab section and then goes back to the section it came from. The generators for
// assembler source write the operands as text, let the reader run over it through read_stab_text,
// and define the label the entry refers to. Between the start and end of a function, two shared
// variables make line entries relative to the function's start label.
int outputting_stabs_line_debug;

// True from stabs_generate_asm_func to stabs_generate_asm_endfunc; current_function_label is
// meaningful only while it is set.
static bool in_dot_func_p;
static std::string current_function_label;

static inline void skip_one_space() {
  if (*input_line_pointer == ' ') ++input_line_pointer;
}

// Returns the offset at which the string starts in the named section, leaving the current section
// as it was. The running size gives the offset: after the leading NUL, "abc" gets 1 and the next
// string gets 5. Equal strings are not shared but stored again.
unsigned get_stab_string_offset(const char *string, const char *stabstr_secname) {
  size_t length = strlen(string);
  kodo_section *saved_seg = now_seg;
  int saved_subseg = now_subseg;

  kodo_section *seg = subseg_new(stabstr_secname, 0);
  segment_info *info = seg_info(seg);
  unsigned retval = static_cast<unsigned>(info->stabu.stab_string_size);
  if (retval == 0) {
    // The first string of the section is the empty one.
    *frag_more(1) = '\0';
    retval = 1;
    info->stabu.stab_string_size = 1;
    kodo_set_section_flags(stdoutput, seg, SEC_READONLY | SEC_DEBUGGING);
  }
  if (length > 0) {
    memcpy(frag_more(length + 1), string, length + 1);
    info->stabu.stab_string_size += length + 1;
  } else {
    // An empty string adds nothing and refers to the NUL at offset 0.
    retval = 0;
  }
  subseg_set(saved_seg, saved_subseg);
  return retval;
}

// Copies a section name so that it outlives the statement (sections keep
// the pointer they were made with).
static const char *lasting_name(const char *name) {
  return static_cast<const char *>(obstack_copy0(&notes, name, strlen(name)));
}

// An absolute expression followed by a comma, which is taken; without the
// comma the position is left on the character that came instead.
static bool absolute_operand_and_comma(int64_t *value) {
  if (get_absolute_expression_and_terminator(value) == ',') return true;
  --input_line_pointer;
  return false;
}

// The letter in what selects the form: 's' starts with a string, 'n' has none, and otherwise the
// value operand is left out and the current location is used. The remaining operands are type,
// other, description and value, in that order.
static void s_stab_generic(int what, const char *stab_secname, const char *stabstr_secname) {
  const char *string = "";
  char *string_copy = nullptr;
  void *string_end = nullptr;
  if (what == 's') {
    int length;
    string_copy = demand_copy_C_string(&length);
    if (!string_copy) return;
    string = string_copy;
    // Remembers where the obstack ended after the copy, to see later whether anything was
    // allocated on top of it.
    string_end = obstack_next_free(&notes);
    skip_one_space();
    if (*input_line_pointer != ',') {
      anvil_warn(_(".stab%c: missing comma"), what);
      ignore_rest_of_line();
      return;
    }
    ++input_line_pointer;
  }

  int64_t type, other;
  if (!absolute_operand_and_comma(&type) || !absolute_operand_and_comma(&other)) {
    anvil_warn(_(".stab%c: missing comma"), what);
    ignore_rest_of_line();
    return;
  }
  int64_t desc = get_absolute_expression();
  // The field has two bytes, so both the signed and the unsigned 16-bit range are accepted: -32768
  // to 65535. Outside it there is a warning, but the entry is still written.
  if (desc > 0xffff || desc < -0x8000)
    anvil_warn(_(".stab%c: description field '%x' too big, try a different debug format"), what,
               static_cast<unsigned>(desc));

  if (what == 's' || what == 'n') {
    if (*input_line_pointer != ',') {
      anvil_warn(_(".stab%c: missing comma"), what);
      ignore_rest_of_line();
      return;
    }
    ++input_line_pointer;
    skip_one_space();
  } else {
    // A fourth operand makes .stabd a .stabn.
    char *save = input_line_pointer;
    skip_one_space();
    if (*input_line_pointer == ',') {
      ++input_line_pointer;
      what = 'n';
    } else {
      input_line_pointer = save;
    }
  }

  if (listing) {
    if (type == N_SLINE)
      listing_source_line(static_cast<unsigned>(desc));
    else if (type == N_SO || type == N_SOL)
      listing_source_file(string);
  }

  // Taken before any section switch, since a .stabd value must refer to the place of the directive
  // and not to the stab section.
  kodo_section *saved_seg = now_seg;
  int saved_subseg = now_subseg;
  asm_frag *saved_frag = frag_now;
  kodo_vma dot = static_cast<kodo_vma>(frag_now_fix());

  static kodo_section *cached_sec;
  static std::string cached_secname;
  kodo_section *seg;
  // Consecutive entries mostly go to the same section, so the last one is kept to spare the lookup
  // by name.
  if (cached_sec && cached_secname == stab_secname) {
    seg = cached_sec;
    subseg_set(seg, 0);
  } else {
    seg = subseg_new(stab_secname, 0);
    cached_secname = stab_secname;
    cached_sec = seg;
  }
  // Flags and section setup are done just once, ahead of the section's first entry.
  if (!seg_info(seg)->hadone) {
    kodo_set_section_flags(stdoutput, seg, SEC_READONLY | SEC_RELOC | SEC_DEBUGGING);
    obj_elf_init_stab_section(seg);
    seg_info(seg)->hadone = 1;
  }

  // Must come before the record is begun: it switches to the string section and back, so that
  // frag_more then continues in the stab section.
  unsigned stroff = get_stab_string_offset(string, stabstr_secname);
  // Freeing an obstack object also drops everything allocated after it. If a section was first set
  // up meanwhile, its segment_info lies on notes above the string, and the copy has to stay.
  if (string_copy && obstack_next_free(&notes) == string_end) obstack_free(&notes, string_copy);

  // String offset in 4 bytes, type and other in 1 each, description in 2; the value emitted below
  // supplies the last 4.
  char *p = frag_more(8);
  md_number_to_chars(p, stroff, 4);
  md_number_to_chars(p + 4, static_cast<kodo_vma>(type), 1);
  md_number_to_chars(p + 5, static_cast<kodo_vma>(other), 1);
  md_number_to_chars(p + 6, static_cast<kodo_vma>(desc), 2);

  asm_expression exp;
  if (what == 's' || what == 'n') {
    do_parse_cons_expression(&exp);
  } else {
    // The value is the location the directive stands at.
    memset(&exp, 0, sizeof exp);
    exp.op = EX_symbol;
    exp.add_symbol = symbol_temp_new(saved_seg, dot, saved_frag);
  }
  emit_expr(&exp, 4);

  subseg_set(saved_seg, saved_subseg);
  demand_empty_rest_of_line();
}

void s_stab(int what) { s_stab_generic(what, ".stab", ".stabstr"); }

// Takes the section name as an extra first operand and derives the string section from it, so
// ".foo" goes with ".foostr".
void s_xstab(int what) {
  static const char *saved_secname;
  static const char *saved_strsecname;
  int length;
  char *stab_secname = demand_copy_C_string(&length);
  if (!stab_secname) return;
  skip_one_space();
  if (*input_line_pointer != ',') {
    anvil_bad(_("comma missing in .xstabs"));
    ignore_rest_of_line();
    return;
  }
  ++input_line_pointer;
  // A run of entries for one section reuses the lasting copies. They are made before the entry's
  // own string, so freeing that string does not touch them.
  if (!saved_secname || strcmp(saved_secname, stab_secname) != 0) {
    saved_secname = lasting_name(stab_secname);
    saved_strsecname = lasting_name((std::string(stab_secname) + "str").c_str());
  }
  s_stab_generic(what, saved_secname, saved_strsecname);
}

// ---- Generated entries for assembler source ------------------------------------------

// Reads `text' as the operands of a .stabs or .stabn statement.
static void read_stab_text(std::string text, int what) {
  char *hold = input_line_pointer;
  char *hold_limit = buffer_limit;
  // The reader takes a plain char pointer, so the text needs a modifiable buffer of its own that
  // lives until s_stab returns. The limit is set on the added NUL.
  std::string writable = std::move(text);
  writable.push_back('\0');
  input_line_pointer = writable.data();
  buffer_limit = writable.data() + writable.size() - 1;
  s_stab(what);
  input_line_pointer = hold;
  buffer_limit = hold_limit;
}

// The name as a quoted string that the C-string reader gives back unchanged.
static std::string quoted(const char *name) {
  std::string text = "\"";
  for (const char *p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\\' || c == '"') {
      text.push_back('\\');
      text.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7f) {
      // Three digits are written even for small values, so a digit following in the name is not
      // taken into the escape: byte 1 before a '2' becomes \0012.
      char octal[8];
      snprintf(octal, sizeof octal, "\\%03o", c);
      text += octal;
    } else {
      text.push_back(static_cast<char>(c));
    }
  }
  text.push_back('"');
  return text;
}

// Writes an entry only when the name differs from the last one, whichever type that had. any_file
// is needed because an empty first name would otherwise equal the initial last_file.
static void generate_asm_file(int type, const char *file) {
  static std::string last_file;
  static bool any_file;
  static int label_count;
  if (any_file && last_file == file) return;

  char sym[40];
  snprintf(sym, sizeof sym, "%sF%d", FAKE_LABEL_NAME, label_count++);
  char tail[64];
  snprintf(tail, sizeof tail, ",%d,0,0,%s\n", type, sym);
  read_stab_text(quoted(file) + tail, 's');
  // Defined after the entry that uses it. The reader has returned to the original section by now,
  // so the label marks the current position there.
  colon(sym);
  last_file = file;
  any_file = true;
}

void stabs_generate_asm_file() {
  const char *file;
  unsigned line;
  anvil_where(&file, &line);
  if (!file) file = "";
  if (use_vexa_debug_info_extensions) {
    // The directory entry precedes the file entry and ends in a slash. Prefix remapping is applied
    // to the directory only.
    std::string dir = remap_debug_filename(getpwd());
    dir += "/";
    generate_asm_file(N_SO, dir.c_str());
  }
  generate_asm_file(N_SO, file);
}

void stabs_generate_asm_lineno() {
  static bool any_line;
  static unsigned prev_lineno;
  static std::string prev_file;
  static int label_count;

  const char *file;
  unsigned lineno;
  anvil_where(&file, &lineno);
  if (!file) file = "";
  // Several statements on one line yield a single entry; any_line makes sure the very first is not
  // skipped.
  if (any_line && lineno == prev_lineno && prev_file == file) return;
  any_line = true;
  prev_lineno = lineno;
  prev_file = file;

  outputting_stabs_line_debug = 1;
  generate_asm_file(N_SOL, file);
  char sym[40];
  snprintf(sym, sizeof sym, "%sL%d", FAKE_LABEL_NAME, label_count++);
  std::string text = std::to_string(N_SLINE) + ",0," + std::to_string(lineno) + "," + sym;
  if (in_dot_func_p) text += "-" + current_function_label;
  read_stab_text(text + "\n", 'n');
  colon(sym);
  outputting_stabs_line_debug = 0;
}

void stabs_generate_asm_func(const char *funcname, const char *startlabname) {
  static bool void_emitted_p;
  if (!void_emitted_p) {
    // Defines type 1 as void, once per run and before its first use, because the function entries
    // below name their return type as F1. Type 128 is N_LSYM.
    read_stab_text("\"void:t1=1\",128,0,0,0", 's');
    void_emitted_p = true;
  }
  const char *file;
  unsigned lineno;
  anvil_where(&file, &lineno);
  read_stab_text(quoted((std::string(funcname) + ":F1").c_str()) + "," + std::to_string(N_FUN) + ",0," +
                     std::to_string(lineno + 1) + "," + startlabname,
                 's');
  current_function_label = startlabname;
  in_dot_func_p = true;
}

void stabs_generate_asm_endfunc(const char *, const char *startlabname) {
  static int label_count;
  char sym[40];
  snprintf(sym, sizeof sym, "%sendfunc%d", FAKE_LABEL_NAME, label_count++);
  // The end label has to stand at the present position before the closing entry, whose empty name
  // and label difference give the function's size.
  colon(sym);
  read_stab_text("\"\"," + std::to_string(N_FUN) + ",0,0," + sym + "-" + startlabname, 's');
  in_dot_func_p = false;
  current_function_label.clear();
}
