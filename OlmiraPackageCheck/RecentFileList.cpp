/*
 * Keeps recently used paths as absolute, cleaned strings, newest first and never more than
 * m_maxEntries of them. ReadList rebuilds the list from the profile values File1 to File<n>. Add
 * and Remove change the list and then call WriteList at once, which writes the entries in order
 * and deletes the unused values directly in the registry. MenuText only formats an entry for
 * display and reads no profile data.
 */
#include "RecentFileList.h"

#include <QDir>
#include <QFileInfo>

#include "OlmiraLib/LibApplication.h"
#include "Platform/Registry.h"
#include "Platform/Trace.h"

namespace {

constexpr int kMaxMenuPathLength = 60;

// The index is zero-based but the names start at one: index 0 gives "File1".
QByteArray EntryName(int index) { return "File" + QByteArray::number(index + 1); }

QString Absolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

}  // namespace

const char* const CRecentFileList::kSection = "Recent File List";

CRecentFileList::CRecentFileList(int maxEntries) : m_maxEntries(maxEntries) { OLMIRA_ASSERT(maxEntries > 0); }

void CRecentFileList::ReadList() {
  m_entries.clear();
  for (int i = 0; i < m_maxEntries; ++i) {
    const QString path =
        QString::fromStdString(LibApplication::GetProfileString(kSection, EntryName(i).constData(), ""));
    // Duplicates are matched as exact strings and the first one is kept, so the list read back can
    // be shorter than the values stored.
    if (!path.isEmpty() && !m_entries.contains(path)) m_entries.append(path);
  }
}

void CRecentFileList::WriteList() const {
  for (int i = 0; i < m_entries.size() && i < m_maxEntries; ++i) {
    if (!LibApplication::WriteProfileString(kSection, EntryName(i).constData(), m_entries[i].toUtf8().constData())) {
      // Stopping at the first failed write also skips the deletion of unused values below.
      OLMIRA_TRACE("Cannot write the recent file list\n");
      return;
    }
  }
  // Unused entries are removed, not left empty.
  const std::string sectionPath = LibApplication::GetProfileKeyPath() + "\\" + kSection;
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(platform::HKEY_CURRENT_USER, sectionPath.c_str(), platform::KEY_SET_VALUE, &key) !=
      platform::ERROR_SUCCESS) {
    return;
  }
  // With 3 entries and a maximum of 4, only "File4" is deleted; a value that is already absent
  // does no harm, since the result is not checked.
  for (int i = static_cast<int>(m_entries.size()); i < m_maxEntries; ++i) {
    platform::RegDeleteValue(key, EntryName(i).constData());
  }
  platform::RegCloseKey(key);
}

void CRecentFileList::Add(const QString& path) {
  const QString absolute = Absolute(path);
  // Because paths are compared after Absolute, two spellings of the same file collapse into a
  // single entry.
  m_entries.removeAll(absolute);
  m_entries.prepend(absolute);
  while (m_entries.size() > m_maxEntries) m_entries.removeLast();
  WriteList();
}

void CRecentFileList::Remove(int index) {
  if (index < 0 || index >= m_entries.size()) return;
  m_entries.removeAt(index);
  WriteList();
}

QString CRecentFileList::MenuText(int index) const {
  if (index < 0 || index >= m_entries.size()) return {};
  QString path = QDir::toNativeSeparators(m_entries[index]);
  if (path.size() > kMaxMenuPathLength) {
    // Keep the start of the path and the whole file name.
    const QString name = QFileInfo(path).fileName();
    // For a 20-character name, head is 60 - 20 - 4 = 36, so the text is 36 + 3 + 1 + 20 = 60
    // characters; a name of 57 or more characters keeps 3 characters of head and overruns the
    // limit.
    const qsizetype head = std::max<qsizetype>(3, kMaxMenuPathLength - name.size() - 4);
    path = path.left(head) + QStringLiteral("...") + QDir::separator() + name;
  }
  path.replace(QLatin1Char('&'), QStringLiteral("&&"));
  // Entry 0 becomes "&1 " followed by the path, which gives the user the mnemonic 1.
  return QStringLiteral("&%1 %2").arg(index + 1).arg(path);
}
