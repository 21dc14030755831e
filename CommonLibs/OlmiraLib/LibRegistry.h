#pragma once
// LibRegistry: the one settings object of every program of the suite.
//
// It owns the suite's registry layout:
//   HKEY_CURRENT_USER\Software\Trabeq\<product>                  user product key
//   HKEY_LOCAL_MACHINE\Software\Trabeq\<product>                 machine product key
//   HKEY_CURRENT_USER\Software\Trabeq\<product>\Sessions\<name>  session key
//   HKEY_LOCAL_MACHINE\Software\Trabeq\<product>\Patients        machine patient counters
// and the typed value operations that the rest of the library builds on:
// storage folders, sessions, the operating-system description, the patient
// counters of the base INI file ("OlmiraBase.ini", section "Patients").
//
// Absent settings are never errors: every read has a default. Defaults read
// through the user product key or a session key are written back; reads of
// the machine product key never write. Registry failures are not reported to
// callers (except by the two machine setters); debug builds flag them with an
// assertion.
//
// One instance per process. The first construction for a user copies the
// machine product tree into the user product tree, marks the user product key
// with the value "XP-2000", and fills the base INI's "Patients" section from
// the machine patient counters when no base INI exists yet. Later
// constructions, in any program of the suite, find the marker and copy
// nothing. The copy and the marker are written in one transaction of the user
// hive, which re-checks the marker first: two programs starting at once for a
// new user make one complete copy between them.
// The base INI's lock is taken before that transaction commits and held until
// the migration is over, so a program that increments a counter right after
// the copy shows waits for the migrated counters. Until the migration has run
// (or found nothing to do) the marker holds the text "patients not migrated
// yet", and every construction tries the migration again; then it becomes
// the empty text.
//
// Texts returned as `const char*` point into the object's value buffer and
// stay valid until the next text-returning call on the same object. Folders
// are delivered into a caller's LibFilePath.
//
// Thread-safety: none. The three key handles are class-wide and the value
// buffer is per object: use the instance from one thread, and do not nest
// operations that open the same shared key.

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Object.h"
#include "Platform/OsVersion.h"
#include "Platform/Registry.h"

class LibFilePath;
class LibPatientInfo;
namespace platform {
class FileLock;
}

class LibRegistry : public platform::LibObject {
  OLMIRA_RUNTIME_CLASS(LibRegistry)

 public:
  // Makes this object the one instance; an instance that exists already is
  // deleted first (trace line "Warning, instance registry re-created"), so a
  // pointer kept to it must not be used afterwards. Runs the one-time copy
  // described above. `productName` (REQUIRES: not null) names the product
  // key; at most 255 characters are kept, and a longer name is cut.
  // REQUIRES: the object is made with new (a later construction deletes it).
  explicit LibRegistry(const char* productName);
  // Ends the instance: no instance, empty product name. Closes no key.
  ~LibRegistry() override;
  LibRegistry(const LibRegistry&) = delete;
  LibRegistry& operator=(const LibRegistry&) = delete;

  // The one instance; when there is none, writes the trace line
  // "Warning : registry was not created" and creates one named "Olmira".
  static LibRegistry* GetInstance();

  // How the programs create their instance at start-up: checks first that the
  // user hive can be used. When it cannot (it cannot be opened or created),
  // writes a trace line with the problem and returns nullptr, changing
  // nothing; otherwise returns `new LibRegistry(productName)`, owned by the
  // caller.
  static LibRegistry* CreateInstance(const char* productName);

  // The shared keys. Each open create-or-opens its key into the class-wide
  // handle (nullptr when that fails); REQUIRES: the handle is not open yet.
  // Each close closes the handle, if any, and forgets it.
  void OpenUserKey();  // all access
  void CloseUserKey();
  void OpenMachineKey();  // read access
  void CloseMachineKey();
  // REQUIRES: sessionName not null; "" opens the Sessions key itself.
  // A name that would make the key path longer than 255 characters is
  // refused: the handle stays nullptr.
  void OpenSessionKey(const char* sessionName);
  void CloseSessionKey();

  // Typed values of the user product key. A text read returns the value
  // buffer. When the value is absent and a default is given, the default
  // (cut to 254 characters) is returned and stored as REG_SZ; without a
  // default the result is "" and nothing is stored. A value that is there but
  // cannot be read (longer than 254 characters) gives the default too, and
  // stays as stored. REQUIRES: name not null.
  const char* GetUserString(const char* name, const char* defaultText);
  // Reads up to 4 bytes whatever the type (fewer bytes give the bytes
  // present, the rest zero); absent: the default, stored as REG_DWORD. A
  // value of more than 4 bytes (a text such as "12345") gives the default
  // and stays as stored.
  std::uint32_t GetUserNumber(const char* name, std::uint32_t defaultValue);
  // REQUIRES: text not null.
  void SetUserString(const char* name, const char* text);
  void SetUserNumber(const char* name, std::uint32_t value);

  // The same reads on the machine product key; they never write.
  const char* GetMachineString(const char* name, const char* defaultText);
  std::uint32_t GetMachineNumber(const char* name, std::uint32_t defaultValue);
  // Writes into the machine product key through a handle of their own.
  // True only when the key could be opened for writing and the value written.
  bool SetMachineString(const char* name, const char* text);
  bool SetMachineNumber(const char* name, std::uint32_t value);

  // Copies every value and subkey of `source` into `destination`, depth
  // first, values before subkeys. Destination values of the same name are
  // overwritten; nothing is deleted. A source subkey that cannot be opened,
  // or a destination subkey that cannot be created, is skipped with
  // everything below it. Copied subkeys are created with an empty class.
  static void CopyKeyTree(platform::HKEY source, platform::HKEY destination);

  // ----- Sessions -----
  // The current session's name (value "CurrentSession" of the user product
  // key; "default", stored, when absent). Returns the value buffer.
  const char* GetCurrentSession();
  // Stores the name; the session's key comes into being when first used.
  void SetCurrentSession(const char* sessionName);
  // Number of sessions (subkeys of the Sessions key).
  std::int32_t GetSessionCount();
  // Name of the session at `index` in the store's order, in the value
  // buffer; "" for an index at or past the count.
  const char* GetSessionName(std::uint16_t index);
  // Deletes the session's key (its data folders stay on disk; the current
  // session's name is not changed). Does nothing for null, "", a name that
  // holds a backslash (it would name a key below a session, or the Sessions
  // key itself) or "default" in any case.
  void DeleteSession(const char* sessionName);

  // ----- Storage paths -----
  // Each sets the drive and directory of `path`; its name, extension and
  // network prefix are not touched.
  //
  // A stored folder that cannot be used (too long to read, refused by the
  // path object, or the empty text) is never replaced by another one, where
  // data would be read or written in its stead: the trace line
  // "LibRegistry::Folder '<value>' cannot be used ..." and `path` gets an
  // empty folder, which callers take as "no folder": they read and write
  // nothing (the base INI's counters, the report's file search).
  //
  // The data folder of a session: `sessionName` null is the current session,
  // `valueName` null is "DefaultPath" (a program may keep its own folder under
  // its own name). Read from the session key; when absent, computed as the
  // folder "Records" (on the NT family, Linux included: inside the suite's
  // machine state folder, platform::GetSystemFolder(), by default
  // /var/lib/olmira/Records/; inside the application folder on the Windows
  // 95 family), that folder created (a failure is ignored) and the value
  // stored. Names longer than 79 characters are refused: `path` is left
  // unchanged. REQUIRES: `path` has no name and no extension.
  void GetDefaultPath(const char* sessionName, const char* valueName, LibFilePath& path);
  // Stores the folder of `path` (its name is left out) as the session's data
  // folder, under the same names; creates no folder.
  void SetDefaultPath(const char* sessionName, const char* valueName, LibFilePath& path);
  // "PathTemporary" of the user product key; when absent, the system's
  // temporary folder, stored. One too long to read gives the system's
  // temporary folder and stays as stored.
  void GetTemporaryPath(LibFilePath& path);
  // "PathApplications" of the machine product key; when absent, the current
  // directory (trace line "LibRegistry::Missing Application path key ...",
  // nothing stored); when unusable, no folder (see above).
  void GetApplicationPath(LibFilePath& path);

  // ----- Operating system -----
  // Family codes: 0x001, 0x002, 0x004 for the Windows 95 family (by minor
  // version: below 10, below 90, 90 and more); 0x100 and 0x200 for the NT
  // family (major version below 5, 5 and more). Linux reports the NT family.
  // Codes below 5 are the Windows 95 family.
  static std::uint32_t GetOsFamily();
  // One line such as "Microsoft Windows XP  Service Pack 2 (Build 2600) ",
  // or "Microsoft Windows ??" when it cannot be told. On a system that is not
  // Windows (the record names it): the distribution and the system with its
  // release, "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64" (without
  // a distribution name, "Linux 6.1.0-18-amd64"), never a Windows version.
  static std::string GetOsDescription();

  // What the description is composed from: the version information, whether
  // the extended query succeeded, whether the basic one did.
  struct OsVersionRecord {
    bool extendedAvailable = false;
    bool basicAvailable = false;
    platform::OsVersionInfo info;
  };
  // The system keys the description consults (below HKEY_LOCAL_MACHINE).
  class SystemKeys {
   public:
    virtual ~SystemKeys() = default;
    // Whether the key can be opened for querying.
    virtual bool KeyExists(const char* keyPath) = 0;
    // Reads a value of the key into `buffer` (`capacity` bytes). False when
    // the key or the value is missing or the data does not fit.
    virtual bool ReadValue(const char* keyPath, const char* valueName, char* buffer,
                           std::uint32_t capacity) = 0;
  };
  static std::uint32_t OsFamilyOf(const platform::OsVersionInfo& info);
  static std::string ComposeOsDescription(const OsVersionRecord& version, SystemKeys& keys);

  // ----- Patient counters of the base INI -----
  // The base INI lies in the data folder of the session "default".
  // The counter's value; 0 when the file, the section or the key is missing
  // or its text does not start with a number. Never creates anything.
  int GetPatientCounter(const char* counterName);
  // Stores the counter's value plus one. Read and write happen under an
  // advisory lock of the base INI, so programs of the suite that increment at
  // the same time lose no increment. A counter at the largest int stays.
  // True when the new value was stored. False when it could not be (the file
  // or its folder may not be written by this user, a planted link or lock
  // file was refused, the counter is at its largest value): the next
  // patient's code would repeat, so the caller must tell the user;
  // GetSharedFileProblem() says why. Callers that ignore the result compile
  // unchanged.
  bool IncrementPatientCounter(const char* counterName);
  // Fills the "Patients" section from the machine patient counters when no
  // base INI exists, in one atomic replacement of the file under the base
  // INI's lock: a reader sees no counter or all of them, and a start killed
  // in the middle leaves no half file. Called by the construction that makes
  // the first copy, and by later constructions while the marker says the
  // migration is still owed (see the class comment). True when it is done:
  // the counters were written, or there was nothing to write (a base INI
  // exists already, the machine holds no counters); false when it must be
  // tried again (the base INI's folder is missing or cannot be written).
  bool MigratePatientsToBaseIni();

  // ----- Current subject and editor hand-off -----
  // `sessionName` null is the current session. A session name longer than 79
  // characters is refused (it would name another session once cut): trace
  // line, the record is emptied (Get) or nothing is written (Set).
  //
  // Fills `subject` from the session's value "LibPatientInfo" (a patient
  // info string). When the value is absent, it is created as the empty text
  // and the record comes out empty (with the record's "incomplete" trace
  // line). A value too long to read is kept as stored, and the record is
  // filled from its beginning.
  void GetCurrentSubject(const char* sessionName, LibPatientInfo& subject);
  // Stores the subject's patient info string as the session's
  // "LibPatientInfo", then hands the subject to the suite's editor: the line
  // "<last>,<first>,<age>,<m|f|x>,<description>" (blanks of the description
  // made '_') goes to section "Editor", key "CurrentSubject" of the INI file
  // "tonvisca.ini" in the system folder (platform::GetSystemFolder). The
  // editor file holds one subject for the whole machine. Control characters
  // (line breaks included) of the texts become blanks in that line (in the
  // description, underscores), so no text adds lines to the file.
  // `subject`'s info string buffer is rebuilt. True when both the session's
  // value and the editor's file were written; false otherwise (the editor
  // would open the previous subject): GetSharedFileProblem() says why, and
  // the caller must tell the user. The hand-off is tried even when the
  // session's value could not be stored.
  bool SetCurrentSubject(const char* sessionName, LibPatientInfo& subject);

  // Why the last SetCurrentSubject or IncrementPatientCounter of this object
  // failed: a sentence for users naming the file; "" after a success.
  const char* GetSharedFileProblem() const { return m_sharedFileProblem.c_str(); }
  // Whether this user can write the files every user's programs share (the
  // base INI and the editor hand-off file) before anything needs them: false
  // with one sentence per file that cannot be written, each ending in a line
  // break, in `problems` (emptied on success). Writes nothing.
  bool CheckSharedFiles(std::string* problems);

  // ----- Application list and companion tools -----
  // The list: machine values "Application0", "Application1", ... each
  // "[<name>][<detail>]", read from the machine product key; changes are
  // written into the user product key. Negative indexes, and indexes above
  // 99999999 (whose value name does not fit), name no entry: "" and nothing
  // written.
  //
  // Entries from index 0 up to the first absent or empty one.
  std::int32_t GetApplicationCount();
  // The first or second bracket field of the entry (fields are the runs of
  // characters other than '[' and ']'; empty fields do not count), in the
  // value buffer; "" when the entry or the field is missing.
  const char* GetApplicationName(std::int32_t index);
  const char* GetApplicationDetail(std::int32_t index);
  // Writes "[<name of the machine entry>][<detail>]" as the user's entry of
  // that index. Nothing is written when the machine entry has no name, or
  // when the entry would exceed 254 characters (it could not be read back).
  void SetApplicationDetail(std::int32_t index, const char* detail);
  // Adds "[<name>][<detail>]" unless the list already names the program
  // (ASCII case ignored). The list is read from the machine key while
  // additions go to the user key, so an addition is written after the
  // machine entries and after the additions already in the user key: a
  // second program's addition does not replace the first's, and a program
  // already added is not added twice. Nothing is written when the entry
  // would exceed 254 characters.
  void AddApplication(const char* applicationName, const char* detail);
  // The companion programs, each named by a machine value whose file name
  // part alone is used (a drive or folder in it is dropped). The path's
  // folder becomes the application folder (GetApplicationPath).
  // Recorder ("AppRecorder"): when the value is absent or empty,
  // PymRecorder.exe if it exists in the application folder, else
  // ZelRecorder.exe. Listener ("AppListener"): likewise PymHear.exe, else
  // Rilout.exe; a default found on disk writes the trace line
  // "LibRegistry::Missing or bad key AppListener". A value longer than 259
  // characters counts as absent.
  void GetRecorderPath(LibFilePath& path);
  void GetListenerPath(LibFilePath& path);
  // Manager ("AppManager"): sets only the name and extension of `path`;
  // when the value is absent (or longer than 259 characters),
  // OlmiraManager.exe with the trace piece "LibRegistry::missing AppManager
  // key" (no line end); a stored empty text gives an empty file name.
  void GetManagerPath(LibFilePath& path);

  // ----- Numeric settings -----
  // The running program's own settings, in the section "Settings" of its
  // profile (LibApplication), not in the suite's keys. Reading an absent
  // setting stores its default.
  //
  // The text in the value buffer (cut at a character boundary to 255
  // bytes). An absent or empty entry gives `defaultText`, which is stored
  // unless it is empty. REQUIRES: name and defaultText not null.
  const char* GetSettingText(const char* name, const char* defaultText);
  void SetSettingText(const char* name, const char* text);
  // Integers: an absent entry, or one stored as -32768 (which cannot be told
  // from absence), gives the default, stored.
  std::int32_t GetSettingInt(const char* name, std::int32_t defaultValue);
  void SetSettingInt(const char* name, std::int32_t value);
  // Single-precision numbers, stored as text with six decimals ("%f" in the
  // "C" locale: 1.500000), read back as atof reads a text in the "C" locale
  // ("2.5dB" reads 2.5, "abc" reads 0; the first 63 characters count). An
  // absent or empty entry stores the default's text and returns the value
  // that text holds (0.1234567 gives 0.123457).
  float GetSettingFloat(const char* name, float defaultValue);
  void SetSettingFloat(const char* name, float value);

  void AssertValid() const override;
  void Dump(platform::DumpContext& context) const override;

 private:
  // Receives every text that the object returns: at most 255 characters.
  char m_valueBuffer[256];
  std::string m_sharedFileProblem;

  static bool s_instanceCreated;
  static LibRegistry* s_instance;
  // Holds any key name the store accepts (255 characters).
  static char s_productName[256];
  static platform::HKEY s_userKey;
  static platform::HKEY s_machineKey;
  static platform::HKEY s_sessionKey;

  // Formats "Software\Trabeq\<product>" into `buffer`; false if it does not fit.
  static bool FormatProductKeyPath(char* buffer, std::size_t capacity, const char* suffix);
  // Opens (or makes) the product key below `root` into `key`; `key` stays
  // null when the path does not fit or the store refuses.
  static void OpenProductKey(platform::HKEY root, std::uint32_t access, platform::HKEY* key);
  // The value "XP-2000" of the user product key (REQUIRES: the user key is open).
  enum class CopyMarker { kMissing, kMigrationOwed, kDone };
  CopyMarker ReadCopyMarker();
  platform::LSTATUS WriteCopyMarker(const char* text);
  // Copies the tree and writes the marker (migration owed), in one
  // transaction of the user hive, unless another program did; true when this
  // construction made the copy and it was committed. Then `iniPath` holds
  // the base INI's path ("" when it cannot be formed) and `baseIniLock` its
  // lock, taken before the commit.
  bool CopyMachineTreeOnce(char (&iniPath)[260], std::optional<platform::FileLock>* baseIniLock);
  // The migration proper; the caller holds the base INI's lock.
  bool MigrateLockedPatients(const char* iniPath);
  // Marks the migration done when it is (the marker becomes the empty text),
  // else writes a trace line: the next start tries again.
  void FinishMigration(bool migrated);
  // Names a companion program in `path`: the application folder and the file
  // named by the machine value `valueName`, else a default (NameCompanion).
  void GetCompanionPath(LibFilePath& path, const char* valueName, const char* firstDefault,
                        const char* secondDefault, const char* foundTrace);
  // Reads a text value of `key` into the value buffer (capacity 255); the
  // store's status (ERROR_FILE_NOT_FOUND: no such value).
  platform::LSTATUS ReadValueBuffer(platform::HKEY key, const char* name);
  // Fills `buffer` (260 characters) with the base INI's path; false when it
  // cannot be formed.
  bool FormBaseIniPath(char (&buffer)[260]);
};
