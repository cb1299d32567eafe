// The ECOFF line hook of the statement reader.  No output format of this
// assembler carries ECOFF debugging information, so there is nothing to
// generate.
#include "smithy/as.h"

void ecoff_generate_asm_lineno() {}
