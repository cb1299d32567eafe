/* Strings: merged literals, arrays, wide characters, a string switch. */
#include <stddef.h>

static const char message[] = "quote \" backslash \\ tab \t newline \n end";
const char *names[] = { "alpha", "beta", "gamma", "" };
const int wide[] = { L'x', L'\u00e9' };
char buffer[64];

size_t length(const char *s)
{
  size_t n = 0;
  while (s[n])
    n++;
  return n;
}

char *copy(char *to, const char *from)
{
  char *start = to;
  while ((*to++ = *from++) != 0)
    ;
  return start;
}

/* A negative i gives message; otherwise the low two bits choose, so 5 gives names[1], "beta", and
   the index stays within the four entries. */
const char *pick(int i)
{
  return i < 0 ? message : names[i & 3];
}
