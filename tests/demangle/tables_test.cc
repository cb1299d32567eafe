// One table per engine: each row is demangled with its style current and
// its options, and must give exactly the expected text or no result.
#include <gtest/gtest.h>

#include <iterator>

#include "cases.h"

namespace {

template <size_t N>
void check_table(const demangle_case (&cases)[N]) {
  for (const demangle_case &c : cases) {
    SCOPED_TRACE(c.mangled);
    EXPECT_EQ(demangle_with(c.style, c.options, c.mangled), c.expected != nullptr ? c.expected : "<null>");
  }
}

TEST(DemangleTables, Itanium) { check_table(itanium_cases); }

TEST(DemangleTables, Legacy) { check_table(legacy_cases); }

TEST(DemangleTables, Ada) { check_table(ada_cases); }

}  // namespace
