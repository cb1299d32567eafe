/* The script scanner: start states, the stack of nested inputs and the line
   counter that %S reports.  */
#ifndef LNK_LNKLEX_H
#define LNK_LNKLEX_H

#include <cstdio>

enum lnk_lex_state {
  STATE_INITIAL = 1,
  STATE_SCRIPT = 3,
  STATE_EXPRESSION = 5,
  STATE_BOTH = 7,
  STATE_DEFSYMEXP = 9,
  STATE_MRI = 11,
  STATE_VERS_START = 13,
  STATE_VERS_SCRIPT = 15,
  STATE_VERS_NODE = 17
};

extern unsigned int lineno;

/* The next token code, 0 at the end of all input (END at the end of a
   nested one).  */
int yylex();

void lnklex_script();
void lnklex_expression();
void lnklex_both();
void lnklex_defsym();
void lnklex_mri_script();
void lnklex_version_script();
void lnklex_version_file();
void lnklex_popstate();
/* The scanner's current start state (tests and the library-script probe).  */
int lnklex_current_state();
/* Whether the input read last came from a file (a script position
   then names the file, else the built-in script).  */
bool lnklex_input_is_file();

void lex_push_file(FILE *stream, const char *name);
void lex_redirect(const char *text);
/* Abandons the current input, as if it had been read to its end.  */
void lex_drop_input();
void lex_warn_invalid(const char *suffix, const char *text);

#endif /* LNK_LNKLEX_H */
