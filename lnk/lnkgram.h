/* Token codes of the script language.  They also serve as the operators of
   expression trees, the sizes of data statements and the constraints of
   output section statements.  Single-character tokens use their character
   code.  */
#ifndef LNK_LNKGRAM_H
#define LNK_LNKGRAM_H

#include <cstdint>

#include "kodo/kodo.h"

enum lnk_token : int {
  INT = 258,
  NAME,
  LNAME,
  OREQ,
  ANDEQ,
  RSHIFTEQ,
  LSHIFTEQ,
  DIVEQ,
  MULTEQ,
  MINUSEQ,
  PLUSEQ,
  OROR,
  ANDAND,
  NE,
  EQ,
  GE,
  LE,
  RSHIFT,
  LSHIFT,
  UNARY,
  END,
  ALIGN_K,
  BLOCK,
  BIND,
  QUAD,
  SQUAD,
  LONG,
  SHORT,
  BYTE,
  SECTIONS,
  PHDRS,
  INSERT_K,
  AFTER,
  BEFORE,
  DATA_SEGMENT_ALIGN,
  DATA_SEGMENT_RELRO_END,
  DATA_SEGMENT_END,
  SORT_BY_NAME,
  SORT_BY_ALIGNMENT,
  SIZEOF_HEADERS,
  OUTPUT_FORMAT,
  FORCE_COMMON_ALLOCATION,
  OUTPUT_ARCH,
  INHIBIT_COMMON_ALLOCATION,
  SEGMENT_START,
  INCLUDE,
  MEMORY,
  REGION_ALIAS,
  NOLOAD,
  DSECT,
  COPY,
  INFO,
  OVERLAY,
  DEFINED,
  TARGET_K,
  SEARCH_DIR,
  MAP,
  ENTRY,
  NEXT,
  SIZEOF,
  ALIGNOF,
  ADDR,
  LOADADDR,
  MAX_K,
  MIN_K,
  STARTUP,
  HLL,
  SYSLIB,
  FLOAT,
  NOFLOAT,
  NOCROSSREFS,
  ORIGIN,
  FILL,
  LENGTH,
  CREATE_OBJECT_SYMBOLS,
  INPUT,
  GROUP,
  OUTPUT,
  CONSTRUCTORS,
  ALIGNMOD,
  AT,
  SUBALIGN,
  PROVIDE,
  PROVIDE_HIDDEN,
  AS_NEEDED,
  CHIP,
  LIST,
  SECT,
  ABSOLUTE,
  LOAD,
  NEWLINE,
  ENDWORD,
  ORDER,
  NAMEWORD,
  ASSERT_K,
  FORMAT,
  PUBLIC,
  DEFSYMEND,
  BASE,
  ALIAS,
  TRUNCATE,
  REL,
  INPUT_SCRIPT,
  INPUT_MRI_SCRIPT,
  INPUT_DEFSYM,
  CASE,
  EXTERN,
  START,
  VERS_TAG,
  VERS_IDENTIFIER,
  GLOBAL,
  LOCAL,
  VERSIONK,
  INPUT_VERSION_SCRIPT,
  KEEP,
  ONLY_IF_RO,
  ONLY_IF_RW,
  SPECIAL,
  EXCLUDE_FILE,
  CONSTANT,
  INPUT_DYNAMIC_LIST,
  SORT_BY_INIT_PRIORITY
};

static_assert(QUAD == 282 && BYTE == 286);
static_assert(ONLY_IF_RO == 373 && SPECIAL == 375 && INPUT_DYNAMIC_LIST == 378);

/* The value of the last token read.  */
struct lnk_token_value {
  /* INT: the value and, for a "0x" literal without K or M, a heap copy of
     its hex digits (null otherwise).  */
  kodo_vma integer;
  char *bigint_str;
  /* NAME, LNAME, VERS_TAG, VERS_IDENTIFIER: a heap copy of the text.  */
  char *name;
  /* Every token: its own code.  */
  int token;
};

extern lnk_token_value yylval;

/* Parses one input completely (the kind comes from parser_input); a syntax
   error ends the link.  */
int yyparse();
[[noreturn]] void yyerror(const char *text);

#endif /* LNK_LNKGRAM_H */
