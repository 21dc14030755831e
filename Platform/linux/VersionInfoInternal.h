#pragma once
// The inner steps of the version-resource reader behind Platform/VersionInfo.h,
// open to the tests and the fuzz target so that they can feed it bytes from
// memory instead of files:
//   1. ReadVersionResource (VersionInfoPe.cpp) finds the RT_VERSION resource
//      of a PE32 or PE32+ image and copies its raw bytes;
//   2. BuildVersionBlock (VersionInfoBlock.cpp) walks that VS_VERSIONINFO and
//      writes the compact block that VerQueryValue reads;
//   3. AppendUtf8FromUtf16Le (VersionInfoUtf16.cpp) converts its texts.
// Every offset and length read from the input is checked before use.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::versioninfo {

// The largest version resource: its length field has 16 bits.
constexpr std::size_t kMaxResourceSize = 0xFFFF;

// Random access to the bytes of one file.
class ByteSource {
 public:
  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  virtual ~ByteSource() = default;

  // Copies `length` bytes from `offset` into `out`. False (and `out`
  // unspecified) when any of them lies outside the file or cannot be read.
  virtual bool Read(std::uint64_t offset, std::size_t length, std::uint8_t* out) = 0;
};

// The bytes of a file held in memory (the span must outlive the source).
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
  bool Read(std::uint64_t offset, std::size_t length, std::uint8_t* out) override;

 private:
  std::span<const std::uint8_t> m_bytes;
};

// The Windows language id of a POSIX locale name ("de_AT.UTF-8" gives
// 0x0c07, "de" 0x0407); 0 for "C", "POSIX" and languages without an id.
std::uint16_t LanguageIdOfLocale(std::string_view locale);
// The user's language: that of LC_ALL, else LC_MESSAGES, else LANG.
std::uint16_t UserLanguageId();

// Finds the version resource of a PE32 or PE32+ image (resource type 16, its
// first name, that name's language chosen as the Windows loader chooses it:
// neutral (0), the user's language (that very id, else the first of the same
// primary language), English (United States), else the first, the lowest id)
// and copies its bytes (at most
// kMaxResourceSize) into *resource. False when the file is no such image,
// has no version resource, or any structure on the way is out of bounds.
bool ReadVersionResource(ByteSource& source, std::vector<std::uint8_t>* resource);

// Walks a raw VS_VERSIONINFO resource and writes the block that VerQueryValue
// answers from into *block (replacing its content). False when the bytes are
// not a version resource (too short, or the root is not "VS_VERSION_INFO").
// A child whose length is too small or runs past its parent ends the walk at
// its level; what was read before it is kept.
bool BuildVersionBlock(std::span<const std::uint8_t> resource, std::vector<std::uint8_t>* block);

// Both steps over a file image in memory.
bool ReadVersionBlock(std::span<const std::uint8_t> file, std::vector<std::uint8_t>* block);

// Appends the UTF-8 form of UTF-16LE text (all of `bytes`; an odd last byte is
// ignored). A surrogate pair becomes one 4-byte sequence; an unpaired
// surrogate becomes U+FFFD. Zero units are converted like any other.
void AppendUtf8FromUtf16Le(std::span<const std::uint8_t> bytes, std::string* out);

}  // namespace platform::versioninfo
