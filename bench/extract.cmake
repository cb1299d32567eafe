# bale x of archives of 1,000 to 16,000 members, into an empty directory and
# over an earlier extraction: `cmake --build build --target bench-extract`;
# `extract_bench.py build/bin <another build's bin>` runs two side by side.
add_custom_target(bench-extract
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/extract_bench.py ${CMAKE_BINARY_DIR}/bin
  DEPENDS bale
  USES_TERMINAL)
