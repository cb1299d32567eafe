# The linker on hundreds of objects with tens of thousands of symbols and
# relocations: `cmake --build build --target bench-lnk`.
add_custom_target(bench-lnk
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/lnk_bench.py ${CMAKE_BINARY_DIR}/bin
  DEPENDS lnk anvil bale
  USES_TERMINAL)

# A large build of the kind -ffunction-sections gives (1,000, 4,000 and
# 16,000 objects): `cmake --build build --target bench-lnk-large`.  To
# compare with another build of lnk on the same objects, with a check that
# the outputs are byte-identical, run the script by hand:
# `python3 bench/lnk_large_bench.py build/bin OTHER/bin`.
add_custom_target(bench-lnk-large
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/lnk_large_bench.py ${CMAKE_BINARY_DIR}/bin
  DEPENDS lnk anvil
  USES_TERMINAL)

# The library search over 1,000, 4,000 and 16,000 search directories and
# libraries: `cmake --build build --target bench-lnk-search`.  To compare
# with another build of lnk, with a check that the outputs are
# byte-identical: `python3 bench/lnk_search_bench.py build/bin OTHER/bin`.
add_custom_target(bench-lnk-search
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/lnk_search_bench.py ${CMAKE_BINARY_DIR}/bin
  DEPENDS lnk anvil bale
  USES_TERMINAL)

# lnk --relax on 1,000 to 64,000 calls of distinct far functions, each
# given a trampoline: `cmake --build build --target bench-lnk-relax`.  To
# compare with another build of lnk, with a check that the outputs are
# byte-identical: `python3 bench/lnk_relax_bench.py build/bin OTHER/bin`.
add_custom_target(bench-lnk-relax
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/lnk_relax_bench.py ${CMAKE_BINARY_DIR}/bin
  DEPENDS lnk anvil
  USES_TERMINAL)
