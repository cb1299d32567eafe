/* Version scripts and dynamic lists: pattern lists with their literal
   tables, version nodes and their registration, and the match function the
   object-file library calls.  */
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "lnk/lnk.h"
#include "lnk/lnkemul.h"
#include "lnk/lnklang.h"
#include "lnk/lnkmisc.h"
#include "quill/demangle.h"
#include "quill/fnmatch.h"
#include "quill/hashtab.h"
#include "quill/quill.h"

namespace {

// Builds lists of symbol patterns, splits them into hashed literals and a tail of wildcards, and
// answers which pattern a symbol name matches. Patterns come from lang_new_vers_pattern, are
// gathered into a node by lang_new_vers_node, and reach lang_elf_version_info through
// lang_register_vers_node, which finalizes both heads before it looks for conflicts. Dynamic lists
// share the pattern type and the match function. Matching reads the table, mask and remaining
// pointer that lang_finalize_version_expr_head sets, so that call has to come first. The bits
// below tell which form of a name, raw or demangled, a pattern is compared with.
enum : unsigned { lang_c = 1, lang_cxx = 2, lang_java = 4 };

unsigned int version_index;

/* The pattern with its escapes removed when it is a literal; null when it
   has an unescaped wildcard character.  */
const char *realsymbol(const char *pattern) {
  char *symbol = static_cast<char *>(xmalloc(strlen(pattern) + 1));
  char *s = symbol;
  bool changed = false, backslash = false;
  for (const char *p = pattern; *p != '\0'; ++p) {
    // The backslash was already copied, so the escaped character replaces it: "a\*b" becomes "a*b"
    // and counts as a literal.
    if (backslash) {
      s[-1] = *p;
      backslash = false;
      changed = true;
    } else {
      if (*p == '?' || *p == '*' || *p == '[') {
        free(symbol);
        return nullptr;
      }
      *s++ = *p;
      backslash = *p == '\\';
    }
  }
  // Without an escape the copy equals the input, so the caller's own pointer goes back; the result
  // is new memory only when an escape was removed.
  if (changed) {
    *s = '\0';
    return symbol;
  }
  free(symbol);
  return pattern;
}

hashval_t version_expr_head_hash(const void *p) {
  return htab_hash_string(static_cast<const kodo_version_pattern *>(p)->pattern);
}

int version_expr_head_eq(const void *a, const void *b) {
  return strcmp(static_cast<const kodo_version_pattern *>(a)->pattern,
                static_cast<const kodo_version_pattern *>(b)->pattern) == 0;
}

/* The entry of text in a literal table, walked with the run of entries of
   equal text for one of language mask lang.  */
kodo_version_pattern *find_literal(kodo_version_pattern_head *head, const char *text, unsigned lang) {
  kodo_version_pattern key;
  memset(&key, 0, sizeof key);
  key.pattern = text;
  kodo_version_pattern *e = static_cast<kodo_version_pattern *>(htab_find(static_cast<htab_t>(head->htab), &key));
  // The table leads to the first entry of the text; the others follow through next because
  // finalizing keeps them adjacent.
  for (; e != nullptr && strcmp(e->pattern, text) == 0; e = e->next)
    if (e->mask == lang) return e;
  return nullptr;
}

// Compares one list with the opposite lists of the versions already registered, globals with
// locals or locals with globals. Two patterns clash when text and language are both equal; overlap
// between a wildcard and a literal is not looked for.
void report_duplicates(kodo_version_pattern *list, bool against_locals) {
  for (kodo_version_pattern *e1 = list; e1 != nullptr; e1 = e1->next)
    for (kodo_version_node *t = lang_elf_version_info; t != nullptr; t = t->next) {
      kodo_version_pattern_head *other = against_locals ? &t->locals : &t->globals;
      if (other->htab != nullptr && e1->literal) {
        kodo_version_pattern *e2 = static_cast<kodo_version_pattern *>(htab_find(static_cast<htab_t>(other->htab), e1));
        for (; e2 != nullptr && strcmp(e1->pattern, e2->pattern) == 0; e2 = e2->next)
          if (e1->mask == e2->mask) einfo(_("%X%P: duplicate expression `%s' in version information\n"), e1->pattern);
      } else if (!e1->literal)
        for (kodo_version_pattern *e2 = other->remaining; e2 != nullptr; e2 = e2->next)
          if (strcmp(e1->pattern, e2->pattern) == 0 && e1->mask == e2->mask)
            einfo(_("%X%P: duplicate expression `%s' in version information\n"), e1->pattern);
    }
}

}  // namespace

// Puts a new pattern in front of orig, so a chain built by repeated calls runs from the last
// pattern to the first. With literal_p a "*" in the text is an ordinary character. The text is not
// copied unless an escape is removed, so it must live as long as the pattern.
kodo_version_pattern *lang_new_vers_pattern(kodo_version_pattern *orig, const char *pattern, const char *lang,
                                            bool literal_p) {
  kodo_version_pattern *ret = static_cast<kodo_version_pattern *>(xmalloc(sizeof *ret));
  memset(ret, 0, sizeof *ret);
  ret->next = orig;
  ret->literal = 1;
  ret->pattern = literal_p ? pattern : realsymbol(pattern);
  if (ret->pattern == nullptr) {
    ret->pattern = pattern;
    ret->literal = 0;
  }
  if (lang == nullptr || strcasecmp(lang, "C") == 0)
    ret->mask = lang_c;
  else if (strcasecmp(lang, "C++") == 0)
    ret->mask = lang_cxx;
  else if (strcasecmp(lang, "Java") == 0)
    ret->mask = lang_java;
  else {
    einfo(_("%X%P: unknown language `%s' in version information\n"), lang);
    ret->mask = lang_c;
  }
  return lnkemul_new_vers_pattern(ret);
}

kodo_version_node *lang_new_vers_node(kodo_version_pattern *globals, kodo_version_pattern *locals) {
  kodo_version_node *ret = static_cast<kodo_version_node *>(xcalloc(1, sizeof *ret));
  ret->globals.list = globals;
  ret->locals.list = locals;
  ret->match = lang_vers_match;
  ret->name_indx = ~0u;
  return ret;
}

// Searches the versions registered so far, so a version must be registered before another can
// depend on it. On failure an entry with a null version still joins the list.
kodo_version_dep *lang_add_vers_depend(kodo_version_dep *list, const char *name) {
  kodo_version_dep *ret = static_cast<kodo_version_dep *>(xmalloc(sizeof *ret));
  ret->next = list;
  for (kodo_version_node *t = lang_elf_version_info; t != nullptr; t = t->next)
    if (strcmp(t->name, name) == 0) {
      ret->version = t;
      return ret;
    }
  einfo(_("%X%P: unable to find version dependency `%s'\n"), name);
  ret->version = nullptr;
  return ret;
}

// Relinks the list in place as literals followed by wildcards. For foo (C), a*, foo (C++), bar (C)
// it becomes foo (C), foo (C++), bar, a*, with remaining at a* and both foo entries behind one
// table slot. An entry equal to an earlier one in text and language is freed, so pointers to
// single patterns should not be held across this call.
void lang_finalize_version_expr_head(kodo_version_pattern_head *head) {
  head->htab = nullptr;
  head->mask = 0;
  size_t count = 0;
  for (kodo_version_pattern *e = head->list; e != nullptr; e = e->next) {
    if (e->literal) ++count;
    head->mask |= e->mask;
  }
  if (count == 0) {
    head->remaining = head->list;
    return;
  }
  htab_t table = htab_create(count * 2, version_expr_head_hash, version_expr_head_eq, nullptr);
  head->htab = table;
  kodo_version_pattern **list_loc = &head->list;
  kodo_version_pattern **remaining_loc = &head->remaining;
  kodo_version_pattern *next;
  for (kodo_version_pattern *e = head->list; e != nullptr; e = next) {
    next = e->next;
    if (!e->literal) {
      *remaining_loc = e;
      remaining_loc = &e->next;
      continue;
    }
    void **loc = htab_find_slot(table, e, 1);
    if (*loc == nullptr) {
      *loc = e;
      *list_loc = e;
      list_loc = &e->next;
      continue;
    }
    /* Entries of equal text stay together; one per language.  */
    kodo_version_pattern *e1 = static_cast<kodo_version_pattern *>(*loc);
    kodo_version_pattern *last = nullptr;
    do {
      if (e1->mask == e->mask) {
        last = nullptr;
        break;
      }
      last = e1;
      // The last entry placed still has its old next link, which leads to entries not yet handled,
      // so the run is taken to end there.
      e1 = (list_loc == &e1->next) ? nullptr : e1->next;
    } while (e1 != nullptr && strcmp(e1->pattern, e->pattern) == 0);
    if (last == nullptr)
      free(e);
    else if (list_loc == &last->next) {
      *list_loc = e;
      list_loc = &e->next;
    } else {
      e->next = last->next;
      last->next = e;
    }
  }
  *remaining_loc = nullptr;
  *list_loc = head->remaining;
}

namespace {

kodo_version_node *rejected_versions;
kodo_version_node *last_version;

}  // namespace

void lang_register_vers_node(const char *name, kodo_version_node *version, kodo_version_dep *deps) {
  if (name == nullptr) name = "";
  if (lang_elf_version_info != nullptr && (name[0] == '\0' || lang_elf_version_info->name[0] == '\0')) {
    einfo(_("%X%P: anonymous version tag cannot be combined with other version tags\n"));
    /* Kept off the version list; the link fails at its end.  */
    version->next = rejected_versions;
    rejected_versions = version;
    return;
  }
  for (kodo_version_node *t = lang_elf_version_info; t != nullptr; t = t->next)
    if (strcmp(t->name, name) == 0) einfo(_("%X%P: duplicate version tag `%s'\n"), name);

  lang_finalize_version_expr_head(&version->globals);
  lang_finalize_version_expr_head(&version->locals);
  // The node is not on the version list yet, so its globals are compared with the locals of other
  // versions and not with its own.
  report_duplicates(version->globals.list, true);
  report_duplicates(version->locals.list, false);

  version->deps = deps;
  version->name = name;
  if (name[0] != '\0')
    version->vernum = ++version_index;
  else
    version->vernum = 0;
  // With an empty version list a remembered tail is stale; dropping it makes the node the new
  // head.
  if (lang_elf_version_info == nullptr) last_version = nullptr;
  *(last_version != nullptr ? &last_version->next : &lang_elf_version_info) = version;
  last_version = version;
}

// Returns the next pattern after prev that matches sym, or null. A caller passes null first and
// then each result in turn. With a C literal foo and a wildcard f*, the calls for foo give foo,
// then f*, then null.
kodo_version_pattern *lang_vers_match(kodo_version_pattern_head *head, kodo_version_pattern *prev, const char *sym) {
  const char *c_sym = sym;
  char *cxx_sym = nullptr, *java_sym = nullptr;
  if ((head->mask & lang_cxx) != 0) cxx_sym = cplus_demangle(sym, DEMANGLE_PARAMS | DEMANGLE_ANSI);
  if ((head->mask & lang_java) != 0) java_sym = cplus_demangle(sym, DEMANGLE_JAVA);
  const char *cxx = cxx_sym != nullptr ? cxx_sym : sym;
  const char *java = java_sym != nullptr ? java_sym : sym;

  kodo_version_pattern *expr = nullptr;
  if (head->htab != nullptr && (prev == nullptr || prev->literal)) {
    // The language of prev tells which look-ups are done: after C come C++ and Java, after C++
    // comes Java, and after Java the wildcards.
    unsigned from = prev != nullptr ? prev->mask : 0;
    if (from == 0 && (head->mask & lang_c) != 0) expr = find_literal(head, c_sym, lang_c);
    if (expr == nullptr && (from == 0 || from == lang_c) && (head->mask & lang_cxx) != 0)
      expr = find_literal(head, cxx, lang_cxx);
    if (expr == nullptr && (from == 0 || from == lang_c || from == lang_cxx) && (head->mask & lang_java) != 0)
      expr = find_literal(head, java, lang_java);
  }
  if (expr == nullptr) {
    expr = prev == nullptr || prev->literal ? head->remaining : prev->next;
    for (; expr != nullptr; expr = expr->next) {
      if (expr->pattern == nullptr) continue;
      if (strcmp(expr->pattern, "*") == 0) break;
      const char *s = expr->mask == lang_java ? java : expr->mask == lang_cxx ? cxx : c_sym;
      if (fnmatch(expr->pattern, s, 0) == 0) break;
    }
  }
  free(cxx_sym);
  free(java_sym);
  return expr;
}

// Puts the new patterns in front of those already there. dynamic must not be null when a list
// exists, as its tail is looked for. The head's table and mask are left alone, so finalizing has
// to follow the last append.
void lang_append_dynamic_list(kodo_version_pattern *dynamic) {
  if (link_info.dynamic_list != nullptr) {
    kodo_version_pattern *tail = dynamic;
    while (tail->next != nullptr) tail = tail->next;
    tail->next = link_info.dynamic_list->head.list;
    link_info.dynamic_list->head.list = dynamic;
    return;
  }
  kodo_dynamic_list *d = static_cast<kodo_dynamic_list *>(xcalloc(1, sizeof *d));
  d->head.list = dynamic;
  d->match = lang_vers_match;
  link_info.dynamic_list = d;
}

// The patterns apply to demangled names, so "operator new*" covers "operator new(unsigned long)"
// and "operator new[](unsigned long)" alike.
void lang_append_dynamic_list_cpp_new() {
  kodo_version_pattern *dynamic = nullptr;
  for (const char *s : {"operator new*", "operator delete*"}) dynamic = lang_new_vers_pattern(dynamic, s, "C++", false);
  lang_append_dynamic_list(dynamic);
}

void lang_append_dynamic_list_cpp_typeinfo() {
  kodo_version_pattern *dynamic = nullptr;
  for (const char *s : {"typeinfo name for*", "typeinfo for*"})
    dynamic = lang_new_vers_pattern(dynamic, s, "C++", false);
  lang_append_dynamic_list(dynamic);
}

void lang_do_version_exports_section() {
  kodo_version_pattern *greg = nullptr;
  for (lang_input_stmt *is = file_chain.head; is != nullptr; is = is->next_file) {
    kodo_section *sec = kodo_get_section_by_name(is->file, ".exports");
    if (sec == nullptr) continue;
    kodo_size_type len = sec->size;
    /* One byte more, so that the last string ends inside the buffer
       whatever the section holds.  */
    char *contents = static_cast<char *>(xmalloc(len + 1));
    contents[len] = '\0';
    // The buffer is kept, since patterns may point straight into it. A failed read adds no
    // patterns.
    if (!kodo_get_section_contents(is->file, sec, contents, 0, len))
      einfo(_("%X%P: unable to read .exports section contents\n"));
    else
      for (char *p = contents; p < contents + len; p += strlen(p) + 1)
        greg = lang_new_vers_pattern(greg, p, nullptr, false);
    sec->flags |= SEC_EXCLUDE | SEC_KEEP;
  }
  kodo_version_pattern *lreg = lang_new_vers_pattern(nullptr, "*", nullptr, false);
  lang_register_vers_node(command_line.version_exports_section, lang_new_vers_node(greg, lreg), nullptr);
}
