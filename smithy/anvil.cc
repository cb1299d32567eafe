// The assembler program.
#include "smithy/as.h"

int main(int argc, char **argv) { return anvil_main(argc, argv); }
