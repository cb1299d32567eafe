// Message translation for the opcode tables and the disassembler.
#ifndef OPCODES_OPINTL_H
#define OPCODES_OPINTL_H

#include <libintl.h>

#define _(text) dgettext("opcodes", text)

#endif
