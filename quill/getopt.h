// Option scanning: short options (grouped, with required or optional
// arguments), long options after "--" (or after "-" in the long-only mode),
// unambiguous abbreviations of long options, and the permutation of operands
// behind the options unless POSIXLY_CORRECT is set or the option string begins
// with "+".
//
// The host's <unistd.h> declares getopt and its variables with C linkage, so
// they are declared here the same way: the definitions in this library are the
// ones every program links.  Never include the host's <getopt.h>.
#ifndef QUILL_GETOPT_H
#define QUILL_GETOPT_H

extern "C" {
// Argument of the option just returned, or the operand in the in-order mode.
extern char *optarg;
// Index of the next element to scan; 0 makes the next call start afresh.
extern int optind;
// Nonzero lets the scanner print its messages to standard error.
extern int opterr;
// The option character (or long option value) of the last error.
extern int optopt;

// Short options only.
int getopt(int argc, char *const *argv, const char *optstring) noexcept;
}

// One row of a long-option table; a row whose name is null ends the table.
struct long_option {
  const char *name;
  int has_arg;  // no_argument, required_argument or optional_argument
  int *flag;    // when set, the value is stored here and 0 returned
  int val;
};

enum { no_argument = 0, required_argument = 1, optional_argument = 2 };

// The next option: its character; a long option's value, or 0 after storing the
// value through its flag; 1 for an operand in the in-order mode (option string
// beginning with "-"); "?" for an error; ":" for a missing argument when the
// option string begins with ":"; -1 when the options are exhausted.
// longindex, when not null, receives the row of the long option found.
int getopt_long(int argc, char *const *argv, const char *optstring, const long_option *longopts, int *longindex);
// As getopt_long, but an element beginning with a single "-" is first tried as
// a long option.
int getopt_long_only(int argc, char *const *argv, const char *optstring, const long_option *longopts, int *longindex);

#endif
