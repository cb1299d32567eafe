/* The linker program.  */
#include "lnk/lnk.h"

int main(int argc, char **argv) { return lnk_main(argc, argv); }
