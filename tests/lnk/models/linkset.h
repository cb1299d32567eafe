/* A linker set: entries of a name, a function and a number, reached through
   pointers that the section SET holds, as a linker set does (its words
   follow one another without gaps), in the order the link gives them. */
struct entry {
  const char *name;
  int (*fn)(int);
  int value;
};

#define ENTRY(set, n, v, expr)                           \
  static int n##_fn(int x) { return expr; }              \
  static const struct entry n##_entry = {#n, n##_fn, v}; \
  static const struct entry *const n##_item __attribute__((used, section(#set), aligned(sizeof(void *)))) = &n##_entry

/* Shows the entries of [FIRST, LAST) in order of their numbers; gives
   their count. */
int show_set(const char *who, const struct entry *const *first, const struct entry *const *last);
