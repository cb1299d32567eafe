/* Input-section patterns: the wild statement, the matchers that apply it to
   every loaded input, sorting, attaching input sections to output sections,
   the mapping pass, KEEP marking and INSERT.  */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "lnk/lnk.h"
#include "lnk/lnkfile.h"
#include "lnk/lnkgram.h"
#include "lnk/lnklang.h"
#include "lnk/lnkmisc.h"
#include "quill/fnmatch.h"
#include "quill/quill.h"

// Decides which input sections go to which output sections. Each pattern statement gets a matcher
// when lang_add_wild creates it; walk_wild runs the statement over the inputs, or answers from an
// index built for the pass under way, and hands each match to a callback that attaches, checks or
// marks the section. Attaching ends in lang_add_section, which makes the output section through
// init_os on first use and leaves a section alone once it has a place, so statement order decides
// between competing patterns. process_insert_statements moves runs of output sections and keeps
// the lists that describe them in step.
lang_output_section_stmt *default_common_section;
// Once this is set, lang_add_section no longer links inputs into the map chains of output
// sections.
bool excluded_output_sections_stripped;

bool wildcardp(const char *pattern) { return strpbrk(pattern, "?*[") != nullptr; }

// Returns 0 on a match, as strcmp and fnmatch do. A pattern without a wildcard character goes to
// strcmp, where a backslash is an ordinary character.
int name_match(const char *pattern, const char *name) {
  if (wildcardp(pattern)) return fnmatch(pattern, name, 0);
  return strcmp(pattern, name);
}

namespace {

/* The path separator that marks archive:member patterns, or null.  */
const char *archive_path(const char *pattern) { return strchr(pattern, link_info.path_separator); }

/* Whether input f is what the archive:member pattern file_spec (whose
   separator is at sep) names.  */
bool input_statement_is_archive_path(const char *file_spec, const char *sep, lang_input_stmt *f) {
  bool in_archive = f->file != nullptr && f->file->containing_archive != nullptr;
  if (!(sep[1] == '\0' || name_match(sep + 1, f->filename) == 0)) return false;
  // The part before the separator says whether an archive is wanted: "lib.a:x.o" and "lib.a:" need
  // a member, while ":x.o" needs a file outside an archive. The wrong kind is refused before
  // containing_archive is read below.
  if ((sep != file_spec) != in_archive) return false;
  if (sep == file_spec) return true;
  std::string archive(file_spec, static_cast<size_t>(sep - file_spec));
  return name_match(archive.c_str(), f->file->containing_archive->filename) == 0;
}

// Hands a matched section to the callback unless the pattern's exclude list names its file. An
// entry without a separator is tried on the file name and, for a member, on the archive's name
// too, so excluding "lib.a" drops its members. sec must not be null here.
void walk_wild_consider_section(lang_wild_stmt *ptr, lang_input_stmt *file, kodo_section *s, lang_wildcard *sec,
                                wild_callback callback, void *data) {
  for (lang_name_list *l = sec->exclude; l != nullptr; l = l->next) {
    const char *p = archive_path(l->name);
    if (p != nullptr) {
      if (input_statement_is_archive_path(l->name, p, file)) return;
    } else if (name_match(l->name, file->filename) == 0)
      return;
    else if (file->file != nullptr && file->file->containing_archive != nullptr &&
             name_match(l->name, file->file->containing_archive->filename) == 0)
      return;
  }
  callback(ptr, sec, s, file, data);
}

/* The sections of an input in list order and their names sorted, so that
   a pattern is tried only on the names that start with its plain prefix.
   Every pattern list is walked over every input; with thousands of inputs
   of many sections each, walking whole section lists for each list would
   cost more than all the rest of the mapping.  The index is made again
   when the input's section list has changed, or another file has come
   at the same address.  */
struct section_name_index {
  // These four values tell whether the index still fits the file. A change that leaves the id,
  // both ends of the list and the count alone is not noticed, so names and order must stay fixed
  // while the index is in use.
  unsigned int id = 0;
  kodo_section *first = nullptr;
  kodo_section *last = nullptr;
  unsigned int count = 0;
  std::vector<kodo_section *> order;
  /* Name and position in order, sorted by name.  */
  std::vector<std::pair<const char *, unsigned int>> names;
};

std::unordered_map<const kodo_file *, section_name_index> section_name_indexes;

// The reference stays good while other files are indexed, since unordered_map does not move its
// elements; a rebuild for the same file changes what it refers to.
const section_name_index &input_section_names(kodo_file *f) {
  section_name_index &x = section_name_indexes[f];
  if (x.id == f->id && x.first == f->sections && x.last == f->last_section && x.count == f->section_count &&
      !x.order.empty())
    return x;
  x.id = f->id;
  x.first = f->sections;
  x.last = f->last_section;
  x.count = f->section_count;
  x.order.clear();
  x.names.clear();
  for (kodo_section *s = f->sections; s != nullptr; s = s->next) {
    x.names.emplace_back(s->name, static_cast<unsigned int>(x.order.size()));
    x.order.push_back(s);
  }
  std::sort(x.names.begin(), x.names.end(),
            [](const std::pair<const char *, unsigned int> &a, const std::pair<const char *, unsigned int> &b) {
              return strcmp(a.first, b.first) < 0;
            });
  return x;
}

/* The sections of file that a pattern of ptr's list could match, in list
   order: those whose names start with the plain prefix of a pattern.
   False when some pattern has no plain prefix; every section is a
   candidate then.  */
bool candidate_sections(lang_wild_stmt *ptr, lang_input_stmt *file, std::vector<kodo_section *> *out) {
  if (ptr->section_list == nullptr) return false;
  for (lang_wildcard *sec = ptr->section_list; sec != nullptr; sec = sec->next)
    if (sec->name == nullptr || strcspn(sec->name, "?*[\\") == 0) return false;
  const section_name_index &x = input_section_names(file->file);
  // Positions are collected instead of sections, so that sorting them restores the order of the
  // input's section list.
  std::vector<unsigned int> hits;
  for (lang_wildcard *sec = ptr->section_list; sec != nullptr; sec = sec->next) {
    const char *prefix = sec->name;
    size_t len = strcspn(prefix, "?*[\\");
    // The names are sorted by strcmp, so those with a common prefix lie side by side and comparing
    // len characters finds the first. For ".text.*" len is 6 and the run may hold ".text.a" and
    // ".text.b"; for plain ".text" it is 5 and ".text.a" comes along too, to be refused by the
    // matcher.
    auto at = std::lower_bound(
        x.names.begin(), x.names.end(), prefix,
        [len](const std::pair<const char *, unsigned int> &e, const char *p) { return strncmp(e.first, p, len) < 0; });
    for (; at != x.names.end() && strncmp(at->first, prefix, len) == 0; ++at) hits.push_back(at->second);
  }
  std::sort(hits.begin(), hits.end());
  // Two patterns can hit the same section. It must be handed on once, because the matcher tries
  // the patterns on it itself.
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  out->clear();
  for (unsigned int i : hits) out->push_back(x.order[i]);
  return true;
}

/* Calls each (ptr, file, s) for the sections s of file that ptr's
   patterns could match, in list order.  */
template <typename F>
void for_candidate_sections(lang_wild_stmt *ptr, lang_input_stmt *file, F each) {
  // The candidates are a copy, so a callback that causes the index to be rebuilt does not disturb
  // the loop over them.
  std::vector<kodo_section *> candidates;
  if (!candidate_sections(ptr, file, &candidates)) {
    for (kodo_section *s = file->file->sections; s != nullptr; s = s->next) each(s);
    return;
  }
  for (kodo_section *s : candidates) each(s);
}

// The matcher that suits every list. Sections are the outer loop and patterns the inner, so a
// section that fits two patterns is reported twice, in pattern order. Without a pattern list each
// section is reported once with a null pattern.
void walk_wild_section_general(lang_wild_stmt *ptr, lang_input_stmt *file, wild_callback callback, void *data) {
  for_candidate_sections(ptr, file, [&](kodo_section *s) {
    lang_wildcard *sec = ptr->section_list;
    if (sec == nullptr) callback(ptr, sec, s, file, data);
    for (; sec != nullptr; sec = sec->next)
      if (sec->name == nullptr || name_match(sec->name, s->name) == 0)
        walk_wild_consider_section(ptr, file, s, sec, callback, data);
  });
}

struct find_section_data {
  kodo_section *found;
  bool multiple;
};

// Returns false on the first section to let the search go on and true on the second to end it,
// since it is enough to know that there is more than one.
bool count_sections(kodo_file *, kodo_section *s, void *data) {
  find_section_data *d = static_cast<find_section_data *>(data);
  if (d->found != nullptr) {
    d->multiple = true;
    return true;
  }
  d->found = s;
  return false;
}

// Looks up a plain name. When multiple comes back true the result is just the first of several,
// and the callers use the general walk to reach the rest.
kodo_section *find_section(lang_input_stmt *file, lang_wildcard *sec, bool *multiple) {
  find_section_data d = {nullptr, false};
  kodo_get_section_by_name_if(file->file, sec->name, count_sections, &d);
  *multiple = d.multiple;
  return d.found;
}

/* A simple wildcard is four or more plain characters and one final "*".  */
bool is_simple_wild(const char *name) {
  // ".text.*" has 6 plain characters and qualifies. "foo*" has 3 and does not, nor does
  // ".data*x*", where the first star is not the end.
  size_t len = strcspn(name, "*?[");
  return len >= 4 && name[len] == '*' && name[len + 1] == '\0';
}

bool match_simple_wild(const char *pattern, const char *name) {
  // The loop relies on a "*" in the pattern. A name shorter than the prefix ends it as well,
  // because its terminator differs from the pattern's next character.
  while (*pattern != '*')
    if (*name++ != *pattern++) return false;
  return true;
}

// Tells whether one name could match both patterns, by comparing as much as the shorter prefix
// has. ".text*" and ".text.*" agree on 5 characters and may overlap. ".text" counts 6 with its
// terminator, which differs from the sixth character of ".text.*".
bool wild_spec_can_overlap(const char *name1, const char *name2) {
  size_t len1 = strcspn(name1, "?*[");
  size_t len2 = strcspn(name2, "?*[");
  /* Without a wildcard character the terminator is part of the prefix:
     ".text" cannot match ".text.*".  */
  if (name1[len1] == '\0') ++len1;
  if (name2[len2] == '\0') ++len2;
  return memcmp(name1, name2, len1 < len2 ? len1 : len2) == 0;
}

// For one plain name a look-up replaces the scan of the section list.
void walk_wild_section_specs1_wild0(lang_wild_stmt *ptr, lang_input_stmt *file, wild_callback callback, void *data) {
  bool multiple;
  kodo_section *s = find_section(file, ptr->matcher_data[0], &multiple);
  if (multiple)
    walk_wild_section_general(ptr, file, callback, data);
  else if (s != nullptr)
    walk_wild_consider_section(ptr, file, s, ptr->matcher_data[0], callback, data);
}

void walk_wild_section_specs1_wild1(lang_wild_stmt *ptr, lang_input_stmt *file, wild_callback callback, void *data) {
  lang_wildcard *wild = ptr->matcher_data[0];
  for_candidate_sections(ptr, file, [&](kodo_section *s) {
    if (match_simple_wild(wild->name, s->name)) walk_wild_consider_section(ptr, file, s, wild, callback, data);
  });
}

// The plain section is found first and then recognised by address during the scan, so that the
// callbacks still come in section order. If it is absent, s0 is null and equals no section.
void walk_wild_section_specs2_wild1(lang_wild_stmt *ptr, lang_input_stmt *file, wild_callback callback, void *data) {
  bool multiple;
  lang_wildcard *sec0 = ptr->matcher_data[0];
  lang_wildcard *wild1 = ptr->matcher_data[1];
  kodo_section *s0 = find_section(file, sec0, &multiple);
  if (multiple) {
    walk_wild_section_general(ptr, file, callback, data);
    return;
  }
  for_candidate_sections(ptr, file, [&](kodo_section *s) {
    if (s == s0)
      walk_wild_consider_section(ptr, file, s, sec0, callback, data);
    else if (match_simple_wild(wild1->name, s->name))
      walk_wild_consider_section(ptr, file, s, wild1, callback, data);
  });
}

// The two patterns cannot overlap, so it does not matter which is tried first. When a fails, b
// still has to be checked before the section is reported.
void consider_two_wild(lang_wild_stmt *ptr, lang_input_stmt *file, kodo_section *s, lang_wildcard *a, lang_wildcard *b,
                       wild_callback callback, void *data) {
  lang_wildcard *w = match_simple_wild(a->name, s->name) ? a : b;
  if (match_simple_wild(w->name, s->name)) walk_wild_consider_section(ptr, file, s, w, callback, data);
}

void walk_wild_section_specs3_wild2(lang_wild_stmt *ptr, lang_input_stmt *file, wild_callback callback, void *data) {
  bool multiple;
  lang_wildcard *sec0 = ptr->matcher_data[0];
  kodo_section *s0 = find_section(file, sec0, &multiple);
  if (multiple) {
    walk_wild_section_general(ptr, file, callback, data);
    return;
  }
  for_candidate_sections(ptr, file, [&](kodo_section *s) {
    if (s == s0)
      walk_wild_consider_section(ptr, file, s, sec0, callback, data);
    else
      consider_two_wild(ptr, file, s, ptr->matcher_data[1], ptr->matcher_data[2], callback, data);
  });
}

// Both plain names are looked up before a callback runs, so that falling back to the general walk
// does not report a section twice.
void walk_wild_section_specs4_wild2(lang_wild_stmt *ptr, lang_input_stmt *file, wild_callback callback, void *data) {
  bool multiple;
  lang_wildcard *sec0 = ptr->matcher_data[0];
  lang_wildcard *sec1 = ptr->matcher_data[1];
  kodo_section *s0 = find_section(file, sec0, &multiple);
  if (multiple) {
    walk_wild_section_general(ptr, file, callback, data);
    return;
  }
  kodo_section *s1 = find_section(file, sec1, &multiple);
  if (multiple) {
    walk_wild_section_general(ptr, file, callback, data);
    return;
  }
  for_candidate_sections(ptr, file, [&](kodo_section *s) {
    if (s == s0)
      walk_wild_consider_section(ptr, file, s, sec0, callback, data);
    else if (s == s1)
      walk_wild_consider_section(ptr, file, s, sec1, callback, data);
    else
      consider_two_wild(ptr, file, s, ptr->matcher_data[2], ptr->matcher_data[3], callback, data);
  });
}

/* Chooses a fast matcher for the common shapes of pattern lists.  */
void analyze_walk_wild_section_handler(lang_wild_stmt *ptr) {
  // The general matcher and a null matcher_data are set first, so each early return below leaves a
  // usable statement. A null first element also keeps wild off its fast path.
  ptr->matcher = walk_wild_section_general;
  for (lang_wildcard *&d : ptr->matcher_data) d = nullptr;
  ptr->tree = nullptr;

  int sec_count = 0, wild_name_count = 0;
  for (lang_wildcard *sec = ptr->section_list; sec != nullptr; sec = sec->next) {
    ++sec_count;
    if (sec->name == nullptr) return;
    if (wildcardp(sec->name)) {
      ++wild_name_count;
      if (!is_simple_wild(sec->name)) return;
    }
  }
  if (sec_count == 0 || sec_count > 4) return;
  // The fast matchers report at most one pattern per section, so a list in which two patterns
  // could match the same name stays with the general matcher.
  for (lang_wildcard *a = ptr->section_list; a != nullptr; a = a->next)
    for (lang_wildcard *b = a->next; b != nullptr; b = b->next)
      if (wild_spec_can_overlap(a->name, b->name)) return;

  wild_matcher m;
  // The number of patterns is in the high byte and the number of wildcards in the low one: ".text"
  // with ".text.*" gives 0x0201. Shapes not listed, such as two plain names (0x0200), keep the
  // general matcher.
  switch ((sec_count << 8) + wild_name_count) {
    case 0x0100: m = walk_wild_section_specs1_wild0; break;
    case 0x0101: m = walk_wild_section_specs1_wild1; break;
    case 0x0201: m = walk_wild_section_specs2_wild1; break;
    case 0x0302: m = walk_wild_section_specs3_wild2; break;
    case 0x0402: m = walk_wild_section_specs4_wild2; break;
    default: return;
  }
  ptr->matcher = m;
  int n = 0;
  // Plain names go before wildcards whatever their order in the list, since the matchers index the
  // array by kind. wild reads its sort mode from element 0, which is a plain name when there is
  // one.
  for (lang_wildcard *sec = ptr->section_list; sec != nullptr; sec = sec->next)
    if (!wildcardp(sec->name)) ptr->matcher_data[n++] = sec;
  for (lang_wildcard *sec = ptr->section_list; sec != nullptr; sec = sec->next)
    if (wildcardp(sec->name)) ptr->matcher_data[n++] = sec;
}

void walk_wild_section(lang_wild_stmt *ptr, lang_input_stmt *file, wild_callback callback, void *data) {
  if (file->just_syms || file->file == nullptr) return;
  ptr->matcher(ptr, file, callback, data);
}

void walk_wild_file(lang_wild_stmt *s, lang_input_stmt *f, wild_callback callback, void *data) {
  if (f->file == nullptr || !kodo_check_format(f->file, kodo_archive)) {
    walk_wild_section(s, f, callback, data);
    return;
  }
  /* The members that were loaded into the link, each as its own input.  */
  kodo_file *member = lnkfile_next_member(f->file, nullptr);
  while (member != nullptr) {
    if (member->user_data != nullptr)
      walk_wild_section(s, static_cast<lang_input_stmt *>(member->user_data), callback, data);
    member = lnkfile_next_member(f->file, member);
  }
}

/* The digits that end NAME after its last dot, without leading zeros, or
   null when the name ends otherwise.  */
const char *priority_digits(const char *name, size_t *len) {
  const char *dot = strrchr(name, '.');
  if (dot == nullptr || dot[1] == '\0') return nullptr;
  // ".init_array.00100" gives "100" with length 3, and ".init_array.000" gives "0", since the last
  // zero is kept. In ".init_array" the text after the dot is no number, so the result is null.
  const char *p = dot + 1;
  for (const char *q = p; *q != '\0'; ++q)
    if (*q < '0' || *q > '9') return nullptr;
  while (*p == '0' && p[1] != '\0') ++p;
  *len = strlen(p);
  return p;
}

/* Constructor and destructor tables by their priority, the number that
   ends the name (of any length, zero-padded or not), before the names
   without one; then by name.  */
int compare_init_priority(const char *a, const char *b) {
  size_t la = 0, lb = 0;
  const char *da = priority_digits(a, &la);
  const char *db = priority_digits(b, &lb);
  if ((da == nullptr) != (db == nullptr)) return da == nullptr ? 1 : -1;
  if (da != nullptr) {
    // Without leading zeros the longer number is the larger, and numbers of equal length compare
    // as text, so nothing is converted that could overflow: 200 precedes 1000 by length, and 100
    // precedes 200 by memcmp.
    if (la != lb) return la < lb ? -1 : 1;
    int ret = memcmp(da, db, la);
    if (ret != 0) return ret;
  }
  return strcmp(a, b);
}

// Negative when a goes before b. The alignment modes subtract a from b, which puts the larger
// alignment first. sort_none has no order and must be filtered out by the caller.
int compare_section(lang_sort_mode mode, kodo_section *a, kodo_section *b) {
  int ret;
  switch (mode) {
    case by_name: return strcmp(a->name, b->name);
    case by_alignment: return static_cast<int>(b->alignment_power) - static_cast<int>(a->alignment_power);
    case by_name_alignment:
      ret = strcmp(a->name, b->name);
      if (ret != 0) return ret;
      return static_cast<int>(b->alignment_power) - static_cast<int>(a->alignment_power);
    case by_alignment_name:
      ret = static_cast<int>(b->alignment_power) - static_cast<int>(a->alignment_power);
      if (ret != 0) return ret;
      return strcmp(a->name, b->name);
    case by_init_priority: return compare_init_priority(a->name, b->name);
    default: FAIL();
  }
}

/* The file-name key of a section for SORT_BY_NAME file patterns.  */
const char *sort_file_key(kodo_file *owner, const char *filename, bool *in_archive) {
  // Members take their archive's name as key, so they sort by archive first; wild_sort then
  // compares the member names.
  if (owner != nullptr && owner->containing_archive != nullptr) {
    *in_archive = true;
    return owner->containing_archive->filename;
  }
  *in_archive = false;
  return filename;
}

/* The link of the first input-section child the new section must precede,
   or null to append.  */
lang_statement **wild_sort(lang_wild_stmt *wild, lang_wildcard *sec, lang_input_stmt *file, kodo_section *section) {
  // With nothing to sort by, the null result makes the caller append.
  if (!wild->filenames_sorted && (sec == nullptr || sec->sorted == sort_none)) return nullptr;
  lang_statement **l;
  for (l = &wild->children.head; *l != nullptr; l = &(*l)->next) {
    if ((*l)->kind != lang_input_section_enum) continue;
    kodo_section *ls = stmt_cast<lang_input_section_stmt>(*l)->section;
    if (wild->filenames_sorted) {
      bool fa, la;
      const char *fn = sort_file_key(file->file, file->filename, &fa);
      const char *ln = sort_file_key(ls->owner, ls->owner->filename, &la);
      int i = strcmp(fn, ln);
      if (i > 0) continue;
      if (i < 0) break;
      // The keys are equal and an archive is involved, so the member names decide: within one
      // archive a.o goes before b.o. Sections of the same file fall through to the section order
      // below.
      if (fa || la) {
        if (fa) fn = file->filename;
        if (la) ln = ls->owner->filename;
        i = strcmp(fn, ln);
        if (i > 0) continue;
        if (i < 0) break;
      }
    }
    // Only a strictly smaller section stops the walk, so equal ones keep their order of arrival.
    if (sec != nullptr && sec->sorted != sort_none && compare_section(sec->sorted, section, ls) < 0) break;
  }
  return l;
}

// Attaches a section and, for a sorted statement, places it among the children already there. Each
// insertion scans those children from the start, which attach_fast avoids.
void output_section_callback(lang_wild_stmt *ptr, lang_wildcard *sec, kodo_section *section, lang_input_stmt *file,
                             void *output) {
  lang_output_section_stmt *os = static_cast<lang_output_section_stmt *>(output);
  if (unique_section_p(section)) return;
  lang_statement **before = wild_sort(ptr, sec, file, section);
  if (before == nullptr || *before == nullptr) {
    lang_add_section(&ptr->children, section, os);
    return;
  }
  // lang_add_section appends, so the statement is made in a temporary list and then linked in
  // before its successor. The list stays empty when the section was discarded or had a place
  // already. The tail of children needs no change, since something follows the new statement.
  lang_statement_list list;
  lang_list_init(&list);
  lang_add_section(&list, section, os);
  if (list.head != nullptr) {
    list.head->next = *before;
    *before = list.head;
  }
}

/* The by-name fast path: the matched sections are collected, ordered as a
   binary tree inserted in arrival order would order them (equal keys stay
   in arrival order; sections of unsorted patterns go to the right end),
   then attached in that order.  */
struct fast_entry {
  kodo_section *section;
  // The mode of the pattern that matched; patterns of one statement may differ in it.
  lang_sort_mode mode;
};

struct fast_collect {
  lang_output_section_stmt *os;
  std::vector<fast_entry> entries;
};

// Attaches nothing yet, since the final order is not known until the walk ends.
void output_section_callback_fast(lang_wild_stmt *, lang_wildcard *sec, kodo_section *section, lang_input_stmt *,
                                  void *data) {
  if (unique_section_p(section)) return;
  fast_collect *c = static_cast<fast_collect *>(data);
  c->entries.push_back({section, sec != nullptr ? sec->sorted : sort_none});
}

void attach_fast(lang_wild_stmt *ptr, fast_collect *c) {
  std::vector<fast_entry> &e = c->entries;
  bool uniform = true;
  // One stable sort is enough when the entries share one real mode; a mixture, or a sort_none
  // entry, needs the tree.
  for (const fast_entry &x : e)
    if (x.mode != e[0].mode || x.mode == sort_none) uniform = false;
  std::vector<kodo_section *> order;
  order.reserve(e.size());
  if (uniform && !e.empty()) {
    /* One order for all: the tree's in-order is the stable sort.  */
    lang_sort_mode mode = e[0].mode;
    std::stable_sort(e.begin(), e.end(), [mode](const fast_entry &a, const fast_entry &b) {
      return compare_section(mode, a.section, b.section) < 0;
    });
    for (const fast_entry &x : e) order.push_back(x.section);
  } else if (!e.empty()) {
    /* The tree itself, walked without recursion.  */
    struct node {
      kodo_section *section;
      int left, right;
    };
    std::vector<node> tree;
    tree.reserve(e.size());
    // The entry being inserted chooses the comparison, so the result depends on arrival and no
    // single ordering describes it. With .b sorted by name, .x unsorted and .a sorted by name, .x
    // goes to the right of .b and .a to its left, which gives .a, .b, .x.
    for (const fast_entry &x : e) {
      int self = static_cast<int>(tree.size());
      tree.push_back({x.section, -1, -1});
      if (self == 0) continue;
      int at = 0;
      for (;;) {
        bool left = x.mode != sort_none && compare_section(x.mode, x.section, tree[at].section) < 0;
        // No node is added while link is in use, so the reference into tree stays good.
        int &link = left ? tree[at].left : tree[at].right;
        if (link < 0) {
          link = self;
          break;
        }
        at = link;
      }
    }
    // Entries that arrive in order form a chain as long as the list. The explicit stack holds that
    // depth on the heap instead of the call stack.
    std::vector<int> stack;
    int at = 0;
    while (at >= 0 || !stack.empty()) {
      while (at >= 0) {
        stack.push_back(at);
        at = tree[at].left;
      }
      at = stack.back();
      stack.pop_back();
      order.push_back(tree[at].section);
      at = tree[at].right;
    }
  }
  for (kodo_section *s : order) lang_add_section(&ptr->children, s, c->os);
}

// Maps one statement. The fast path needs a list with a special matcher, which a non-null
// matcher_data[0] shows, and file names that are not sorted; otherwise sections are attached one
// at a time as they are met.
void wild(lang_wild_stmt *s, lang_output_section_stmt *output) {
  if (s->matcher_data[0] != nullptr &&
      (s->matcher_data[0]->sorted == by_name || s->matcher_data[0]->sorted == by_init_priority) &&
      !s->filenames_sorted) {
    fast_collect c;
    c.os = output;
    walk_wild(s, output_section_callback_fast, &c);
    attach_fast(s, &c);
  } else
    walk_wild(s, output_section_callback, output);

  if (default_common_section == nullptr)
    for (lang_wildcard *sec = s->section_list; sec != nullptr; sec = sec->next)
      if (sec->name != nullptr && strcmp(sec->name, "COMMON") == 0) {
        default_common_section = output;
        break;
      }
}

// Clears the flag when a writable section is still free to be taken; sections already placed do
// not count. The check therefore has to run before the statement itself is mapped.
void check_section_callback(lang_wild_stmt *, lang_wildcard *, kodo_section *section, lang_input_stmt *, void *output) {
  lang_output_section_stmt *os = static_cast<lang_output_section_stmt *>(output);
  if (unique_section_p(section)) return;
  if (section->output_section == nullptr && (section->flags & SEC_READONLY) == 0) os->all_input_readonly = false;
}

// The caller sets all_input_readonly to true beforehand. The walk ends once a writable section was
// found, as the answer cannot change back.
void check_input_sections(lang_statement *s, lang_output_section_stmt *os) {
  for (; s != nullptr; s = s->next) {
    switch (s->kind) {
      case lang_wild_statement_enum: walk_wild(stmt_cast<lang_wild_stmt>(s), check_section_callback, os); break;
      case lang_constructors_statement_enum: check_input_sections(constructor_list.head, os); break;
      case lang_group_statement_enum: check_input_sections(stmt_cast<lang_group_stmt>(s)->children.head, os); break;
      default: continue;
    }
    if (!os->all_input_readonly) return;
  }
}

void gc_section_callback(lang_wild_stmt *ptr, lang_wildcard *, kodo_section *section, lang_input_stmt *, void *) {
  if (ptr->keep_sections) section->flags |= SEC_KEEP;
}

/* The inputs as a walk over all of them meets them: each file of the
   chain, or for an archive the members loaded from it.  */
template <typename F>
void for_each_walked_input(F each) {
  // This must visit the same inputs in the same order as walk_wild does for a statement without a
  // file name, since the index built from it stands in for that walk.
  for (lang_input_stmt *f = file_chain.head; f != nullptr; f = f->next_file) {
    if (f->file == nullptr || !kodo_check_format(f->file, kodo_archive)) {
      each(f);
      continue;
    }
    kodo_file *member = lnkfile_next_member(f->file, nullptr);
    while (member != nullptr) {
      if (member->user_data != nullptr) each(static_cast<lang_input_stmt *>(member->user_data));
      member = lnkfile_next_member(f->file, member);
    }
  }
}

/* The sections that each pattern statement of the mapping pass matches.
   Walking every statement over every input costs a look-up or a search
   of each input's names per statement, and with thousands of inputs that
   is most of the mapping.  Instead, for the statements of all inputs
   whose every pattern starts with plain characters, each section name is
   decided once: its name is walked down a tree of the patterns' plain
   prefixes, which gives the few patterns that may match it.  The
   matches of a statement are kept in the order a walk would meet them:
   by input, by section of the input, by pattern of the statement.  The
   input sections do not change during the pass.  */
struct pass_match {
  lang_input_stmt *file;
  kodo_section *section;
  lang_wildcard *pattern;
};

// Nodes refer to each other by position in the tree vector, with -1 for none: child leads to the
// first child, sibling to the next child of the same parent. Node 0 is the root.
struct prefix_node {
  int child = -1;
  int sibling = -1;
  char c = 0;
  /* (statement, position of the pattern in its list) of the patterns
     whose plain prefix ends here.  */
  std::vector<std::pair<unsigned int, unsigned int>> patterns;
};

// The id of a statement selects its entry in both patterns and matches; the pairs in a prefix_node
// hold that id and a position in patterns[id].
struct pass_index {
  std::unordered_map<const lang_wild_stmt *, unsigned int> ids;
  std::vector<std::vector<lang_wildcard *>> patterns;
  std::vector<std::vector<pass_match>> matches;
  std::vector<prefix_node> tree;
};

/* The index of the pass under way, if any.  */
pass_index *walk_index;

/* Whether a walk of s can be answered from the index: no file pattern,
   and every section pattern starts with a plain character and has no
   escape.  */
bool indexable(const lang_wild_stmt *s) {
  // The index covers every input, so a statement with a file name cannot use it. A plain first
  // character keeps patterns off the root, whose list is not read. A backslash would be literal in
  // the prefix but an escape to fnmatch.
  if (s->filename != nullptr || s->section_list == nullptr) return false;
  for (lang_wildcard *sec = s->section_list; sec != nullptr; sec = sec->next)
    if (sec->name == nullptr || strcspn(sec->name, "?*[\\") == 0 || strchr(sec->name, '\\') != nullptr) return false;
  return true;
}

int tree_child(std::vector<prefix_node> &tree, int node, char c, bool make) {
  for (int k = tree[node].child; k >= 0; k = tree[k].sibling)
    if (tree[k].c == c) return k;
  if (!make) return -1;
  prefix_node n;
  n.c = c;
  n.sibling = tree[node].child;
  // push_back may move the nodes, so the parent is reached by its position again afterwards.
  tree.push_back(n);
  int k = static_cast<int>(tree.size()) - 1;
  tree[node].child = k;
  return k;
}

void index_statements(pass_index *x, lang_statement *s, bool keep_only, bool *constructors_seen) {
  for (; s != nullptr; s = s->next) switch (s->kind) {
      case lang_wild_statement_enum: {
        lang_wild_stmt *w = stmt_cast<lang_wild_stmt>(s);
        // A statement reached twice keeps its first id. One that is left out is walked directly by
        // walk_wild, which costs time but loses no matches.
        if (!indexable(w) || (keep_only && !w->keep_sections) || x->ids.count(w) != 0) break;
        unsigned int id = static_cast<unsigned int>(x->patterns.size());
        x->ids[w] = id;
        x->patterns.emplace_back();
        for (lang_wildcard *sec = w->section_list; sec != nullptr; sec = sec->next) {
          unsigned int pos = static_cast<unsigned int>(x->patterns[id].size());
          x->patterns[id].push_back(sec);
          /* A plain name takes its terminator as well: it matches only
             itself.  */
          size_t len = strcspn(sec->name, "?*[");
          if (sec->name[len] == '\0') ++len;
          // ".text" goes down 6 levels with its terminator and ".text.*" also 6, but they part at
          // the last step, where one has the terminator and the other a dot.
          int node = 0;
          for (size_t i = 0; i < len; i++) node = tree_child(x->tree, node, sec->name[i], true);
          x->tree[node].patterns.emplace_back(id, pos);
        }
      } break;
      case lang_constructors_statement_enum:
        if (!*constructors_seen) {
          *constructors_seen = true;
          index_statements(x, constructor_list.head, keep_only, constructors_seen);
        }
        break;
      case lang_output_section_statement_enum:
        // Output sections are indexed whatever their constraint, since map_statements settles the
        // conditions later.
        index_statements(x, stmt_cast<lang_output_section_stmt>(s)->children.head, keep_only, constructors_seen);
        break;
      case lang_group_statement_enum:
        index_statements(x, stmt_cast<lang_group_stmt>(s)->children.head, keep_only, constructors_seen);
        break;
      default: break;
    }
}

/* The index of the statements (only the KEEP ones when keep_only) of a
   pass over statements.  */
pass_index *make_pass_index(lang_statement *statements, bool keep_only) {
  pass_index *x = new pass_index;
  // The root has to exist before index_statements hangs prefixes below it.
  x->tree.emplace_back();
  bool constructors_seen = false;
  index_statements(x, statements, keep_only, &constructors_seen);
  x->matches.resize(x->patterns.size());
  if (x->patterns.empty()) return x;
  std::vector<std::pair<unsigned int, unsigned int>> hits;
  for_each_walked_input([&](lang_input_stmt *f) {
    if (f->just_syms || f->file == nullptr) return;
    for (kodo_section *sec = f->file->sections; sec != nullptr; sec = sec->next) {
      hits.clear();
      const char *name = sec->name;
      int node = 0;
      // Each step takes one character and collects the patterns whose prefix ends there. For
      // ".text.foo" the node after ".text." offers ".text.*", which fnmatch confirms. The
      // terminator is a step as well: a pattern met there is a plain name equal to this one and
      // needs no fnmatch.
      for (size_t i = 0;; i++) {
        node = tree_child(x->tree, node, name[i], false);
        if (node < 0) break;
        for (const auto &h : x->tree[node].patterns)
          if (name[i] == '\0' || fnmatch(x->patterns[h.first][h.second]->name, name, 0) == 0) hits.push_back(h);
        if (name[i] == '\0') break;
      }
      // The pairs sort by statement and then by position in its list, which completes the promised
      // order, as inputs and sections already come in theirs.
      if (hits.size() > 1) std::sort(hits.begin(), hits.end());
      for (const auto &h : hits) x->matches[h.first].push_back({f, sec, x->patterns[h.first][h.second]});
    }
  });
  return x;
}

}  // namespace

void walk_wild(lang_wild_stmt *s, wild_callback callback, void *data) {
  // The index holds name matches and nothing more. Exclude lists and the callback are applied at
  // each use, so one index serves both the read-only check and the mapping.
  if (walk_index != nullptr) {
    auto at = walk_index->ids.find(s);
    if (at != walk_index->ids.end()) {
      for (const pass_match &m : walk_index->matches[at->second])
        walk_wild_consider_section(s, m.file, m.section, m.pattern, callback, data);
      return;
    }
  }
  const char *file_spec = s->filename;
  const char *p;
  if (file_spec == nullptr) {
    for (lang_input_stmt *f = file_chain.head; f != nullptr; f = f->next_file) walk_wild_file(s, f, callback, data);
  } else if ((p = archive_path(file_spec)) != nullptr) {
    // The separator is looked for before wildcards, because the parts on either side of it may
    // contain some.
    for (lang_input_stmt *f = file_chain.head; f != nullptr; f = f->next_file)
      if (input_statement_is_archive_path(file_spec, p, f)) walk_wild_file(s, f, callback, data);
  } else if (wildcardp(file_spec)) {
    for (lang_input_stmt *f = file_chain.head; f != nullptr; f = f->next_file)
      if (fnmatch(file_spec, f->filename, 0) == 0) walk_wild_file(s, f, callback, data);
  } else {
    lang_input_stmt *f = lookup_name(file_spec);
    if (f != nullptr) walk_wild_file(s, f, callback, data);
  }
}

// Adds a pattern statement at stat_ptr. filespec may be null, which means every input; a filespec
// named "*" is changed to mean the same.
void lang_add_wild(wildcard_spec *filespec, lang_wildcard *section_list, bool keep_sections) {
  // The list is reversed in place, so the caller's section_list pointer is left at the last node.
  lang_wildcard *list = nullptr;
  for (lang_wildcard *curr = section_list, *next; curr != nullptr; curr = next) {
    next = curr->next;
    curr->next = list;
    list = curr;
  }
  if (filespec != nullptr && filespec->name != nullptr) {
    // A null name spares a match per file and lets the statement into the pass index.
    if (strcmp(filespec->name, "*") == 0)
      filespec->name = nullptr;
    else if (!wildcardp(filespec->name))
      lang_has_input_file = true;
  }
  lang_wild_stmt *s =
      stmt_cast<lang_wild_stmt>(new_statement(lang_wild_statement_enum, sizeof(lang_wild_stmt), stat_ptr));
  s->filename = nullptr;
  s->filenames_sorted = 0;
  if (filespec != nullptr) {
    s->filename = filespec->name;
    s->filenames_sorted = filespec->sorted == by_name;
  }
  s->section_list = list;
  s->keep_sections = keep_sections;
  lang_list_init(&s->children);
  // This comes last, as it reads section_list to choose the matcher.
  analyze_walk_wild_section_handler(s);
}

// Adds the global sort mode to each pattern. The pattern's own mode stays the main key and the
// global one breaks ties: by_alignment under a global by_name becomes by_alignment_name. A second
// visit changes nothing more, so reaching constructor_list repeatedly does no harm.
void update_wild_statements(lang_statement *s) {
  if (sort_section == 0) return;
  if (sort_section != by_name && sort_section != by_alignment) FAIL();
  for (; s != nullptr; s = s->next) {
    switch (s->kind) {
      case lang_wild_statement_enum:
        for (lang_wildcard *sec = stmt_cast<lang_wild_stmt>(s)->section_list; sec != nullptr; sec = sec->next)
          switch (sec->sorted) {
            case sort_none: sec->sorted = static_cast<lang_sort_mode>(sort_section); break;
            case by_name:
              if (sort_section == by_alignment) sec->sorted = by_name_alignment;
              break;
            case by_alignment:
              if (sort_section == by_name) sec->sorted = by_alignment_name;
              break;
            default: break;
          }
        break;
      case lang_constructors_statement_enum: update_wild_statements(constructor_list.head); break;
      case lang_output_section_statement_enum:
        update_wild_statements(stmt_cast<lang_output_section_stmt>(s)->children.head);
        break;
      case lang_group_statement_enum: update_wild_statements(stmt_cast<lang_group_stmt>(s)->children.head); break;
      default: break;
    }
  }
}

// True for sections that patterns must not take: group sections in a relocatable link, and names
// on the unique list. The mapping callbacks skip them and leave them without an output section.
bool unique_section_p(const kodo_section *sec) {
  if (link_info.relocatable && sec->owner != nullptr && sec->owner->target->is_group_section(sec->owner, sec))
    return true;
  for (lang_name_list *u = unique_section_list; u != nullptr; u = u->next)
    if (name_match(u->name, sec->name) == 0) return true;
  return false;
}

// Makes the output section behind a statement, once; a later call returns early and does not add
// its flags. isec, the input that caused the call, may be null, and then no private data is set
// up.
void init_os(lang_output_section_stmt *s, kodo_section *isec, unsigned int flags) {
  if (s->section != nullptr) return;
  if (strcmp(s->name, "/DISCARD/") == 0) einfo(_("%P%F: Illegal use of `%s' section\n"), "/DISCARD/");
  kodo_file *out = link_info.output_file;
  // Statements of equal name share one output section, which keeps the flags it has. A SPECIAL
  // statement gets a section of its own.
  if (s->constraint != SPECIAL) s->section = kodo_get_section_by_name(out, s->name);
  if (s->section == nullptr) {
    /* The statement's name lives in the statement table, which is freed
       before the output is closed; the section keeps a copy of its own.  */
    size_t len = strlen(s->name) + 1;
    char *name = static_cast<char *>(kodo_alloc(out, len));
    if (name != nullptr) {
      memcpy(name, s->name, len);
      s->section = kodo_make_section_anyway_with_flags(out, name, flags);
    }
  }
  if (s->section == nullptr && kodo_get_error() == kodo_error_no_memory)
    einfo(_("%P%F: can not create section %s: %E\n"), s->name);
  if (s->section == nullptr)
    einfo(_("%P%F: output format %s cannot represent section called %s\n"), out->target->name, s->name);
  s->section->output_section = s->section;
  s->section->output_offset = 0;
  if (s->section->user_data == nullptr) {
    lnk_output_section_data *d = static_cast<lnk_output_section_data *>(stat_alloc(sizeof(lnk_output_section_data)));
    memset(d, 0, sizeof *d);
    // An empty list needs its tail to point at its head, which cleared memory alone does not give.
    d->symbols.tail = &d->symbols.head;
    s->section->user_data = d;
  }
  // The section is already set here, so two addresses that refer to each other through ADDR do not
  // recurse without end: the inner call finds the outer section made.
  exp_init_os(s->addr_tree);
  exp_init_os(s->load_base);
  // -1 stands for a statement that sets no alignment.
  if (s->section_alignment != -1) s->section->alignment_power = static_cast<unsigned int>(s->section_alignment);
  if (isec != nullptr) out->target->init_private_section_data(isec->owner, isec, out, s->section, &link_info);
}

// Makes the output sections that ADDR, LOADADDR and SIZEOF refer to, so that they exist even if no
// input is mapped to them. A name without an output section statement is passed over.
void exp_init_os(exp_tree *exp) {
  if (exp == nullptr) return;
  switch (exp->kind) {
    case node_assign:
    case node_provide:
    case node_provided: exp_init_os(exp->u.assign.src); break;
    case node_binary:
      exp_init_os(exp->u.binary.lhs);
      exp_init_os(exp->u.binary.rhs);
      break;
    case node_trinary:
      exp_init_os(exp->u.trinary.cond);
      exp_init_os(exp->u.trinary.lhs);
      exp_init_os(exp->u.trinary.rhs);
      break;
    case node_assert: exp_init_os(exp->u.assert_s.child); break;
    case node_unary: exp_init_os(exp->u.unary.child); break;
    case node_name:
      if (exp->op == ADDR || exp->op == LOADADDR || exp->op == SIZEOF) {
        lang_output_section_stmt *os = lang_output_section_find(exp->u.name.name);
        if (os != nullptr && os->section == nullptr) init_os(os, nullptr, 0);
      }
      break;
    default: break;
  }
}

// Gives an input section its place; the first call that reaches it wins. A discarded section gets
// the absolute section and so counts as placed, which keeps later patterns from picking it up.
// Otherwise a statement is added to ptr, and flags, entry size and alignment are combined into the
// output section.
void lang_add_section(lang_statement_list *ptr, kodo_section *section, lang_output_section_stmt *output) {
  unsigned int flags = section->flags;
  bool discard = strcmp(output->name, "/DISCARD/") == 0 || (flags & SEC_EXCLUDE) != 0 ||
                 ((link_info.strip == strip_debugger || link_info.strip == strip_all) && (flags & SEC_DEBUGGING) != 0);
  if (discard) {
    if (section->output_section == nullptr) section->output_section = kodo_abs_section_ptr;
    return;
  }
  if (section->output_section != nullptr) return;

  // The type of the output section decides about loading, so the input's own flag is dropped
  // first.
  flags &= ~SEC_NEVER_LOAD;
  if (output->sectype == noload_section) {
    flags &= ~SEC_LOAD;
    flags |= SEC_NEVER_LOAD;
  } else if (output->sectype == noalloc_section)
    flags &= ~SEC_ALLOC;

  if (output->section == nullptr) init_os(output, section, flags);
  kodo_section *osec = output->section;
  // Read before the mark is set, as the flag rules below differ for the first input.
  bool first = !osec->linker_has_input;
  osec->linker_has_input = 1;

  // The inputs form a chain through map_head.s, with the output section's map_head at the first
  // and map_tail at the last.
  if (!link_info.relocatable && !excluded_output_sections_stripped) {
    section->map_head.s = nullptr;
    if (osec->map_tail.s != nullptr)
      osec->map_tail.s->map_head.s = section;
    else
      osec->map_head.s = section;
    osec->map_tail.s = section;
  }

  lang_input_section_stmt *new_stmt =
      stmt_cast<lang_input_section_stmt>(new_statement(lang_input_section_enum, sizeof(lang_input_section_stmt), ptr));
  new_stmt->section = section;
  section->output_section = osec;

  if (!link_info.relocatable) flags &= ~(SEC_LINK_ONCE | SEC_LINK_DUPLICATES);
  // SEC_READONLY lasts only while each input has it. This line keeps a read-only input from
  // putting it back, and the test further down clears it when a writable input comes.
  if (!first && (osec->flags & SEC_READONLY) == 0) flags &= ~SEC_READONLY;
  // Merging needs one kind and one entry size throughout. After a SEC_MERGE input with entry size
  // 1, one with entry size 4 clears the flags on the output; later merge sections then differ from
  // the output and lose theirs too.
  if (!first && ((osec->flags & (SEC_MERGE | SEC_STRINGS)) != (flags & (SEC_MERGE | SEC_STRINGS)) ||
                 ((flags & SEC_MERGE) != 0 && osec->entsize != section->entsize))) {
    osec->flags &= ~(SEC_MERGE | SEC_STRINGS);
    flags &= ~(SEC_MERGE | SEC_STRINGS);
  }
  osec->flags |= flags;
  if ((flags & SEC_MERGE) != 0) osec->entsize = section->entsize;
  if ((section->flags & SEC_READONLY) == 0) osec->flags &= ~SEC_READONLY;
  if ((section->flags & SEC_SMALL_DATA) != 0) osec->flags |= SEC_SMALL_DATA;
  if (section->alignment_power > osec->alignment_power) osec->alignment_power = section->alignment_power;
  if (section->owner != nullptr && static_cast<unsigned int>(kodo_get_arch(section->owner)) == 40 &&
      (section->flags & SEC_BLOCK) != 0) {
    osec->flags |= SEC_BLOCK;
    output->block_value = 128;
  }
}

namespace {

// Carries out the statements in order, which decides which pattern gets a section. os is the
// output section being filled and may be null outside of one. A target statement holds for the
// rest of this list and the lists inside it.
void map_statements(lang_statement *s, const char *target, lang_output_section_stmt *os) {
  for (; s != nullptr; s = s->next) {
    switch (s->kind) {
      case lang_wild_statement_enum: wild(stmt_cast<lang_wild_stmt>(s), os); break;
      case lang_constructors_statement_enum: map_statements(constructor_list.head, target, os); break;
      case lang_output_section_statement_enum: {
        lang_output_section_stmt *tos = stmt_cast<lang_output_section_stmt>(s);
        // Other constraint values, among them the -1 set below, cause the whole section to be
        // passed over.
        if (tos->constraint != 0 && tos->constraint != ONLY_IF_RO && tos->constraint != ONLY_IF_RW) break;
        if (tos->constraint == ONLY_IF_RO || tos->constraint == ONLY_IF_RW) {
          tos->all_input_readonly = true;
          check_input_sections(tos->children.head, tos);
          // Under ONLY_IF_RO one writable input makes the flag false and the section is dropped.
          // Under ONLY_IF_RW the flag stays true when nothing writable matches, even with no input
          // at all, and the section is dropped as well.
          if (tos->all_input_readonly != (tos->constraint == ONLY_IF_RO)) {
            tos->constraint = -1;
            break;
          }
        }
        map_statements(tos->children.head, target, tos);
      } break;
      case lang_output_statement_enum: break;
      case lang_target_statement_enum: target = stmt_cast<lang_target_stmt>(s)->target; break;
      case lang_group_statement_enum: map_statements(stmt_cast<lang_group_stmt>(s)->children.head, target, os); break;
      case lang_data_statement_enum: {
        exp_init_os(stmt_cast<lang_data_stmt>(s)->exp);
        // Data has contents in the file and takes up memory unless the section is never loaded. os
        // must be set here, as data belongs inside an output section.
        unsigned int flags = SEC_HAS_CONTENTS;
        if ((os->flags & SEC_NEVER_LOAD) == 0) flags |= SEC_ALLOC | SEC_LOAD;
        if (os->section == nullptr)
          init_os(os, nullptr, flags);
        else
          os->section->flags |= flags;
      } break;
      case lang_input_section_enum: break;
      case lang_fill_statement_enum:
      case lang_object_symbols_statement_enum:
      case lang_reloc_statement_enum:
      case lang_padding_statement_enum:
      case lang_input_statement_enum:
        // These statements make the output section exist even when no input reaches it.
        if (os != nullptr && os->section == nullptr) init_os(os, nullptr, 0);
        break;
      case lang_assignment_statement_enum:
        if (os != nullptr && os->section == nullptr) init_os(os, nullptr, 0);
        exp_init_os(stmt_cast<lang_assignment_stmt>(s)->exp);
        break;
      case lang_address_statement_enum: {
        lang_address_stmt *a = stmt_cast<lang_address_stmt>(s);
        // An address tied to a segment whose used flag is set is ignored. Otherwise the output
        // section statement is created if needed, and the address replaces the one it had.
        if (a->segment == nullptr || !a->segment->used) {
          lang_output_section_stmt *aos = lang_output_section_statement_lookup(a->section_name, 0, true);
          if (aos->section == nullptr) init_os(aos, nullptr, 0);
          aos->addr_tree = a->address;
        }
      } break;
      case lang_insert_statement_enum: break;
    }
  }
}

}  // namespace

// walk_wild answers from the index while walk_index is set. The index is taken down at the end
// because it would not see inputs or sections added later.
void map_input_to_output_sections(lang_statement *s, const char *target, lang_output_section_stmt *os) {
  walk_index = make_pass_index(s, false);
  map_statements(s, target, os);
  delete walk_index;
  walk_index = nullptr;
}

namespace {

void gc_statements(lang_statement *s) {
  for (; s != nullptr; s = s->next) switch (s->kind) {
      case lang_wild_statement_enum:
        /* Only KEEP statements mark anything.  */
        if (stmt_cast<lang_wild_stmt>(s)->keep_sections)
          walk_wild(stmt_cast<lang_wild_stmt>(s), gc_section_callback, nullptr);
        break;
      case lang_constructors_statement_enum: gc_statements(constructor_list.head); break;
      case lang_output_section_statement_enum:
        gc_statements(stmt_cast<lang_output_section_stmt>(s)->children.head);
        break;
      case lang_group_statement_enum: gc_statements(stmt_cast<lang_group_stmt>(s)->children.head); break;
      default: break;
    }
}

}  // namespace

// The index is limited to KEEP statements, since gc_statements walks no others.
void lang_gc_sections_1(lang_statement *s) {
  walk_index = make_pass_index(s, true);
  gc_statements(s);
  delete walk_index;
  walk_index = nullptr;
}

// Returns the link at which statements inserted after an output section belong: past the
// assignments that follow it, but before a run that starts with an assignment to "." and leads up
// to the next section. For .text, x = 1, . = ALIGN(8), .data that is before the assignment to ".",
// provided .data passes the test below.
lang_statement **insert_os_after(lang_output_section_stmt *after) {
  lang_statement **assign = nullptr;
  // When after is the first entry, the first assignment behind it is not taken as the start of
  // such a run, so nothing is inserted before it on that account.
  bool ignore_first = after == lang_output_section_statement.head;
  lang_statement **where;
  for (where = &after->header.next; *where != nullptr; where = &(*where)->next) {
    switch ((*where)->kind) {
      case lang_assignment_statement_enum:
        if (assign == nullptr) {
          exp_tree *e = stmt_cast<lang_assignment_stmt>(*where)->exp;
          // An assert has no destination, so the kind is tested before dst is read.
          if (e->kind != node_assert && strcmp(e->u.assign.dst, ".") == 0 && !ignore_first) assign = where;
        }
        ignore_first = false;
        continue;
      case lang_wild_statement_enum:
      case lang_input_section_enum:
      case lang_object_symbols_statement_enum:
      case lang_fill_statement_enum:
      case lang_data_statement_enum:
      case lang_reloc_statement_enum:
      case lang_padding_statement_enum:
      // A statement that brings contents ends the run of assignments, so its start is forgotten.
      case lang_constructors_statement_enum: assign = nullptr; continue;
      case lang_output_section_statement_enum:
        if (assign != nullptr) {
          kodo_section *s = stmt_cast<lang_output_section_stmt>(*where)->section;
          // The assignments are taken to belong to the next section when it is not made, has no
          // inputs or is allocated. Before a section with inputs but without SEC_ALLOC, the place
          // stays directly in front of that section.
          if (s == nullptr || s->map_head.s == nullptr || (s->flags & SEC_ALLOC) != 0) where = assign;
        }
        break;
      case lang_input_statement_enum:
      case lang_address_statement_enum:
      case lang_target_statement_enum:
      case lang_output_statement_enum:
      case lang_group_statement_enum:
      case lang_insert_statement_enum: continue;
    }
    // Reached from the output section case; the other cases continue the loop.
    break;
  }
  return where;
}

// Collects output sections until an INSERT comes, moves that run to the place it names, and starts
// again, until a walk meets no INSERT. Three lists have to stay in step: the statements, the
// output section records and the sections of the output file.
void process_insert_statements() {
  lang_output_section_stmt *first_os = nullptr, *last_os = nullptr, *os;
  lang_statement **s = &lang_output_section_statement.head->header.next;
  while (*s != nullptr) {
    if ((*s)->kind == lang_output_section_statement_enum) {
      os = stmt_cast<lang_output_section_stmt>(*s);
      // The run is moved by its two ends, so the records must follow each other just as the
      // statements do.
      LNK_ASSERT(last_os == nullptr || last_os->next == os);
      last_os = os;
      /* Hidden from look-ups until the run is moved.  */
      last_os->constraint = -2 - last_os->constraint;
      if (first_os == nullptr) first_os = last_os;
    } else if ((*s)->kind == lang_insert_statement_enum) {
      lang_insert_stmt *i = stmt_cast<lang_insert_stmt>(*s);
      lang_output_section_stmt *where = lang_output_section_find(i->where);
      if (where != nullptr && i->is_before) {
        // Inserting before a section becomes inserting after the previous one; hidden and dropped
        // sections are stepped over.
        do where = where->prev;
        while (where != nullptr && where->constraint < 0);
      }
      if (where == nullptr) einfo(_("%F%P: %s not found for insert\n"), i->where);

      // An INSERT may have no output section ahead of it, and then just the statements move.
      if (last_os != nullptr) {
        /* Unlink the run from the flat list and put it after where.  */
        first_os->prev->next = last_os->next;
        // tail holds the address of the last next link, so it must follow when the run leaves the
        // end of the list or arrives there.
        if (last_os->next == nullptr)
          lang_output_section_statement.tail = &first_os->prev->next;
        else
          last_os->next->prev = first_os->prev;
        last_os->next = where->next;
        if (where->next == nullptr)
          lang_output_section_statement.tail = &last_os->next;
        else
          where->next->prev = last_os;
        first_os->prev = where;
        where->next = first_os;

        /* Move the output sections in the same way.  */
        kodo_file *out = link_info.output_file;
        kodo_section *first_sec = nullptr, *last_sec = nullptr;
        for (os = first_os; os != nullptr; os = os->next) {
          os->constraint = -2 - os->constraint;
          if (os->section != nullptr && os->section->owner != nullptr) {
            os->section->output_section = os->section;
            if (first_sec == nullptr) first_sec = os->section;
            last_sec = os->section;
          }
          if (os == last_os) break;
        }
        if (last_sec != nullptr) {
          kodo_section *sec = where->section;
          if (sec == nullptr) sec = output_prev_sec_find(where);
          // Linking last_sec after itself would close the list into a ring.
          if (sec != nullptr && sec != last_sec) {
            if (first_sec->prev != nullptr)
              first_sec->prev->next = last_sec->next;
            else
              out->sections = last_sec->next;
            if (last_sec->next != nullptr)
              last_sec->next->prev = first_sec->prev;
            else
              out->last_section = first_sec->prev;
            // The run is already out of the list, so sec->next is the neighbour that really
            // follows.
            last_sec->next = sec->next;
            if (sec->next != nullptr)
              sec->next->prev = last_sec;
            else
              out->last_section = last_sec;
            first_sec->prev = sec;
            sec->next = first_sec;
          }
        }
        // The walk restarts below with the run visible again, so collecting begins afresh.
        first_os = nullptr;
        last_os = nullptr;
      }

      /* Move the statements read so far, the INSERT included, to their
         place after where, and start again after "*ABS*".  */
      /* The INSERT itself is done and leaves the list, so that the walk
         that starts again does not meet it.  */
      lang_statement **ptr = insert_os_after(where);
      lang_statement **head_link = &lang_output_section_statement.head->header.next;
      lang_statement *insert = *s;
      // With nothing ahead of the INSERT there is nothing to move, and it is just unlinked.
      if (s == head_link) {
        *head_link = insert->next;
        if (*head_link == nullptr) statement_list.tail = head_link;
      } else {
        // For A, B, INSERT, C, W, D with W as the section named, the list becomes C, W, A, B, D:
        // the head goes to what followed the INSERT, B leads to D, and W leads to A.
        lang_statement *first = *head_link;
        *head_link = insert->next;
        *s = *ptr;
        if (*s == nullptr) statement_list.tail = s;
        *ptr = first;
      }
      s = head_link;
      continue;
    }
    s = &(*s)->next;
  }
  // Sections met after the last INSERT were hidden too and get their constraints back; otherwise
  // look-ups would go on missing them.
  for (os = first_os; os != nullptr; os = os->next) {
    os->constraint = -2 - os->constraint;
    if (os == last_os) break;
  }
}
