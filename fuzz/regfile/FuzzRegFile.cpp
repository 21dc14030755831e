// libFuzzer target for the .reg reader. Any input must be accepted or refused
// without a crash; when it is accepted, its values written back out as a file
// must read in again as the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "olmira-reg/RegFileReader.h"
#include "olmira-reg/RegFileWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<regfile::RegOperation> operations;
  regfile::RegFileError error;
  if (!regfile::ParseRegFile(bytes, &operations, &error)) {
    if (error.line < 1 || error.reason.empty()) std::abort();
    return 0;
  }

  // One block per key operation, holding the values set under it.
  std::vector<regfile::RegKeyBlock> blocks;
  for (const regfile::RegOperation& operation : operations) {
    if (operation.kind == regfile::RegOperation::Kind::kCreateKey) {
      blocks.push_back({operation.key, {}});
    } else if (operation.kind == regfile::RegOperation::Kind::kSetValue) {
      if (blocks.empty() || !(blocks.back().key == operation.key)) std::abort();
      blocks.back().values.push_back(operation.value);
    }
  }
  std::string text;
  if (!regfile::WriteRegFile(blocks, &text, nullptr)) return 0;  // a name with a line break (CR inside quotes)
  std::vector<regfile::RegOperation> again;
  if (!regfile::ParseRegFile(text, &again, &error)) std::abort();
  std::size_t next = 0;
  for (const regfile::RegKeyBlock& block : blocks) {
    if (next >= again.size() || !(again[next].key == block.key)) std::abort();
    ++next;
    for (const regfile::RegValue& value : block.values) {
      if (next >= again.size() || !(again[next].value == value)) std::abort();
      ++next;
    }
  }
  if (next != again.size()) std::abort();
  return 0;
}
