// libFuzzer target for the RTF reader. Any input must be read or refused
// without a crash, and a refusal must say why. When it is read, our writer's
// file of that text is read again: after that one pass through the writer
// (which settles what a file may say in several ways, such as invalid UTF-8
// or runs without a font), writing and reading must give the same text back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "RtfReader.h"
#include "RtfWriter.h"

namespace {

RichText ReadOrAbort(const std::string& rtf) {
  RtfReadResult result = ReadRtf(rtf);
  if (!result.ok || result.text.paragraphs.empty()) std::abort();
  return std::move(result.text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const RtfReadResult result = ReadRtf(bytes);
  if (!result.ok) {
    if (result.error.empty() || result.errorOffset > size) std::abort();
    return 0;
  }
  if (result.text.paragraphs.empty()) std::abort();

  const std::string written = WriteRtf(result.text);
  const RichText settled = ReadOrAbort(written);
  const std::string rewritten = WriteRtf(settled);
  if (!(ReadOrAbort(rewritten) == settled)) std::abort();
  if (rewritten != written && !(ReadOrAbort(written) == settled)) std::abort();
  return 0;
}
