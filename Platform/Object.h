#pragma once
// The object base of the library's classes: a run-time class name and the
// debug pair AssertValid / Dump.
//
// A class declares its run-time class with OLMIRA_RUNTIME_CLASS(Name) in its
// body. A class that does not (a class that reports its base's name) simply
// leaves it out.

#include <cstdint>
#include <string>

namespace platform {

// Receives the text of Dump calls.
class DumpContext {
 public:
  explicit DumpContext(std::string& out) : m_out(out) {}
  DumpContext& operator<<(const char* text);
  DumpContext& operator<<(const std::string& text);
  DumpContext& operator<<(long long number);
  DumpContext& operator<<(const void* address);

 private:
  std::string& m_out;
};

class LibObject {
 public:
  LibObject() = default;
  LibObject(const LibObject&) = default;
  LibObject& operator=(const LibObject&) = default;
  virtual ~LibObject() = default;

  virtual const char* GetRuntimeClassName() const { return "LibObject"; }

  // Debug check of the object's invariants; the base checks that the object
  // lies at a plausible address. Does nothing in release builds.
  virtual void AssertValid() const;
  // Writes "a <ClassName> at <address>\n".
  virtual void Dump(DumpContext& context) const;
};

}  // namespace platform

#define OLMIRA_RUNTIME_CLASS(Name) \
 public:                           \
  const char* GetRuntimeClassName() const override { return #Name; }
