/* Expression trees of scripts and their evaluation state.  */
#ifndef LNK_LNKEXP_H
#define LNK_LNKEXP_H

#include "kodo/kodo.h"

struct lang_fill;
struct lang_statement;

enum exp_node_kind {
  node_binary = 0,
  node_trinary,
  node_unary,
  node_name,
  node_assign,
  node_provide,
  node_provided,
  node_value,
  node_assert,
  node_rel
};

struct exp_tree {
  int op;
  unsigned int lineno;
  exp_node_kind kind;
  /* Height of the tree below this node (a leaf is 1): walks that recurse
     over trees are bounded by the parser's limit on it.  */
  unsigned int depth;
  union {
    struct {
      exp_tree *lhs, *rhs;
    } binary;
    struct {
      exp_tree *cond, *lhs, *rhs;
    } trinary;
    struct {
      exp_tree *child;
    } unary;
    /* reported: an unresolvable value was printed (sizing folds the tree
       again in every pass).  */
    struct {
      const char *name;
      bool reported;
    } name;
    struct {
      const char *dst;
      exp_tree *src;
      bool hidden;
    } assign;
    struct {
      kodo_vma value;
      char *str;
    } value;
    /* reported: the failure was printed (the final phase may fold the tree
       more than once).  */
    struct {
      exp_tree *child;
      const char *message;
      bool reported;
    } assert_s;
    struct {
      kodo_section *section;
      kodo_vma value;
    } rel;
  } u;
};

/* The deepest tree the parser builds.  */
inline constexpr unsigned int exp_max_depth = 2000;

struct fold_result {
  kodo_vma value;
  char *str;
  kodo_section *section;
  bool valid;
};

enum eval_phase { phase_parse = 0, phase_mark, phase_allocate, phase_final };

enum dataseg_phase {
  dataseg_none = 0,
  dataseg_align_seen,
  dataseg_relro_seen,
  dataseg_end_seen,
  dataseg_relro_adjust,
  dataseg_adjust
};

struct lnk_dataseg {
  dataseg_phase phase;
  kodo_vma base, min_base, relro_end, end, pagesize, maxpagesize;
  int relro;
  lang_statement *relro_start_stat, *relro_end_stat;
};

struct lnk_exp_state {
  eval_phase phase;
  bool assigning_to_dot;
  fold_result result;
  kodo_vma dot;
  kodo_vma *dotp;
  kodo_section *section;
  lnk_dataseg dataseg;
};

extern lnk_exp_state expld;

/* One segment-start option (-Ttext-segment and friends).  */
struct segment_type {
  segment_type *next;
  const char *name;
  kodo_vma value;
  bool used;
};
extern segment_type *segments;

exp_tree *exp_intop(kodo_vma value);
exp_tree *exp_bigintop(kodo_vma value, char *str);
exp_tree *exp_relop(kodo_section *section, kodo_vma value);
exp_tree *exp_binop(int op, exp_tree *lhs, exp_tree *rhs);
exp_tree *exp_trinop(int op, exp_tree *cond, exp_tree *lhs, exp_tree *rhs);
exp_tree *exp_unop(int op, exp_tree *child);
exp_tree *exp_nameop(int op, const char *name);
exp_tree *exp_assop(int op, const char *dst, exp_tree *src);
exp_tree *exp_provide(const char *dst, exp_tree *src, bool hidden);
exp_tree *exp_assert(exp_tree *child, const char *message);

void exp_fold_tree(exp_tree *tree, kodo_section *section, kodo_vma *dotp);
void exp_fold_tree_no_dot(exp_tree *tree);
kodo_vma exp_get_vma(exp_tree *tree, kodo_vma def, const char *what);
int exp_get_value_int(exp_tree *tree, int def, const char *what);
kodo_vma exp_get_abs_int(exp_tree *tree, int def, const char *what);
lang_fill *exp_get_fill(exp_tree *tree, lang_fill *def, const char *what);

/* Calls FUNC with the name of each symbol whose value TREE reads; the source
   of a PROVIDE is read only when PERFORMED says that the PROVIDE of its
   destination is performed.  */
void exp_symbol_refs(const exp_tree *tree, void (*func)(const char *name), bool (*performed)(const char *dst));
/* Whether a PROVIDE of DST is performed as the link table stands: nothing
   defines DST and something refers to it, an input or, when SCRIPT_REFERS,
   the script (whose references enter the table only as it is folded).  */
bool exp_provide_wanted(const char *dst, bool script_refers);

/* Whether TREE, assigned outside the output sections, gives a number that
   no load address changes (a number, ABSOLUTE(), a difference of two
   addresses) however the symbols whose values are still to come turn out.  */
bool exp_gives_number(const exp_tree *tree);

void exp_print_tree(exp_tree *tree);
void exp_print_token(int code, bool infix);

#endif /* LNK_LNKEXP_H */
