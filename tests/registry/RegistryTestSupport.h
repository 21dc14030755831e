/*
 * Wraps the registry calls the tests repeat. Key owns one handle and closes it on Reset, on reuse
 * through out, and on destruction. The free functions create keys, write text and 32-bit numbers,
 * read text back, read a key's last-write time, and check a hive file with SQLite. Create passes
 * Key::out, so any handle the Key already held is closed first. GetText returns failures as text,
 * so tests can compare errors and values with the same EXPECT_EQ.
 */
#pragma once
// Small helpers shared by the registry store's tests.

#ifndef _WIN32
#include <sqlite3.h>
#endif

#include <cstdint>
#include <filesystem>
#include <string>

#include "Platform/Registry.h"

namespace registrytest {

// Owns a key handle and closes it.
class Key {
 public:
  Key() = default;
  explicit Key(platform::HKEY key) : m_key(key) {}
  ~Key() { Reset(); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  platform::HKEY get() const { return m_key; }
  // The current handle is closed before its address is handed out, so a Key reused as an output
  // does not leak its earlier handle.
  platform::HKEY* out() {
    Reset();
    return &m_key;
  }
  // Ownership passes to the caller, who must close the returned handle; the Key is left empty.
  platform::HKEY Release() {
    platform::HKEY key = m_key;
    m_key = nullptr;
    return key;
  }
  void Reset() {
    if (m_key != nullptr) platform::RegCloseKey(m_key);
    m_key = nullptr;
  }

 private:
  platform::HKEY m_key = nullptr;
};

inline platform::LSTATUS Create(platform::HKEY parent, const char* path, Key* key,
                                std::uint32_t access = platform::KEY_ALL_ACCESS) {
  return platform::RegCreateKeyEx(parent, path, "class", access, key->out());
}

inline platform::LSTATUS SetText(platform::HKEY key, const char* name, const std::string& text) {
  return platform::RegSetValueEx(key, name, platform::REG_SZ,
                                 reinterpret_cast<const std::uint8_t*>(text.c_str()),
                                 static_cast<std::uint32_t>(text.size() + 1));
}

inline platform::LSTATUS SetNumber(platform::HKEY key, const char* name, std::uint32_t number) {
  // Bytes are laid out low byte first whatever the host order: 0x01020304 becomes 04 03 02 01.
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                                 static_cast<std::uint8_t>(number >> 16),
                                 static_cast<std::uint8_t>(number >> 24)};
  return platform::RegSetValueEx(key, name, platform::REG_DWORD, bytes, 4);
}

// The text of a value, or "<error N>".
inline std::string GetText(platform::HKEY key, const char* name) {
  // The buffer starts zeroed, so data shorter than the buffer that lacks its own terminator still
  // reads as a terminated string.
  char buffer[1024] = {};
  std::uint32_t size = sizeof buffer;
  std::uint32_t type = 0;
  const platform::LSTATUS status =
      platform::RegQueryValueEx(key, name, &type, reinterpret_cast<std::uint8_t*>(buffer), &size);
  if (status != platform::ERROR_SUCCESS) return "<error " + std::to_string(status) + ">";
  return std::string(buffer);
}

inline platform::FileTime LastWrite(platform::HKEY key) {
  platform::FileTime time;
  platform::RegQueryInfoKey(key, nullptr, nullptr, &time);
  return time;
}

// "ok" when SQLite finds the hive file sound and every key's count of
// subkeys matches its subkeys; otherwise what is wrong.
// (The Windows registry has no hive file of ours: always "ok" there.)
inline std::string IntegrityCheck(const std::string& path) {
#ifdef _WIN32
  static_cast<void>(path);
  return "ok";
#else
  // A hive file that does not exist counts as sound.
  if (!std::filesystem::exists(path)) return "ok";
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  // Returns the first column of the first row as text, or "cannot run " followed by the SQL when
  // preparing or stepping yields no row.
  auto first = [&](const char* sql) {
    std::string text = "cannot run " + std::string(sql);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    return text;
  };
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    result = first("PRAGMA integrity_check");
    const std::string wrongCounts =
        first("SELECT count(*) FROM keys k WHERE subkeys <> (SELECT count(*) FROM keys c WHERE c.parent = k.id)");
    // An integrity_check failure is reported first; a wrong count replaces "ok" only when the file
    // is sound, e.g. "3 keys with a wrong count of subkeys".
    if (result == "ok" && wrongCounts != "0") result = wrongCounts + " keys with a wrong count of subkeys";
  }
  // Closing runs even when the open failed, and sqlite3_close accepts a null handle.
  sqlite3_close(db);
  return result;
#endif
}

}  // namespace registrytest
