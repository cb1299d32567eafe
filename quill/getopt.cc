// The option scanner.  One scanner serves getopt, getopt_long and
// getopt_long_only; its position lives in process-wide variables.
#include "quill/getopt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
char *optarg = nullptr;
int optind = 1;
int opterr = 1;
int optopt = '?';
}

namespace {

// How operands are treated: stop at the first, move them behind the options,
// or return each one as the argument of option 1.
enum { REQUIRE_ORDER = 0, PERMUTE = 1, RETURN_IN_ORDER = 2 };

char *nextchar;  // rest of the current group of short options, or the long option
int ordering;
const char *posixly_correct;
// The operands skipped and not yet moved: argv[first_nonopt .. last_nonopt - 1].
int first_nonopt, last_nonopt;
int __getopt_initialized;

char empty_text[] = "";

bool is_operand(char *const *argv, int i) { return argv[i][0] != '-' || argv[i][1] == '\0'; }

// Swaps the skipped operands argv[first_nonopt .. last_nonopt - 1] with the
// options argv[last_nonopt .. optind - 1] that followed them, keeping the order
// within each block, by swapping runs of equal length.
void exchange(char **argv) {
  int bottom = first_nonopt, middle = last_nonopt, top = optind;
  while (top > middle && middle > bottom) {
    if (top - middle > middle - bottom) {
      // The lower block is shorter: swap it with the top of the upper one.
      int len = middle - bottom;
      for (int i = 0; i < len; ++i) {
        char *t = argv[bottom + i];
        argv[bottom + i] = argv[top - len + i];
        argv[top - len + i] = t;
      }
      top -= len;
    } else {
      int len = top - middle;
      for (int i = 0; i < len; ++i) {
        char *t = argv[bottom + i];
        argv[bottom + i] = argv[middle + i];
        argv[middle + i] = t;
      }
      bottom += len;
    }
  }
  first_nonopt += optind - last_nonopt;
  last_nonopt = optind;
}

const char *initialize(const char *optstring) {
  first_nonopt = last_nonopt = optind;
  nextchar = nullptr;
  posixly_correct = getenv("POSIXLY_CORRECT");
  if (optstring[0] == '-') {
    ordering = RETURN_IN_ORDER;
    ++optstring;
  } else if (optstring[0] == '+') {
    ordering = REQUIRE_ORDER;
    ++optstring;
  } else {
    ordering = posixly_correct != nullptr ? REQUIRE_ORDER : PERMUTE;
  }
  return optstring;
}

// Looks up the name at the start of text (ending at "=" or the end) in the
// table: an exact match wins, a single partial match is taken, two partial
// matches are ambiguous.  *nameend is set to the end of the name.
const long_option *find_long(const long_option *longopts, char *text, char **nameend, int *index, bool *ambiguous) {
  char *end = text;
  while (*end != '\0' && *end != '=') ++end;
  *nameend = end;
  size_t length = static_cast<size_t>(end - text);
  const long_option *found = nullptr;
  *ambiguous = false;
  int i = 0;
  for (const long_option *p = longopts; p->name != nullptr; ++p, ++i) {
    if (strncmp(p->name, text, length) != 0) continue;
    if (strlen(p->name) == length) {
      *index = i;
      *ambiguous = false;
      return p;
    }
    if (found == nullptr) {
      found = p;
      *index = i;
    } else {
      *ambiguous = true;
    }
  }
  return found;
}

// Takes the long option found: its argument after "=", or for a required
// argument the next element; then its value, or 0 after storing the value
// through its flag.  element is the element that named it.
int take_long(int argc, char *const *argv, const long_option *found, int index, const char *nameend,
              const char *element, bool through_w, int *longindex, int missing) {
  if (*nameend != '\0') {
    if (found->has_arg == no_argument) {
      if (opterr) {
        if (through_w)
          fprintf(stderr, "%s: option `-W %s' doesn't allow an argument\n", argv[0], found->name);
        else if (element[1] == '-')
          fprintf(stderr, "%s: option `--%s' doesn't allow an argument\n", argv[0], found->name);
        else
          fprintf(stderr, "%s: option `%c%s' doesn't allow an argument\n", argv[0], element[0], found->name);
      }
      nextchar += strlen(nextchar);
      optopt = found->val;
      return '?';
    }
    optarg = const_cast<char *>(nameend) + 1;
  } else if (found->has_arg == required_argument) {
    if (optind >= argc) {
      if (opterr) fprintf(stderr, "%s: option `%s' requires an argument\n", argv[0], argv[optind - 1]);
      nextchar += strlen(nextchar);
      optopt = found->val;
      return missing;
    }
    optarg = argv[optind++];
  } else {
    optarg = nullptr;  // an optional argument is only taken after "="
  }
  nextchar += strlen(nextchar);
  if (longindex != nullptr) *longindex = index;
  if (found->flag != nullptr) {
    *found->flag = found->val;
    return 0;
  }
  return found->val;
}

// The required argument of short option c: the rest of the element, or the
// next element.  False, after the message, when there is none.
bool short_argument(int argc, char *const *argv, int c) {
  if (*nextchar != '\0') {
    optarg = nextchar;
    ++optind;
  } else if (optind == argc) {
    if (opterr) fprintf(stderr, "%s: option requires an argument -- %c\n", argv[0], c);
    optopt = c;
    return false;
  } else {
    optarg = argv[optind++];
  }
  return true;
}

// Looks text up as a long option named by element (through W; when
// through_w) and takes it.  False when no option has that name; otherwise
// true with the scanner's result in *result.
bool scan_long(int argc, char *const *argv, const long_option *longopts, char *text, const char *element,
               bool through_w, int *longindex, int missing, int *result) {
  char *nameend;
  int index = -1;
  bool ambiguous;
  const long_option *found = find_long(longopts, text, &nameend, &index, &ambiguous);
  if (ambiguous) {
    if (opterr) {
      // Through W; the text given is named: the element at optind is already the next one.
      if (through_w)
        fprintf(stderr, "%s: option `-W %s' is ambiguous\n", argv[0], text);
      else
        fprintf(stderr, "%s: option `%s' is ambiguous\n", argv[0], element);
    }
    nextchar += strlen(nextchar);
    if (!through_w) {
      ++optind;
      optopt = 0;
    }
    *result = '?';
    return true;
  }
  if (found == nullptr) return false;
  if (!through_w) ++optind;
  *result = take_long(argc, argv, found, index, nameend, element, through_w, longindex, missing);
  return true;
}

int getopt_internal(int argc, char *const *argv, const char *optstring, const long_option *longopts, int *longindex,
                    bool long_only) {
  optarg = nullptr;
  if (optind == 0 || !__getopt_initialized) {
    if (optind == 0) optind = 1;
    optstring = initialize(optstring);
    __getopt_initialized = 1;
  }
  const int missing = optstring[0] == ':' ? ':' : '?';

  if (nextchar == nullptr || *nextchar == '\0') {
    // Advance to the next element.
    if (last_nonopt > optind) last_nonopt = optind;
    if (first_nonopt > optind) first_nonopt = optind;

    if (ordering == PERMUTE) {
      if (first_nonopt != last_nonopt && last_nonopt != optind)
        exchange(const_cast<char **>(argv));
      else if (last_nonopt != optind)
        first_nonopt = optind;
      while (optind < argc && is_operand(argv, optind)) ++optind;
      last_nonopt = optind;
    }

    // "--" ends the options; what follows are operands.
    if (optind != argc && strcmp(argv[optind], "--") == 0) {
      ++optind;
      if (first_nonopt != last_nonopt && last_nonopt != optind)
        exchange(const_cast<char **>(argv));
      else if (first_nonopt == last_nonopt)
        first_nonopt = optind;
      last_nonopt = argc;
      optind = argc;
    }

    if (optind == argc) {
      // Leave optind at the first operand.
      if (first_nonopt != last_nonopt) optind = first_nonopt;
      return -1;
    }

    if (is_operand(argv, optind)) {
      if (ordering == REQUIRE_ORDER) return -1;
      optarg = argv[optind++];
      return 1;
    }

    nextchar = argv[optind] + 1 + (longopts != nullptr && argv[optind][1] == '-');
  }

  const char *element = argv[optind];
  if (longopts != nullptr &&
      (element[1] == '-' || (long_only && (element[2] != '\0' || strchr(optstring, element[1]) == nullptr)))) {
    int result;
    if (scan_long(argc, argv, longopts, nextchar, element, false, longindex, missing, &result)) return result;

    // Not a long option.  In the long-only mode a single "-" may still begin
    // short options.
    if (!long_only || element[1] == '-' || strchr(optstring, *nextchar) == nullptr) {
      if (opterr) {
        if (element[1] == '-')
          fprintf(stderr, "%s: unrecognized option `--%s'\n", argv[0], nextchar);
        else
          fprintf(stderr, "%s: unrecognized option `%c%s'\n", argv[0], element[0], nextchar);
      }
      nextchar = empty_text;
      ++optind;
      optopt = 0;
      return '?';
    }
  }

  // Short options.  Letters are taken as unsigned, so no byte can pass for -1.
  int c = static_cast<unsigned char>(*nextchar++);
  const char *entry = strchr(optstring, c);
  if (*nextchar == '\0') ++optind;

  if (c == 0 || entry == nullptr || c == ':') {
    if (opterr) {
      if (posixly_correct != nullptr)
        fprintf(stderr, "%s: illegal option -- %c\n", argv[0], c);
      else
        fprintf(stderr, "%s: invalid option -- %c\n", argv[0], c);
    }
    optopt = c;
    return '?';
  }

  // "W;": W takes a long option name as its argument.
  if (entry[0] == 'W' && entry[1] == ';' && longopts != nullptr) {
    if (!short_argument(argc, argv, c)) return missing;
    nextchar = optarg;
    int result;
    if (scan_long(argc, argv, longopts, optarg, element, true, longindex, missing, &result)) return result;
    nextchar = nullptr;
    return 'W';
  }

  if (entry[1] == ':') {
    if (entry[2] == ':') {
      // Optional argument: only when attached.
      if (*nextchar != '\0') {
        optarg = nextchar;
        ++optind;
      } else {
        optarg = nullptr;
      }
    } else if (!short_argument(argc, argv, c)) {
      c = missing;
    }
    nextchar = nullptr;
  }
  return c;
}

}  // namespace

extern "C" int getopt(int argc, char *const *argv, const char *optstring) noexcept {
  return getopt_internal(argc, argv, optstring, nullptr, nullptr, false);
}

int getopt_long(int argc, char *const *argv, const char *optstring, const long_option *longopts, int *longindex) {
  return getopt_internal(argc, argv, optstring, longopts, longindex, false);
}

int getopt_long_only(int argc, char *const *argv, const char *optstring, const long_option *longopts, int *longindex) {
  return getopt_internal(argc, argv, optstring, longopts, longindex, true);
}
