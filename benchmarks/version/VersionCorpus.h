#pragma once
// A folder of generated Windows programs and libraries for benchmarks that
// read product versions (the version reader, the installed-files listing).
//
// The files are copies of the committed test fixtures (tests/version/fixtures),
// made larger to varied sizes up to several MB: most of the padding goes
// between the headers and the first section (as a large code section would
// put it, so the resources lie far into the file), some is appended after the
// last section. Some files have no version resource, some a German first
// translation, some three translations. The mix and the sizes follow a seed,
// so a run can be repeated.
//
// Usage:
//   const auto files = versioncorpus::Generate(fixtures, folder, 1000, 1);
//   for (const auto& file : files) ... folder / file.name ...

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace versioncorpus {

struct GeneratedFile {
  std::string name;             // file name inside the folder
  std::string fixture;          // the fixture it was made from
  std::uintmax_t size = 0;      // bytes
  std::string productVersion;   // what LibFileVersion::GetProductVersion(4) must give
};

namespace detail {

struct Origin {
  const char* fixture;
  const char* extension;
  const char* productVersion;
  int weight;  // share in percent
};

// The mix of the folder.
inline constexpr Origin kOrigins[] = {
    {"app64.exe", "exe", "1. 0. 0. 1", 35},
    {"app32.exe", "exe", "5.1.0.12", 10},
    {"german.exe", "exe", "2. 5. 0. 0", 10},  // German first translation
    {"multi.exe", "exe", "4.0.0.3 en", 10},   // a second and third translation
    {"noversion.exe", "exe", "", 5},          // resources, none of them a version
    {"noresource.exe", "exe", "", 5},         // no resources at all
    {"lib64.dll", "dll", "3.2.1.0", 15},
    {"lib32.dll", "dll", "3.2.1.0", 10},
};

inline std::uint32_t Get32(const std::vector<char>& b, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, b.data() + at, sizeof value);
  return value;
}

inline void Put32(std::vector<char>& b, std::size_t at, std::uint32_t value) {
  std::memcpy(b.data() + at, &value, sizeof value);
}

// Moves every section's raw data `shift` bytes further into the file (a
// multiple of the file alignment), leaving a gap after the headers.
inline std::vector<char> ShiftSections(const std::vector<char>& image, std::uint32_t shift) {
  const std::size_t pe = Get32(image, 0x3C);
  const std::size_t sections = pe + 24 + static_cast<std::uint16_t>(Get32(image, pe + 20) & 0xFFFF);
  const std::size_t count = Get32(image, pe + 6) & 0xFFFF;
  std::uint32_t firstRaw = static_cast<std::uint32_t>(image.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t raw = Get32(image, sections + 40 * i + 20);
    if (raw != 0) firstRaw = std::min(firstRaw, raw);
  }
  std::vector<char> out(image.begin(), image.begin() + firstRaw);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t field = sections + 40 * i + 20;
    if (Get32(out, field) != 0) Put32(out, field, Get32(out, field) + shift);
  }
  out.resize(out.size() + shift, '\xCC');
  out.insert(out.end(), image.begin() + firstRaw, image.end());
  return out;
}

}  // namespace detail

// Fills `folder` (created if needed) with `count` files named prog0000.exe,
// lib0001.dll, ... made from the fixtures in `fixtures`; returns them in the
// order made. Sizes: about 60 % below 64 KiB, 30 % up to 1 MiB, 10 % up to 6 MiB.
inline std::vector<GeneratedFile> Generate(const std::filesystem::path& fixtures,
                                           const std::filesystem::path& folder, std::size_t count,
                                           std::uint32_t seed) {
  std::filesystem::create_directories(folder);
  std::mt19937 random(seed);
  std::vector<int> weights;
  for (const auto& origin : detail::kOrigins) weights.push_back(origin.weight);
  std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
  std::uniform_int_distribution<int> percent(0, 99);

  std::vector<std::vector<char>> images;
  for (const auto& origin : detail::kOrigins) {
    std::ifstream in(fixtures / origin.fixture, std::ios::binary);
    images.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::vector<GeneratedFile> files;
  files.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t which = pick(random);
    const detail::Origin& origin = detail::kOrigins[which];

    const int band = percent(random);
    const std::uint32_t limit = band < 60 ? 64U << 10 : band < 90 ? 1U << 20 : 6U << 20;
    const std::uint32_t padding = std::uniform_int_distribution<std::uint32_t>(0, limit)(random) & ~0x1FFU;
    const bool appended = percent(random) < 20;
    std::vector<char> image = appended ? images[which] : detail::ShiftSections(images[which], padding);
    if (appended) image.resize(image.size() + padding, '\xCC');

    char name[32];
    std::snprintf(name, sizeof name, "%s%04zu.%s", origin.extension[0] == 'e' ? "prog" : "lib", i,
                  origin.extension);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    files.push_back({name, origin.fixture, image.size(), origin.productVersion});
  }
  return files;
}

}  // namespace versioncorpus
