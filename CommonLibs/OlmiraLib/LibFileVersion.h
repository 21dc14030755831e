#pragma once
// LibFileVersion: the version resource of one executable or library file,
// answering string values in the file's first translation (the first entry
// of its "\VarFileInfo\Translation" table). Its main product is the product
// version that the installed-files listing prints beside each program.
//
// A reader is made for one file, asked and destroyed. It loads in its
// constructor; a file without a version resource, a resource without a
// translation entry, a file that cannot be read, or a path longer than 259
// characters leave it invalid, and an invalid reader answers empty texts.
// Nothing is reported.
//
// Texts are 8-bit UTF-8 (the platform converts the resource's UTF-16).
//
// Thread-safety: none; a reader belongs to the thread that made it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class LibFileVersion {
 public:
  // The longest file path the reader takes (characters, without the zero).
  static constexpr std::size_t kMaxPathLength = 259;
  // Size of the value buffer: a value keeps at most kValueTextSize - 1 bytes.
  static constexpr std::size_t kValueTextSize = 512;

  // Reads the version resource of the running program's own executable file.
  LibFileVersion();
  // Reads the version resource of `path`. REQUIRES: path != nullptr.
  explicit LibFileVersion(const char* path);
  ~LibFileVersion();
  // A reader owns its blocks: no copies.
  LibFileVersion(const LibFileVersion&) = delete;
  LibFileVersion& operator=(const LibFileVersion&) = delete;

  // (Re)reads the version resource of `path`, dropping what was loaded
  // before. Returns IsValid(). A path longer than kMaxPathLength characters
  // is not read (a shortened path could name another file).
  bool Load(const char* path);

  // Whether loading succeeded: the file has a version resource with at least
  // one translation entry.
  bool IsValid() const { return m_isValid != 0; }

  // The string value `name` (matched without regard to ASCII case) of the
  // first translation, or an empty text when it does not exist. A value
  // longer than 511 bytes is cut to at most 511 bytes, never inside a UTF-8
  // character. A name that makes the query path longer than 255 characters
  // gives an empty text.
  // The text lives in the reader's value buffer and is overwritten by the
  // next call; it stays valid until then or the reader's destruction.
  // REQUIRES: IsValid() (an invalid reader answers a static empty text) and
  // name != nullptr.
  const char* GetStringValue(const char* name);

  // The "ProductVersion" text with every ',' made '.', other characters (such
  // as blanks) kept: "1, 0, 0, 1" gives "1. 0. 0. 1". `parts` of 4 or more
  // gives it whole; 1 to 3 gives the text before the parts-th '.' ("5.1.0.12"
  // with 2 gives "5.1"), or the whole text when it holds fewer points; 0 or
  // less gives an empty text. An invalid reader gives an empty text.
  std::string GetProductVersion(int parts);

  // The first translation: language in the high 16 bits, code page in the
  // low 16 bits (0x040904b0 for US English, Unicode); 0 until loaded.
  std::uint32_t GetTranslation() const { return m_translation; }

 private:
  void Release();

  std::uint32_t m_translation = 0;
  std::unique_ptr<std::uint8_t[]> m_versionData;  // the platform's version block
  std::unique_ptr<char[]> m_valueText;            // kValueTextSize bytes
  std::int32_t m_isValid = 0;
};
