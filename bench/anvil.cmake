# The assembler on a generated source of 200,000 lines (data directives,
# labels, expressions) and on four times as much:
# `cmake --build build --target bench-anvil`.
add_custom_target(bench-anvil
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/anvil_bench.py ${CMAKE_BINARY_DIR}/bin
  DEPENDS anvil
  USES_TERMINAL)
