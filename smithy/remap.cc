// The --debug-prefix-map table used by the debugging-information writers.
#include "smithy/as.h"

// Keeps a list of old and new path prefixes and rewrites file names with it. Additions go to the
// front, so when several prefixes match, the one added last wins.
struct debug_prefix_map {
  char *old_prefix;
  char *new_prefix;
  size_t old_len;
  size_t new_len;
  debug_prefix_map *next;
};

static debug_prefix_map *debug_prefix_maps;

// Splits at the first '=', so the new prefix may contain one but the old prefix cannot.
void add_debug_prefix_map(const char *arg) {
  const char *p = strchr(arg, '=');
  if (!p) anvil_fatal(_("invalid argument '%s' to -fdebug-prefix-map"), arg);
  auto *map = static_cast<debug_prefix_map *>(xmalloc(sizeof(debug_prefix_map)));
  size_t old_len = static_cast<size_t>(p - arg);
  map->old_prefix = static_cast<char *>(xmalloc(old_len + 1));
  memcpy(map->old_prefix, arg, old_len);
  map->old_prefix[old_len] = '\0';
  map->old_len = old_len;
  map->new_prefix = xstrdup(p + 1);
  map->new_len = strlen(map->new_prefix);
  map->next = debug_prefix_maps;
  debug_prefix_maps = map;
}

// Returns either the caller's own pointer or a newly built string.
const char *remap_debug_filename(const char *filename) {
  for (debug_prefix_map *map = debug_prefix_maps; map; map = map->next)
    if (strncmp(filename, map->old_prefix, map->old_len) == 0)
      return concat(map->new_prefix, filename + map->old_len, nullptr);
  return filename;
}
