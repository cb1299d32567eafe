# bale and balemap on archives of thousands of members, strip on objects of
# 100,000 symbols: `cmake --build build --target bench-bale`.
add_custom_target(bench-bale
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/bale_bench.py ${CMAKE_BINARY_DIR}/bin
  DEPENDS bale balemap strip
  USES_TERMINAL)
