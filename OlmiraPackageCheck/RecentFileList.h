#pragma once
// The recent-file list: the last documents opened or saved, newest first, at
// most a fixed number of entries. It lives in the program's profile, section
// "Recent File List", entries "File1" to "File<n>"; it is read once at
// start-up and written back whenever it changes, so that a crash loses none.
//
// Thread-safety: user-interface thread only.

#include <QString>
#include <QStringList>

class CRecentFileList {
 public:
  // REQUIRES: maxEntries > 0.
  explicit CRecentFileList(int maxEntries);

  // Reads the list from the profile; empty entries, duplicates and entries
  // past the maximum are dropped.
  void ReadList();
  // Writes the entries and removes the unused ones from the profile.
  void WriteList() const;

  // Puts `path` (made absolute) first, removing an older entry for it and the
  // oldest entry when the list is full. Writes the list.
  void Add(const QString& path);
  // Removes entry `index` (when it exists) and writes the list.
  void Remove(int index);

  const QStringList& Entries() const { return m_entries; }
  int MaxEntries() const { return m_maxEntries; }

  // The menu text of entry `index`: "&1 " and the path, shortened in the
  // middle when long, with '&' doubled so that it is not taken as a mnemonic.
  QString MenuText(int index) const;

  static const char* const kSection;

 private:
  int m_maxEntries;
  QStringList m_entries;
};
