# bale and balemap on archives of thousands of members, strip on objects of
# 100,000 symbols: `cmake --build build --target bench-bale`.
add_custom_target(bench-bale
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/bale_bench.py ${CMAKE_BINARY_DIR}/bin
  DEPENDS bale balemap strip
  USES_TERMINAL)

# strip of an archive (in place and to another) and of many files in place,
# and bale m of half an archive's members, at 1,000, 4,000 and 16,000
# pieces: `cmake --build build --target bench-members`.  To compare with
# another build, with a check that the outputs are byte-identical:
# `python3 bench/members_bench.py build/bin OTHER/bin`.
add_custom_target(bench-members
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/members_bench.py ${CMAKE_BINARY_DIR}/bin
  DEPENDS strip bale anvil
  USES_TERMINAL)
