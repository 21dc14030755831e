// Finding the version resource in a PE32 or PE32+ image: DOS header, PE
// signature, COFF header, optional header, resource data directory, section
// table, then the resource directory tree (type 16, first name, first
// language) down to its data entry.
//
// Each structure is read through the ByteSource as it is needed; every
// offset comes from the file and is checked (in 64-bit arithmetic, so no sum
// wraps) against the section it must lie in before it is read.

#include <algorithm>
#include <cstring>

#include "Platform/linux/VersionInfoInternal.h"

namespace platform::versioninfo {
namespace {

constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kPeOffsetField = 0x3C;
constexpr std::size_t kCoffHeaderSize = 24;  // "PE\0\0" and the COFF file header
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kHighBit = 0x80000000U;
constexpr std::size_t kDirectoryHeaderSize = 16;
constexpr std::size_t kDirectoryEntrySize = 8;
constexpr std::size_t kDataEntrySize = 16;
// The smallest version resource: a node header (three 16-bit fields).
constexpr std::size_t kMinResourceSize = 6;

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

struct Section {
  std::uint32_t virtualAddress = 0;
  std::uint32_t virtualSize = 0;
  std::uint32_t rawSize = 0;
  std::uint32_t rawOffset = 0;
};

// The image as far as the resource lookup needs it.
class Image {
 public:
  explicit Image(ByteSource& source) : m_source(source) {}

  // Reads the headers and the section table; false when they are no PE32 or
  // PE32+ headers or the image has no resource directory.
  bool Open() {
    std::uint8_t dos[kDosHeaderSize];
    if (!m_source.Read(0, sizeof dos, dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    const std::uint64_t peOffset = Le32(dos + kPeOffsetField);

    std::uint8_t coff[kCoffHeaderSize];
    if (!m_source.Read(peOffset, sizeof coff, coff)) return false;
    if (std::memcmp(coff, "PE\0\0", 4) != 0) return false;
    const std::uint16_t sectionCount = Le16(coff + 6);
    const std::uint16_t optionalSize = Le16(coff + 20);
    const std::uint64_t optionalOffset = peOffset + kCoffHeaderSize;

    // Magic, then the count of data directories and the directories, whose
    // places differ between PE32 and PE32+.
    std::uint8_t magicBytes[2];
    if (optionalSize < sizeof magicBytes || !m_source.Read(optionalOffset, sizeof magicBytes, magicBytes)) {
      return false;
    }
    std::size_t countField = 0;
    if (Le16(magicBytes) == kMagicPe32) {
      countField = 92;
    } else if (Le16(magicBytes) == kMagicPe32Plus) {
      countField = 108;
    } else {
      return false;
    }
    const std::size_t directoriesField = countField + 4;
    const std::size_t resourceField = directoriesField + kResourceDirectoryIndex * 8;
    if (optionalSize < resourceField + 8) return false;
    std::uint8_t count[4];
    std::uint8_t resource[8];
    if (!m_source.Read(optionalOffset + countField, sizeof count, count) ||
        !m_source.Read(optionalOffset + resourceField, sizeof resource, resource)) {
      return false;
    }
    if (Le32(count) <= kResourceDirectoryIndex) return false;
    m_resourceBase = Le32(resource);
    if (m_resourceBase == 0 || Le32(resource + 4) == 0) return false;

    if (sectionCount == 0) return false;
    std::vector<std::uint8_t> table(static_cast<std::size_t>(sectionCount) * kSectionHeaderSize);
    if (!m_source.Read(optionalOffset + optionalSize, table.size(), table.data())) return false;
    m_sections.reserve(sectionCount);
    for (std::size_t i = 0; i < sectionCount; ++i) {
      const std::uint8_t* header = table.data() + i * kSectionHeaderSize;
      m_sections.push_back({Le32(header + 12), Le32(header + 8), Le32(header + 16), Le32(header + 20)});
    }
    return true;
  }

  // Reads `length` bytes at a relative virtual address. They must lie in one
  // section's raw data.
  bool ReadAt(std::uint64_t rva, std::size_t length, std::uint8_t* out) {
    for (const Section& section : m_sections) {
      const std::uint64_t start = section.virtualAddress;
      const std::uint64_t extent = section.virtualSize != 0 ? section.virtualSize : section.rawSize;
      if (rva < start || rva - start >= extent) continue;
      const std::uint64_t inside = rva - start;
      if (inside + length > section.rawSize) return false;
      return m_source.Read(section.rawOffset + inside, length, out);
    }
    return false;
  }

  // Reads `length` bytes at an offset into the resource directory tree.
  bool ReadResource(std::uint64_t offset, std::size_t length, std::uint8_t* out) {
    return ReadAt(m_resourceBase + offset, length, out);
  }

 private:
  ByteSource& m_source;
  std::uint32_t m_resourceBase = 0;
  std::vector<Section> m_sections;
};

struct DirectoryEntry {
  std::uint32_t name = 0;  // an identifier, or (high bit set) the offset of a name
  std::uint32_t target = 0;  // (high bit set) a sub-directory, or a data entry
};

// The number of named entries and of all entries of the directory at `offset`.
bool ReadEntryCounts(Image& image, std::uint32_t offset, std::uint32_t* named, std::uint32_t* total) {
  std::uint8_t header[kDirectoryHeaderSize];
  if (!image.ReadResource(offset, sizeof header, header)) return false;
  *named = Le16(header + 12);
  *total = *named + Le16(header + 14);
  return true;
}

// Entry `index` of the directory at `offset` (the caller checks the count).
bool ReadEntry(Image& image, std::uint32_t offset, std::uint32_t index, DirectoryEntry* entry) {
  std::uint8_t raw[kDirectoryEntrySize];
  if (!image.ReadResource(std::uint64_t{offset} + kDirectoryHeaderSize + std::uint64_t{index} * kDirectoryEntrySize,
                          sizeof raw, raw)) {
    return false;
  }
  entry->name = Le32(raw);
  entry->target = Le32(raw + 4);
  return true;
}

// The first entry (named or not) of the directory at `offset`.
bool ReadFirstEntry(Image& image, std::uint32_t offset, DirectoryEntry* entry) {
  std::uint32_t named = 0;
  std::uint32_t total = 0;
  return ReadEntryCounts(image, offset, &named, &total) && total > 0 && ReadEntry(image, offset, 0, entry);
}

// The entry of the language directory at `offset` that the Windows loader
// takes for a neutral request: neutral, the user's language (that very id,
// else the first of the same primary language), English (United States),
// else the first. Entries stand in ascending id order, so "first" is lowest.
bool ChooseLanguageEntry(Image& image, std::uint32_t offset, DirectoryEntry* chosen) {
  constexpr std::uint32_t kNeutral = 0x0000;
  constexpr std::uint32_t kEnglishUs = 0x0409;
  constexpr std::uint32_t kPrimaryMask = 0x03ff;
  std::uint32_t named = 0;
  std::uint32_t total = 0;
  if (!ReadEntryCounts(image, offset, &named, &total) || total == 0) return false;
  const std::uint32_t user = UserLanguageId();
  // Ranks: 0 neutral, 1 the user's id, 2 the user's language, 3 English, 4 any.
  int best = 5;
  for (std::uint32_t i = 0; i < total && best > 0; ++i) {
    DirectoryEntry entry;
    if (!ReadEntry(image, offset, i, &entry)) return false;
    int rank = 4;
    if (entry.name == kNeutral) {
      rank = 0;
    } else if (user != 0 && entry.name == user) {
      rank = 1;
    } else if (user != 0 && (entry.name & kHighBit) == 0 && (entry.name & kPrimaryMask) == (user & kPrimaryMask)) {
      rank = 2;
    } else if (entry.name == kEnglishUs) {
      rank = 3;
    }
    if (rank < best) {
      best = rank;
      *chosen = entry;
    }
  }
  return true;
}

// The sub-directory offset of the root directory's entry for type 16, if any.
bool FindVersionType(Image& image, std::uint32_t* subdirectory) {
  std::uint32_t named = 0;
  std::uint32_t total = 0;
  if (!ReadEntryCounts(image, 0, &named, &total)) return false;
  // Identifiers follow the names; the search does not rely on their order.
  for (std::uint32_t i = named; i < total; ++i) {
    DirectoryEntry entry;
    if (!ReadEntry(image, 0, i, &entry)) return false;
    if (entry.name == kRtVersion) {
      if ((entry.target & kHighBit) == 0) return false;
      *subdirectory = entry.target & ~kHighBit;
      return true;
    }
  }
  return false;
}

}  // namespace

bool MemorySource::Read(std::uint64_t offset, std::size_t length, std::uint8_t* out) {
  if (offset > m_bytes.size() || length > m_bytes.size() - offset) return false;
  if (length != 0) std::memcpy(out, m_bytes.data() + offset, length);
  return true;
}

bool ReadVersionResource(ByteSource& source, std::vector<std::uint8_t>* resource) {
  Image image(source);
  if (!image.Open()) return false;

  std::uint32_t names = 0;
  if (!FindVersionType(image, &names)) return false;
  DirectoryEntry name;
  if (!ReadFirstEntry(image, names, &name) || (name.target & kHighBit) == 0) return false;
  DirectoryEntry language;
  if (!ChooseLanguageEntry(image, name.target & ~kHighBit, &language) || (language.target & kHighBit) != 0) {
    return false;
  }

  std::uint8_t dataEntry[kDataEntrySize];
  if (!image.ReadResource(language.target, sizeof dataEntry, dataEntry)) return false;
  const std::uint32_t dataRva = Le32(dataEntry);
  const std::size_t size = std::min<std::size_t>(Le32(dataEntry + 4), kMaxResourceSize);
  if (size < kMinResourceSize) return false;
  resource->resize(size);
  return image.ReadAt(dataRva, size, resource->data());
}

bool ReadVersionBlock(std::span<const std::uint8_t> file, std::vector<std::uint8_t>* block) {
  MemorySource source(file);
  std::vector<std::uint8_t> resource;
  return ReadVersionResource(source, &resource) && BuildVersionBlock(resource, block);
}

}  // namespace platform::versioninfo
