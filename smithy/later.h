// The modules through which the generic assembler reaches the macro
// processor, conditional assembly, the listing, DWARF line information,
// call-frame information, frame-advance shrinking and stabs.
#ifndef SMITHY_LATER_H
#define SMITHY_LATER_H

#include "smithy/cond.h"
#include "smithy/dw2gencfi.h"
#include "smithy/dwarf2dbg.h"
#include "smithy/ehopt.h"
#include "smithy/listing.h"
#include "smithy/macro.h"
#include "smithy/stabs.h"

#endif
