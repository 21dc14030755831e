#include "LibMessageParser.h"

#include <cstring>

#include "LibApplication.h"
#include "Platform/Trace.h"

namespace {

// Appends at most `limit` bytes of `text` to the zero-terminated `buffer` of
// `size` bytes. Never splits a UTF-8 character and always leaves the buffer
// terminated.
void AppendBounded(char* buffer, std::size_t size, const char* text, std::size_t limit) {
  const std::size_t used = std::strlen(buffer);
  if (used + 1 >= size) return;
  std::size_t count = std::strlen(text);
  if (count > limit) count = limit;
  if (count > size - 1 - used) count = size - 1 - used;
  if (count < std::strlen(text)) {
    // Back off to the start of a character.
    while (count > 0 && (static_cast<unsigned char>(text[count]) & 0xC0u) == 0x80u) --count;
  }
  std::memcpy(buffer + used, text, count);
  buffer[used + count] = '\0';
}

}  // namespace

LibMessageParser::LibMessageParser(std::uint32_t /*unused*/) {
  OLMIRA_ASSERT(s_parser == nullptr);
  s_parser = this;
  m_announcePending = 0;

  s_msgEndOfAcquisition = platform::RegisterMessage(kEndOfAcquisitionName);
  s_msgAbortAcquisition = platform::RegisterMessage(kAbortAcquisitionName);

  char name[kNameBufferSize] = {};
  AppendBounded(name, sizeof name, kApplicationPrefix, sizeof name);
  // Leave room for the reply's suffix, so both names stay whole and distinct.
  const std::size_t nameRoom = sizeof name - 1 - std::strlen(kApplicationPrefix) - std::strlen(kInUseSuffix);
  AppendBounded(name, sizeof name, LibApplication::GetName().c_str(), nameRoom);
  s_msgApplication = platform::RegisterMessage(name);

  AppendBounded(name, sizeof name, kInUseSuffix, sizeof name);
  s_msgApplicationInUse = platform::RegisterMessage(name);
}

LibMessageParser::~LibMessageParser() {
  if (s_parser == this) s_parser = nullptr;
}

void LibMessageParser::Hook1(std::uint32_t /*value*/) {}
void LibMessageParser::Hook2(std::uint32_t /*value*/) {}
void LibMessageParser::Hook3(std::uint32_t /*value*/) {}

LibMessageParser* LibMessageParser::GetInstance() {
  if (s_parser == nullptr) {
    OLMIRA_TRACE("Warning, LibMessageParser is not initialized...\n");
    s_parser = new LibMessageParser(0);  // the constructor also registers it
  }
  return s_parser;
}

void LibMessageParser::AnnounceApplication() {
  m_announcePending = 1;
  platform::PostBroadcast(s_msgApplication);
}

bool LibMessageParser::ParseMessage(const platform::Message& message) {
  // A failed registration leaves 0, which must not match anything.
  if (message.number == 0) return false;
  if (message.number == s_msgApplication) {
    if (m_announcePending == 1) {
      // Our own announce, back.
      m_announcePending = 0;
      return false;
    }
    // Another copy has just started: tell it this one is running.
    m_announcePending = 1;
    platform::PostBroadcast(s_msgApplicationInUse);
    return true;
  }
  if (message.number == s_msgApplicationInUse) {
    if (m_announcePending == 1) {
      // Our own reply, back.
      m_announcePending = 0;
    } else {
      // A copy that was already running answered our announce.
      LibApplication::CloseMainWindow();
    }
    return true;
  }
  return false;
}

void LibMessageParser::PostEndOfAcquisition() {
  OLMIRA_ASSERT(s_parser != nullptr);
  platform::PostBroadcast(s_msgEndOfAcquisition);
}

void LibMessageParser::PostAbortAcquisition() {
  OLMIRA_ASSERT(s_parser != nullptr);
  platform::PostBroadcast(s_msgAbortAcquisition);
}
