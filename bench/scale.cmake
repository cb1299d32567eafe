# Growth with the number of pieces (archive members, inputs past the
# descriptor limit, sections of one object under --gc-sections, units for
# inspex -S, archive members needed in reverse order, symbols of a program,
# objects of a relocatable link for strip --strip-unneeded), at 1,000, 4,000
# and 16,000: `cmake --build build --target bench-scale`.  To compare with
# another build, with a check that the outputs are byte-identical, run the
# script by hand: `python3 bench/scale_bench.py build/bin OTHER/bin`.
add_custom_target(bench-scale
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/scale_bench.py ${CMAKE_BINARY_DIR}/bin
  DEPENDS anvil bale inspex lnk strip symtell
  USES_TERMINAL)
