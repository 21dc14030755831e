// LibRegistry: the current session and the session list.
#include <cstdio>
#include <cstring>

#include "OlmiraLib/LibRegistry.h"
#include "OlmiraLib/LibRegistryText.h"
#include "Platform/Trace.h"

const char* LibRegistry::GetCurrentSession() {
  return GetUserString("CurrentSession", libregistry::kDefaultSession);
}

void LibRegistry::SetCurrentSession(const char* sessionName) {
  OLMIRA_ASSERT(sessionName != nullptr);
  if (sessionName == nullptr) return;
  SetUserString("CurrentSession", sessionName);
}

std::int32_t LibRegistry::GetSessionCount() {
  OpenSessionKey("");
  std::int32_t count = 0;
  char name[260];
  for (std::uint32_t index = 0;; ++index) {
    std::uint32_t nameLength = sizeof name;
    if (platform::RegEnumKeyEx(s_sessionKey, index, name, &nameLength, nullptr, nullptr, nullptr) !=
        platform::ERROR_SUCCESS) {
      break;
    }
    ++count;
  }
  CloseSessionKey();
  return count;
}

const char* LibRegistry::GetSessionName(std::uint16_t index) {
  OpenSessionKey("");
  std::uint32_t nameLength = sizeof m_valueBuffer - 1;
  const bool found = platform::RegEnumKeyEx(s_sessionKey, index, m_valueBuffer, &nameLength, nullptr, nullptr,
                                            nullptr) == platform::ERROR_SUCCESS;
  // An index at or past the count is a caller error; it yields "".
  OLMIRA_ASSERT(found);
  if (!found) m_valueBuffer[0] = '\0';
  CloseSessionKey();
  return m_valueBuffer;
}

void LibRegistry::DeleteSession(const char* sessionName) {
  if (sessionName == nullptr || sessionName[0] == '\0') return;
  // Key names compare without regard to case, so "Default" is the default
  // session too. A backslash would reach past one session: below it, or
  // (with nothing after it) the Sessions key itself.
  if (libregistry::EqualsIgnoringAsciiCase(sessionName, libregistry::kDefaultSession)) return;
  if (std::strchr(sessionName, '\\') != nullptr) return;

  char path[260];
  const int length = std::snprintf(path, sizeof path, "Sessions\\%s", sessionName);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) return;  // no such session can exist
  OpenUserKey();
  OLMIRA_VERIFY(platform::RegDeleteKey(s_userKey, path) == platform::ERROR_SUCCESS);
  CloseUserKey();
}
