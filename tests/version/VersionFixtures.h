#pragma once
// The committed fixture files of the version tests.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace versiontest {

inline std::string FixturePath(const std::string& name) { return std::string(OLMIRA_VERSION_FIXTURES) + name; }

inline std::vector<std::uint8_t> ReadFixture(const std::string& name) {
  std::ifstream in(FixturePath(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace versiontest
