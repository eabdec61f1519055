// Tables of cases: each row runs inside a trace that names it, so a failed expectation
// tells which row failed. A row names itself by a `name` member; a row without one is
// named by its place in the table.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace tomq::test {

template <class Case>
std::string caseName(const Case& c, std::size_t index) {
  if constexpr (requires { std::string(c.name); }) {
    return "case \"" + std::string(c.name) + "\"";
  } else {
    return "case #" + std::to_string(index);
  }
}

template <class Cases, class Check>
void forEachCase(const Cases& cases, Check&& check) {
  std::size_t index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(caseName(c, index++));
    check(c);
  }
}

}  // namespace tomq::test
