#include "RegistryWalk.h"

#include <cstring>
#include <vector>

#include "OlmiraLib/LibFilePath.h"
#include "Platform/Trace.h"
#include "UtcTime.h"

namespace {

constexpr std::uint32_t kSubKeyNameCapacity = 260;

// Whether a path object holds `keyPath` whole and gives it back unchanged:
// a key path is at most 259 characters, and whatever the path object would
// read differently must not stand for the key.
bool PathObjectHolds(const std::string& keyPath) {
  if (keyPath.size() > LibFilePath::kMaxPathLength) return false;
  LibFilePath path(keyPath.c_str());
  return keyPath == path.GetFullPath();
}

class Walk {
 public:
  Walk(platform::HKEY root, RegistryVisitor& visitor, const RegistryWalkOptions& options)
      : m_root(root), m_visitor(visitor), m_options(options) {}

  void Start(const char* keyPath) {
    m_path = keyPath;
    if (!PathObjectHolds(m_path)) {
      OLMIRA_TRACE("Key path too long '%s'\n", m_path.c_str());
      return;
    }
    VisitBelow(m_root, m_path.c_str());
  }

 private:
  // Opens `name` below the open key `parent` (m_path already names it) and
  // visits it with its subtree.
  void VisitBelow(platform::HKEY parent, const char* name) {
    platform::HKEY key = nullptr;
    if (platform::RegOpenKeyEx(parent, name, platform::KEY_READ, &key) != platform::ERROR_SUCCESS) {
      OLMIRA_TRACE("Cannot open key '%s'\n", m_path.c_str());
      return;
    }
    VisitKey(key);
    VisitSubkeys(key);
    platform::RegCloseKey(key);
  }

  void VisitKey(platform::HKEY key) {
    std::uint32_t valueCount = 0;
    platform::FileTime lastWrite;
    std::tm calendar{};
    if (platform::RegQueryInfoKey(key, nullptr, &valueCount, &lastWrite) != platform::ERROR_SUCCESS ||
        !ToCalendar(lastWrite, &calendar)) {
      OLMIRA_TRACE("Cannot query key '%s'\n", m_path.c_str());
      m_visitor.OnKey(m_path, nullptr);
      return;
    }
    m_visitor.OnKey(m_path, &calendar);
    if (m_options.wholeValues) {
      VisitWholeValues(key, valueCount);
      return;
    }

    char name[RegistryValueView::kNameCapacity];
    std::uint8_t data[RegistryValueView::kDataCapacity];
    for (std::uint32_t index = 0; index < valueCount; ++index) {
      std::memset(name, 0, sizeof name);
      std::memset(data, 0, sizeof data);
      std::uint32_t nameLength = sizeof name;
      std::uint32_t dataLength = sizeof data;
      RegistryValueView value;
      if (platform::RegEnumValue(key, index, name, &nameLength, &value.type, data, &dataLength) !=
          platform::ERROR_SUCCESS) {
        m_visitor.OnUnreadableValue(m_path, index);
        continue;
      }
      value.name = name;
      value.data = data;
      value.dataLength = dataLength;
      m_visitor.OnValue(m_path, index, value);
    }
  }

  bool ToCalendar(platform::FileTime time, std::tm* calendar) const {
    if (!m_options.utcTimes) return platform::FileTimeToLocalTm(time, calendar);
    *calendar = UtcCalendar(UnixSeconds(time));
    return true;
  }

  // As the fixed-buffer loop, but the data buffer grows to what each value
  // needs, so no value is left out for its size.
  void VisitWholeValues(platform::HKEY key, std::uint32_t valueCount) {
    char name[RegistryValueView::kNameCapacity];
    for (std::uint32_t index = 0; index < valueCount; ++index) {
      RegistryValueView value;
      platform::LSTATUS status = platform::ERROR_MORE_DATA;
      std::uint32_t dataLength = 0;
      while (status == platform::ERROR_MORE_DATA) {
        std::memset(name, 0, sizeof name);
        std::uint32_t nameLength = sizeof name;
        dataLength = static_cast<std::uint32_t>(m_data.size());
        status = platform::RegEnumValue(key, index, name, &nameLength, &value.type, m_data.data(), &dataLength);
        // Only a data size beyond the buffer is worth another read; a name
        // that does not fit stays unreadable.
        if (status != platform::ERROR_MORE_DATA || dataLength <= m_data.size()) break;
        m_data.resize(dataLength);
      }
      if (status != platform::ERROR_SUCCESS) {
        m_visitor.OnUnreadableValue(m_path, index);
        continue;
      }
      value.name = name;
      value.data = m_data.data();
      value.dataLength = dataLength;
      m_visitor.OnValue(m_path, index, value);
    }
  }

  void VisitSubkeys(platform::HKEY key) {
    const std::size_t length = m_path.size();
    char name[kSubKeyNameCapacity];
    for (std::uint32_t index = 0;; ++index) {
      if (platform::RegEnumKey(key, index, name, kSubKeyNameCapacity) != platform::ERROR_SUCCESS) break;
      m_path += '\\';
      m_path += name;
      if (PathObjectHolds(m_path)) {
        VisitBelow(key, name);
      } else {
        OLMIRA_TRACE("Key path too long '%s'\n", m_path.c_str());
      }
      m_path.resize(length);
    }
  }

  platform::HKEY m_root;
  RegistryVisitor& m_visitor;
  RegistryWalkOptions m_options;
  std::vector<std::uint8_t> m_data = std::vector<std::uint8_t>(RegistryValueView::kDataCapacity);
  std::string m_path;  // the key being visited; grows and shrinks with the walk
};

}  // namespace

void WalkRegistryTree(platform::HKEY root, const char* keyPath, RegistryVisitor& visitor) {
  WalkRegistryTree(root, keyPath, visitor, RegistryWalkOptions{});
}

void WalkRegistryTree(platform::HKEY root, const char* keyPath, RegistryVisitor& visitor,
                      const RegistryWalkOptions& options) {
  Walk(root, visitor, options).Start(keyPath);
}
