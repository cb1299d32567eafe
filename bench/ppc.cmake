# The assembler's PowerPC layer: the data benchmark of anvil_bench.py plus
# 200,000 lines of mixed instructions, and four times as much:
# `cmake --build build --target bench-anvil-ppc`.
add_custom_target(bench-anvil-ppc
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/ppc_bench.py ${CMAKE_BINARY_DIR}/bin
  DEPENDS anvil
  USES_TERMINAL)
