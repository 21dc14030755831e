/*
 * Builds the text of a DumpContext by appending each streamed piece to m_out: null C strings are
 * skipped, numbers are written in decimal and addresses in the %p form. LibObject::Dump writes one
 * line naming the object's runtime class and its address.
 */
#include "Platform/Object.h"

#include <cstdio>

namespace platform {

DumpContext& DumpContext::operator<<(const char* text) {
  if (text != nullptr) m_out += text;
  return *this;
}

DumpContext& DumpContext::operator<<(const std::string& text) {
  m_out += text;
  return *this;
}

DumpContext& DumpContext::operator<<(long long number) {
  m_out += std::to_string(number);
  return *this;
}

DumpContext& DumpContext::operator<<(const void* address) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", address);
  m_out += text;
  return *this;
}

void LibObject::AssertValid() const {}

void LibObject::Dump(DumpContext& context) const {
  context << "a " << GetRuntimeClassName() << " at " << static_cast<const void*>(this) << "\n";
}

}  // namespace platform
