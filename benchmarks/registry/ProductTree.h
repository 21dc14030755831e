#pragma once
// A large product tree in the registry store, for benchmarks: the suite's key
// "Software\Trabeq\OLMIRA" with four levels below it
//   Product%02d\Module%02d\Component%02d\Item%03d
// and five values in every key (two texts, two numbers, 16 raw bytes).
//
// To reuse it (for example for a package-report benchmark): point
// OLMIRA_MACHINE_HIVE or OLMIRA_USER_HIVE at a file, call
// platform::RegCloseHives(), then BuildProductTree(root, shape). The default
// shape makes 100,113 keys and 500,565 values (about 60 MB) in some seconds;
// keep the file and set the variable again to use it in later runs.

#include <cstdint>
#include <string>

#include "Platform/Registry.h"

namespace benchtree {

struct TreeShape {
  // Subkeys of each level below the product key (Product, Module, Component, Item).
  std::uint32_t fanOut[4] = {10, 10, 10, 99};
  std::uint32_t valuesPerKey = 5;  // at most 5
};

struct TreeCounts {
  std::uint64_t keys = 0;
  std::uint64_t values = 0;
};

constexpr const char* kProductKey = "Software\\Trabeq\\OLMIRA";

// Writes the tree below `root` (in transactions of some thousand keys).
// Returns ERROR_SUCCESS and the numbers of keys and values made (the three
// keys of the product path and their values included).
platform::LSTATUS BuildProductTree(platform::HKEY root, const TreeShape& shape, TreeCounts* counts);

// Creates `path` below `root` (when missing) and sets one text value in it.
void SetText(platform::HKEY root, const char* path, const char* name, const std::string& text);

// Writes the values of one key as the tree has them.
platform::LSTATUS WriteKeyValues(platform::HKEY key, std::uint32_t seed, std::uint32_t count);

struct ScanTotals {
  std::uint64_t keys = 0;
  std::uint64_t values = 0;
  std::uint64_t bytes = 0;
};

// The reference the store is measured against: one SELECT over every key and
// value of the hive file, straight through SQLite, touching each column.
ScanTotals ScanHive(const std::string& hivePath);

// The SQLite library version the scan runs on.
const char* SqliteVersion();

}  // namespace benchtree
