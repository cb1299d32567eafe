# The linker on hundreds of objects with tens of thousands of symbols and
# relocations: `cmake --build build --target bench-lnk`.
add_custom_target(bench-lnk
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/lnk_bench.py ${CMAKE_BINARY_DIR}/bin
  DEPENDS lnk anvil bale
  USES_TERMINAL)
