#pragma once
// Where the package report's text goes while it is produced. Producers write
// each piece as soon as it is made and keep nothing behind, so the memory a
// report needs does not grow with the tree or the folder it reads; the caller
// picks the destination: a whole text (the window's document), standard
// output or a file (the headless command).
//
// Thread-safety: a sink belongs to the thread that writes the report.

#include <cstdio>
#include <string>
#include <string_view>

class ReportSink {
 public:
  virtual ~ReportSink() = default;
  // Appends `text`. A sink that fails remembers it (see the implementations);
  // producers go on writing, which costs nothing once the sink has failed.
  virtual void Write(std::string_view text) = 0;
};

// Collects the text in a caller's string.
class StringSink final : public ReportSink {
 public:
  explicit StringSink(std::string& text) : m_text(text) {}
  void Write(std::string_view text) override { m_text.append(text); }

 private:
  std::string& m_text;
};

// Writes to a C stream the caller owns (and flushes and closes).
class StreamSink final : public ReportSink {
 public:
  explicit StreamSink(std::FILE* stream) : m_stream(stream) {}
  void Write(std::string_view text) override;
  // False once a write failed; error() then tells why (an errno value).
  bool ok() const { return m_error == 0; }
  int error() const { return m_error; }

 private:
  std::FILE* m_stream;
  int m_error = 0;
};
