// Feeds arbitrary bytes to the version-resource reader, both as a file image
// and as a bare version resource, and queries every block it makes. A query
// answer must lie inside the block, and a text must end with its zero.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "Platform/VersionInfo.h"
#include "Platform/linux/VersionInfoInternal.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void Ask(const std::vector<std::uint8_t>& block, const char* query, bool text) {
  const void* value = nullptr;
  std::uint32_t length = 0;
  if (!platform::VerQueryValue(block.data(), query, &value, &length)) return;
  const auto* start = static_cast<const std::uint8_t*>(value);
  Check(start >= block.data() && start <= block.data() + block.size());
  Check(length <= static_cast<std::size_t>(block.data() + block.size() - start));
  if (text) {
    Check(length > 0 && start[length - 1] == 0);
  }
}

void Exercise(const std::vector<std::uint8_t>& block, std::span<const std::uint8_t> input) {
  const void* table = nullptr;
  std::uint32_t tableLength = 0;
  if (platform::VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &table, &tableLength)) {
    Ask(block, "\\VarFileInfo\\Translation", false);
    // The values of the first few translations, as the library asks them.
    for (std::uint32_t i = 0; i + 4 <= tableLength && i < 32; i += 4) {
      std::uint32_t entry = 0;
      std::memcpy(&entry, static_cast<const std::uint8_t*>(table) + i, sizeof entry);
      char query[64];
      std::snprintf(query, sizeof query, "\\StringFileInfo\\%08x\\ProductVersion", (entry << 16) | (entry >> 16));
      Ask(block, query, true);
    }
  }
  Ask(block, "\\StringFileInfo\\040904b0\\ProductVersion", true);
  Ask(block, "\\StringFileInfo\\040904B0\\companyname", true);
  // A query made of the input's last bytes, to reach odd paths.
  const std::size_t tail = input.size() < 48 ? input.size() : 48;
  std::string query(reinterpret_cast<const char*>(input.data() + input.size() - tail), tail);
  query = query.c_str();  // up to its first zero
  Ask(block, query.c_str(), query.find("StringFileInfo") != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  std::vector<std::uint8_t> block;
  if (platform::versioninfo::ReadVersionBlock(input, &block)) Exercise(block, input);
  if (platform::versioninfo::BuildVersionBlock(input, &block)) Exercise(block, input);
  return 0;
}
