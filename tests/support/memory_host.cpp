// The in-memory host: the same promises as the real one (host/host.h), kept in maps.
#include "memory_host.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

#include "platform/failure.h"

namespace memhost {
namespace {

// All calls here work on the single State object S: S.Files leads from names to shared File
// objects, and S.Handles leads from handles to the same objects, each handle with its own
// position. Most file calls go through Injected first, which counts them and may return a planted
// failure code in place of the work. Program code gets here through the table kMemoryHost, which
// Install copies into Host after resetting S, so a test calls Install before it plants files,
// faults or a clock. The functions after Install are the test's side: they set up S directly or
// read back what the run left in it.
constexpr FileHandle kFirstHandle = 5;
constexpr uint8_t kRows = 25;

// Target is shared, so a handle keeps its File and its bytes after RemoveFile, ReplaceFile or
// Install has taken the name away, as an open Unix file outlives its name.
struct OpenFile {
  std::shared_ptr<File> Target;
  size_t Position = 0;
  bool Writable = false;
  // Empty for an ordinary handle. While it is set, OpenBuild refuses the same name, and Install
  // and Discard accept the handle.
  std::string BuildName;  // the build file's key, for a handle that holds one
};

// Countdown falls by one with each call of its kind; the call that brings it to 0 sets Firing, and
// from then on Persistent alone decides whether calls fail.
struct Fault {
  int Countdown = 0;  // 0: none set
  uint16_t Code = 0;
  bool Persistent = false;
  bool Firing = false;
};

struct State {
  // Keys are names as Normal gives them, with '/' and their own case, so two names that differ
  // only in case can both be present. Key relies on the map's byte order for its choice between
  // them.
  std::map<std::string, std::shared_ptr<File>> Files;
  std::set<std::string> Directories;  // put by the test; a file's directories exist as well
  std::map<FileHandle, OpenFile> Handles;
  FileHandle NextHandle = kFirstHandle;
  // Goes into File::Number, so a file put in another's place differs in version even with the same
  // size and bytes.
  uint64_t NextNumber = 1;
  // A clock that moves only by SetCurrentStamp; Create, OpenBuild, Write and AppendToFile copy it
  // to the file they touch.
  uint32_t CurrentStamp = 1;
  std::string ProgramPath = "C:\\QORL\\QORL.EXE";
  std::string CommandTail;
  TimeOfDay Time = {12, 0, 0, 50};
  std::string Output;
  // The raw bytes written to the console, CR and LF included; unlike Screen, it loses nothing to
  // scrolling or overwriting.
  std::string Console;
  int Paused = 0;
  // Column and Row count from 1, so each use as an index into Screen subtracts 1.
  uint8_t Column = 1;
  uint8_t Row = 1;
  uint8_t Columns = 80;
  bool CursorFixed = false;
  // The screen's rows as they show, each as wide as the screen; a row scrolled off the top is
  // gone.
  std::vector<std::string> Screen = std::vector<std::string>(kRows, std::string(80, ' '));
  bool LocaleUtf8 = false;
  bool ScreenShowsUtf8 = false;
  std::map<Call, Fault> Faults;
  // Counts the calls that reach Injected, failed ones included.
  std::map<Call, int> Made;
};

State S;

// "C:\QORL\QORL.DAT" becomes "C:/QORL/QORL.DAT"; the case stays. Stored keys and wanted names both
// pass through here, so either separator finds the file.
std::string Normal(const std::string& name) {
  std::string n = name;
  std::replace(n.begin(), n.end(), '\\', '/');
  return n;
}

std::string Upper(std::string s) {
  // toupper is defined only for unsigned char values and EOF, so a byte above 127 needs the inner
  // cast where char is signed.
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// The directory part of a normal name, up to its last '/', and the last component after it.
std::string DirectoryPart(const std::string& n) {
  const size_t slash = n.rfind('/');
  return slash == std::string::npos ? std::string() : n.substr(0, slash);
}

std::string LastPart(const std::string& n) {
  const size_t slash = n.rfind('/');
  return slash == std::string::npos ? n : n.substr(slash + 1);
}

// As the host matches names: the exact name first, else a file of the same directory (spelt
// exactly) whose last component differs only in case, the first in byte order.
std::string Key(const std::string& name) {
  const std::string wanted = Normal(name);
  if (S.Files.count(wanted) != 0) return wanted;
  const std::string directory = DirectoryPart(wanted);
  const std::string last = Upper(LastPart(wanted));
  // With "d/QORL.DAT" and "d/Qorl.dat" stored, "d/qorl.dat" gives "d/QORL.DAT", since 'O' sorts
  // before 'o'; "D/qorl.dat" finds neither.
  for (const auto& [key, file] : S.Files) {
    if (DirectoryPart(key) == directory && Upper(LastPart(key)) == last) return key;
  }
  // Empty means no such file. Callers must test for it before they index S.Files, because
  // operator[] would add an entry with a null File.
  return std::string();
}

bool Below(const std::string& path, const std::string& directory) {
  // The '/' test keeps "C:/QORL2/A" from counting as below "C:/QORL"; the size test comes first so
  // that the index stays inside path.
  return path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
         path[directory.size()] == '/';
}

// A directory put by the test, or one that holds a file; such a name opens as no file.
bool IsDirectory(const std::string& name) {
  // Trailing slashes go, but a lone "/" stays. Directories are compared as spelt, without the case
  // matching that Key does for files.
  std::string n = Normal(name);
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  if (n.empty()) return false;
  if (S.Directories.count(n) != 0) return true;
  for (const auto& [key, file] : S.Files) {
    if (Below(key, n)) return true;
  }
  for (const std::string& directory : S.Directories) {
    if (Below(directory, n)) return true;
  }
  return false;
}

std::string NameOf(const ShortString& s) {
  // The text starts at Data[1] and its end comes from Length(), so no terminating zero is needed.
  return std::string(reinterpret_cast<const char*>(&s.Data[1]), s.Length());
}

// The failure to give for this call, or 0.
uint16_t Injected(Call call) {
  ++S.Made[call];
  auto found = S.Faults.find(call);
  if (found == S.Faults.end()) return 0;
  Fault& fault = found->second;
  // A fault that is not persistent fires once and then lets later calls through; a persistent one
  // fails each later call of its kind.
  if (fault.Firing) return fault.Persistent ? fault.Code : 0;
  if (fault.Countdown == 0) return 0;
  // With a countdown of 3, two calls bring it to 2 and 1 and go through; the third brings it to 0
  // and gets Code.
  if (--fault.Countdown > 0) return 0;
  fault.Firing = true;
  return fault.Code;
}

// The open handle, or nullptr.
OpenFile* Handle(FileHandle handle) {
  // Map entries do not move when others are added, so the pointer holds until this handle is
  // erased.
  auto open = S.Handles.find(handle);
  return open == S.Handles.end() ? nullptr : &open->second;
}

FileHandle NewHandle(const std::shared_ptr<File>& file, bool writable) {
  // Closing does not give a number back, so the next open gets a new one and a handle already
  // closed is reported as invalid.
  const FileHandle handle = S.NextHandle++;
  S.Handles[handle] = OpenFile{file, 0, writable, std::string()};
  return handle;
}

std::shared_ptr<File> NewFile() {
  auto file = std::make_shared<File>();
  file->Number = S.NextNumber++;
  return file;
}

FileVersion VersionOf(const File& file) {
  // Changes shows what size and number cannot: 10 bytes written over 10 others leave both alike,
  // but Write has raised Changes by one.
  return FileVersion{1, file.Number, static_cast<int64_t>(file.Bytes.size()), file.Changes};
}

// The name a new file gets: the file of that name in another case keeps its own.
std::string KeyForNew(const ShortString& name) {
  const std::string key = Key(NameOf(name));
  return key.empty() ? Normal(NameOf(name)) : key;
}

uint16_t Open(const ShortString& name, FileAccess access, FileHandle* handle) {
  if (uint16_t code = Injected(Call::kOpen)) return code;
  if (IsDirectory(NameOf(name))) return kAccessDenied;
  const std::string key = Key(NameOf(name));
  if (key.empty()) return kFileNotFound;
  const std::shared_ptr<File>& file = S.Files[key];
  if (access == FileAccess::kReadWrite && file->ReadOnly) return kAccessDenied;
  *handle = NewHandle(file, access == FileAccess::kReadWrite);
  return 0;
}

uint16_t Create(const ShortString& name, FileHandle* handle) {
  if (uint16_t code = Injected(Call::kCreate)) return code;
  if (IsDirectory(NameOf(name))) return kAccessDenied;
  // A reference to the map's slot, null when the name is new. An existing File is emptied in
  // place, so it keeps its Number and other handles on it see the bytes go.
  std::shared_ptr<File>& file = S.Files[KeyForNew(name)];
  if (!file) file = NewFile();
  if (file->ReadOnly) return kAccessDenied;
  if (!file->IsDevice) file->Bytes.clear();
  file->Stamp = S.CurrentStamp;
  file->Committed = false;
  *handle = NewHandle(file, true);
  return 0;
}

uint16_t OpenBuild(const ShortString& name, FileHandle* handle) {
  if (uint16_t code = Injected(Call::kOpenBuild)) return code;
  if (IsDirectory(NameOf(name))) return kAccessDenied;
  // The name is taken as spelt, without Key, so a build file in another case is a different file.
  const std::string key = Normal(NameOf(name));
  for (const auto& [other, held] : S.Handles) {
    // Only a name held by an open handle is refused. A build file left behind after its handle
    // closed is emptied and used again.
    if (held.BuildName == key) return kFileExists;
  }
  std::shared_ptr<File>& file = S.Files[key];
  if (!file) file = NewFile();
  if (file->ReadOnly || file->IsDevice) return kAccessDenied;
  file->Bytes.clear();
  file->Stamp = S.CurrentStamp;
  ++file->Changes;
  *handle = NewHandle(file, true);
  // NewHandle leaves BuildName empty; without this line Install and Discard would answer
  // kInvalidHandle.
  S.Handles[*handle].BuildName = key;
  return 0;
}

uint16_t Read(FileHandle handle, uint8_t* buffer, uint32_t count, uint32_t* got) {
  *got = 0;
  // The count is already 0 here, so a failed read does not leave the caller an old one.
  if (uint16_t code = Injected(Call::kRead)) return code;
  OpenFile* open = Handle(handle);
  if (open == nullptr) return kInvalidHandle;
  const std::vector<uint8_t>& bytes = open->Target->Bytes;
  const size_t position = open->Position;
  // For 10 bytes, position 8 and a count of 5, n is 2. The position can lie past the end when
  // another handle has emptied the file; the test then gives 0 where the unsigned subtraction
  // would wrap. Reading at the end is a success with 0 bytes.
  const size_t n = position >= bytes.size() ? 0 : std::min<size_t>(count, bytes.size() - position);
  std::copy_n(bytes.begin() + static_cast<long>(position), n, buffer);
  open->Position += n;
  *got = static_cast<uint32_t>(n);
  return 0;
}

uint16_t Write(FileHandle handle, const uint8_t* data, uint16_t count) {
  if (uint16_t code = Injected(Call::kWrite)) return code;
  // Standard output needs no entry in S.Handles, so it is dealt with before the lookup.
  if (handle == kStandardOutput) {
    S.Output.append(reinterpret_cast<const char*>(data), count);
    return 0;
  }
  OpenFile* open = Handle(handle);
  if (open == nullptr || !open->Writable) return kInvalidHandle;
  File& file = *open->Target;
  // A device accepts the bytes and keeps none; its position, stamp and version stay as they were.
  if (file.IsDevice) return 0;
  std::vector<uint8_t>& bytes = file.Bytes;
  size_t& position = open->Position;
  // The file grows only as far as needed: 10 bytes, position 8 and a count of 4 make 12. This
  // comes before the copy, which needs the room and an iterator taken after any reallocation.
  if (bytes.size() < position + count) bytes.resize(position + count);
  std::copy_n(data, count, bytes.begin() + static_cast<long>(position));
  position += count;
  file.Stamp = S.CurrentStamp;
  file.Committed = false;
  ++file.Changes;
  return 0;
}

// Closing a build handle ends its hold on the name but leaves the file in S.Files; removing it
// takes Discard, called while the handle is still open.
uint16_t Close(FileHandle handle) {
  if (uint16_t code = Injected(Call::kClose)) {
    S.Handles.erase(handle);  // a failed close still releases the handle, as on the host
    return code;
  }
  if (S.Handles.erase(handle) == 0) return kInvalidHandle;
  return 0;
}

uint16_t Rewind(FileHandle handle) {
  if (uint16_t code = Injected(Call::kRewind)) return code;
  OpenFile* open = Handle(handle);
  if (open == nullptr || open->Target->IsDevice) return kInvalidHandle;
  open->Position = 0;
  return 0;
}

uint16_t Size(FileHandle handle, int32_t* size) {
  if (uint16_t code = Injected(Call::kSize)) return code;
  OpenFile* open = Handle(handle);
  if (open == nullptr) return kInvalidHandle;
  *size = static_cast<int32_t>(open->Target->Bytes.size());
  return 0;
}

uint32_t Stamp(FileHandle handle) {
  // The result has no room for a code, so a planted failure and an unknown handle both read as
  // stamp 0.
  if (Injected(Call::kStamp) != 0) return 0;
  OpenFile* open = Handle(handle);
  return open == nullptr ? 0 : open->Target->Stamp;
}

uint16_t Version(FileHandle handle, FileVersion* version) {
  if (uint16_t code = Injected(Call::kVersion)) return code;
  OpenFile* open = Handle(handle);
  if (open == nullptr) return kInvalidHandle;
  *version = VersionOf(*open->Target);
  return 0;
}

uint16_t NamedVersion(const ShortString& name, FileVersion* version) {
  // Shares Call::kVersion with Version, so both use up the same countdown and add to the same
  // count.
  if (uint16_t code = Injected(Call::kVersion)) return code;
  if (IsDirectory(NameOf(name))) return kAccessDenied;
  const std::string key = Key(NameOf(name));
  if (key.empty()) return kFileNotFound;
  *version = VersionOf(*S.Files[key]);
  return 0;
}

uint16_t SameFile(const ShortString& a, const ShortString& b, bool* same) {
  if (uint16_t code = Injected(Call::kSameFile)) return code;
  const std::string keyA = Key(NameOf(a));
  const std::string keyB = Key(NameOf(b));
  // If either name has a file, the File objects decide, and one missing name means not the same.
  // If neither has, the text decides: "a/X.IDX" and "a/x.idx" match, "A/x.idx" does not.
  if (!keyA.empty() || !keyB.empty()) {
    *same = !keyA.empty() && !keyB.empty() && S.Files[keyA] == S.Files[keyB];
  } else {
    const std::string normalA = Normal(NameOf(a));
    const std::string normalB = Normal(NameOf(b));
    *same = DirectoryPart(normalA) == DirectoryPart(normalB) &&
            Upper(LastPart(normalA)) == Upper(LastPart(normalB));
  }
  return 0;
}

bool IsDevice(FileHandle handle) {
  OpenFile* open = Handle(handle);
  return open != nullptr && open->Target->IsDevice;
}

// The size comes with the answer: a size query made to fail gives a file that cannot be told.
bool IsDiskFile(FileHandle handle, int32_t* size) {
  OpenFile* open = Handle(handle);
  // Injected stands last, so a size call is counted only for an open handle that is no device. On
  // false, size is left unset.
  if (open == nullptr || open->Target->IsDevice || Injected(Call::kSize) != 0) return false;
  *size = static_cast<int32_t>(open->Target->Bytes.size());
  return true;
}

uint16_t Commit(FileHandle handle) {
  if (uint16_t code = Injected(Call::kCommit)) return code;
  OpenFile* open = Handle(handle);
  if (open == nullptr) return kInvalidHandle;
  open->Target->Committed = true;
  return 0;
}

uint16_t Install(FileHandle handle, FileHandle, const ShortString& target) {
  if (uint16_t code = Injected(Call::kInstall)) return code;
  OpenFile* open = Handle(handle);
  if (open == nullptr || open->BuildName.empty()) return kInvalidHandle;
  if (IsDirectory(NameOf(target))) return kAccessDenied;
  const std::string to = KeyForNew(target);
  auto replaced = S.Files.find(to);
  if (replaced != S.Files.end() && replaced->second->ReadOnly) return kAccessDenied;
  auto from = S.Files.find(open->BuildName);
  // The name must still lead to this handle's file; a test may have removed or replaced it since
  // OpenBuild.
  if (from == S.Files.end() || from->second != open->Target) return kFileNotFound;
  // Erasing comes before the assignment so that installing a file under the name it already has
  // keeps it; the other order would delete it.
  S.Files.erase(from);
  // The old target loses its name here, but handles open on it go on reading the old bytes.
  S.Files[to] = open->Target;
  // The hold moves with the file: while the handle is open, IsBuildFileHeld answers for the new
  // name and no longer for the old.
  open->BuildName = to;
  return 0;
}

// Makes the directory and read-only checks of Install and changes nothing. It does not pass
// through Injected, so it is not counted and cannot be made to fail.
uint16_t MayReplace(const ShortString& target) {
  if (IsDirectory(NameOf(target))) return kAccessDenied;
  auto replaced = S.Files.find(KeyForNew(target));
  if (replaced != S.Files.end() && replaced->second->ReadOnly) return kAccessDenied;
  return 0;
}

void ShownName(const ShortString& name, ShortString* shown) {
  *shown = name;
}

uint16_t Discard(FileHandle handle) {
  if (uint16_t code = Injected(Call::kDiscard)) return code;
  OpenFile* open = Handle(handle);
  if (open == nullptr || open->BuildName.empty()) return kInvalidHandle;
  auto named = S.Files.find(open->BuildName);
  // Only a name that still leads to this handle's file is removed; otherwise the call succeeds
  // without touching S.Files. The handle stays open for the caller to close.
  if (named != S.Files.end() && named->second == open->Target) S.Files.erase(named);
  return 0;
}

uint16_t TrueName(const ShortString& name, ShortString* trueName) {
  if (uint16_t code = Injected(Call::kTrueName)) return code;
  // With "C:/QORL/QORL.DAT" stored, "C:/QORL/qorl.dat" comes back as "C:\QORL\QORL.DAT"; a name
  // without a file comes back as it was given.
  std::string key = Key(NameOf(name));
  if (key.empty()) {
    *trueName = name;
    return 0;
  }
  std::replace(key.begin(), key.end(), '/', '\\');
  *trueName = TextOfBytes(key.data(), static_cast<int>(key.size()));
  return 0;
}

uint16_t OpenConsole() {
  return 0;
}
bool ConsoleIsColour() {
  return true;
}
void SetConsoleAttribute(uint8_t) {}

// The column stays. On the last row the top row is dropped and a blank one added, so Screen keeps
// kRows rows.
void LineFeed() {
  if (S.Row < kRows) {
    ++S.Row;
    return;
  }
  S.Screen.erase(S.Screen.begin());
  S.Screen.push_back(std::string(S.Columns, ' '));
}

// Each character goes to its cell, the cursor a column on; past the right edge it goes on at
// once at the start of the next row.
uint16_t WriteConsole(const uint8_t* text, uint16_t count) {
  if (uint16_t code = Injected(Call::kConsoleWrite)) return code;
  for (uint16_t i = 0; i < count; ++i) {
    const char c = static_cast<char>(text[i]);
    S.Console.push_back(c);
    // CR moves only the column and LF only the row, so a new line at the left edge takes both.
    if (c == '\r') {
      S.Column = 1;
    } else if (c == '\n') {
      LineFeed();
    } else {
      S.Screen[S.Row - 1][S.Column - 1] = c;
      // On an 80-column screen, 80 characters from the start of row 1 leave the cursor at column 1
      // of row 2; a CR and LF after them then leave row 2 blank.
      if (S.Column < S.Columns) {
        ++S.Column;
      } else {
        S.Column = 1;
        LineFeed();
      }
    }
  }
  return 0;
}

uint8_t WhereX() {
  return S.Column;
}
uint8_t WhereY() {
  return S.Row;
}
uint8_t Columns() {
  return S.Columns;
}

bool GotoXY(uint8_t column, uint8_t row) {
  // A position off the screen is refused, not clamped, and the cursor stays where it was.
  if (S.CursorFixed || column < 1 || row < 1 || column > S.Columns || row > kRows) return false;
  S.Column = column;
  S.Row = row;
  return true;
}

void ClrEol() {
  if (S.CursorFixed) return;
  std::string& line = S.Screen[S.Row - 1];
  // As many spaces go in as cells are cut, so the row keeps its width: from column 78 of 80, three
  // cells are blanked. The cursor does not move.
  line.replace(S.Column - 1, std::string::npos, S.Columns - (S.Column - 1), ' ');
}

void CloseConsole() {}
void TakeOverEvents() {}
void ReleaseEvents() {}
void GetTime(TimeOfDay* time) {
  *time = S.Time;
}
void Pause(uint16_t milliseconds) {
  // Nothing waits; the time asked for is added up for PausedMilliseconds.
  S.Paused += milliseconds;
}
void GetProgramPath(ShortString* path) {
  *path = TextOf(S.ProgramPath.c_str());
}
void GetCommandTail(ShortString* tail) {
  *tail = TextOfBytes(S.CommandTail.data(), static_cast<int>(S.CommandTail.size()));
}
bool LocaleIsUtf8() {
  return S.LocaleUtf8;
}
// Standard output is the screen that SetShowsUtf8 describes.
bool ShowsUtf8(FileHandle handle) {
  return handle == kStandardOutput && S.ScreenShowsUtf8;
}
void ExitProcess(uint8_t status) {
  // The exception unwinds the run's stack back to the test, which has to catch RunEnded; like a
  // real exit, the call does not return.
  throw RunEnded{status};
}

// Designated initializers must follow the order in which HostCalls declares its members, so a new
// call goes in at its declared place.
const HostCalls kMemoryHost = {
    .OpenFile = Open,
    .CreateFile = Create,
    .ReadFile = Read,
    .WriteFile = Write,
    .CloseFile = Close,
    .RewindFile = Rewind,
    .GetFileSize = Size,
    .GetFileStamp = Stamp,
    .GetFileVersion = Version,
    .GetNamedFileVersion = NamedVersion,
    .NameSameFile = SameFile,
    .IsDevice = IsDevice,
    .ShowsUtf8 = ShowsUtf8,
    .IsDiskFile = IsDiskFile,
    .OpenBuildFile = OpenBuild,
    .MayReplaceFile = MayReplace,
    .CommitFile = Commit,
    .InstallBuildFile = Install,
    .DiscardBuildFile = Discard,
    .GetTrueName = TrueName,
    .GetShownName = ShownName,
    .OpenConsole = OpenConsole,
    .ConsoleIsColour = ConsoleIsColour,
    .SetConsoleAttribute = SetConsoleAttribute,
    .WriteConsole = WriteConsole,
    .ConsoleWhereX = WhereX,
    .ConsoleWhereY = WhereY,
    .ConsoleColumns = Columns,
    .ConsoleGotoXY = GotoXY,
    .ConsoleClrEol = ClrEol,
    .CloseConsole = CloseConsole,
    .TakeOverEvents = TakeOverEvents,
    .ReleaseEvents = ReleaseEvents,
    .GetTime = GetTime,
    .Pause = Pause,
    .GetProgramPath = GetProgramPath,
    .GetCommandTail = GetCommandTail,
    .LocaleIsUtf8 = LocaleIsUtf8,
    .ExitProcess = ExitProcess,
};

}  // namespace

void Install() {
  // Drops files, handles, faults and counts together, so a File pointer from an earlier FindFile
  // must not be used after this.
  S = State();
  Host = kMemoryHost;
  // Whatever an earlier test left pending is not this one's.
  const uint16_t ignoredLeftOver = FetchFailure();
  (void)ignoredLeftOver;
}

// S is left as it is, so FileBytes, StandardOutput and CallsMade still answer for the finished run
// until the next Install.
void Restore() {
  Host = kNativeHost;
  const uint16_t ignoredLeftOver = FetchFailure();
  (void)ignoredLeftOver;
}

void PutFile(const std::string& name, const std::string& bytes, uint32_t stamp) {
  // Uses the name as spelt, not Key, so a test can plant two files that differ only in case. An
  // existing File is changed in place: its Number stays and open handles see the new bytes.
  std::shared_ptr<File>& file = S.Files[Normal(name)];
  if (!file) file = NewFile();
  file->Bytes.assign(bytes.begin(), bytes.end());
  file->Stamp = stamp;
  ++file->Changes;
}

void ReplaceFile(const std::string& name, const std::string& bytes, uint32_t stamp) {
  std::string key = Key(name);
  if (key.empty()) key = Normal(name);
  // A new File with a new Number takes over the name, while handles already open keep the old one,
  // as when another program renames a file into place.
  std::shared_ptr<File> file = NewFile();
  file->Bytes.assign(bytes.begin(), bytes.end());
  file->Stamp = stamp;
  S.Files[key] = file;
}

void RemoveFile(const std::string& name) {
  S.Files.erase(Key(name));
}

void AppendToFile(const std::string& name, const std::string& bytes) {
  File* file = FindFile(name);
  if (file == nullptr) return;
  file->Bytes.insert(file->Bytes.end(), bytes.begin(), bytes.end());
  file->Stamp = S.CurrentStamp;
  ++file->Changes;
}

// The pointer is not the caller's to free; it lasts while a name or an open handle still refers to
// the File.
File* FindFile(const std::string& name) {
  const std::string key = Key(name);
  return key.empty() ? nullptr : S.Files[key].get();
}

// A missing file and an empty one both give an empty string; HasFile tells them apart.
std::string FileBytes(const std::string& name) {
  File* file = FindFile(name);
  return file == nullptr ? std::string() : std::string(file->Bytes.begin(), file->Bytes.end());
}

bool HasFile(const std::string& name) {
  return FindFile(name) != nullptr;
}

void PutDirectory(const std::string& name) {
  std::string n = Normal(name);
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  // The directories above it need no entry of their own, since IsDirectory finds them through
  // Below.
  S.Directories.insert(n);
}

std::vector<std::string> FileNames() {
  std::vector<std::string> names;
  for (const auto& [key, file] : S.Files) names.push_back(key);
  return names;
}

void SetCurrentStamp(uint32_t stamp) {
  S.CurrentStamp = stamp;
}
void SetProgramPath(const std::string& path) {
  S.ProgramPath = path;
}
void SetCommandTail(const std::string& tail) {
  S.CommandTail = tail;
}
void SetTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t hundredths) {
  S.Time = TimeOfDay{hour, minute, second, hundredths};
}

void FailCall(Call call, int n, uint16_t code, bool persistent) {
  // Replaces any fault set for this call, and n counts from now: after two reads, n = 1 fails the
  // third. With n = 0 nothing fails.
  S.Faults[call] = Fault{n, code, persistent, false};
}

int CallsMade(Call call) {
  return S.Made[call];
}

std::string StandardOutput() {
  return S.Output;
}
std::string ConsoleText() {
  return S.Console;
}
int PausedMilliseconds() {
  return S.Paused;
}
int OpenHandles() {
  return static_cast<int>(S.Handles.size());
}
int HandlesOn(const std::string& name) {
  const File* file = FindFile(name);
  if (file == nullptr) return 0;
  return static_cast<int>(std::count_if(S.Handles.begin(), S.Handles.end(), [&](const auto& open) {
    // Compares File objects, not names, so a handle opened before ReplaceFile is not counted for
    // the new file.
    return open.second.Target.get() == file;
  }));
}
bool IsHandleOn(FileHandle handle, const std::string& name) {
  const OpenFile* open = Handle(handle);
  return open != nullptr && open->Target.get() == FindFile(name);
}
bool IsBuildFileHeld(const std::string& name) {
  // Matches the exact spelling, as OpenBuild stored it.
  const std::string key = Normal(name);
  return std::any_of(S.Handles.begin(), S.Handles.end(),
                     [&](const auto& open) { return open.second.BuildName == key; });
}
uint8_t CursorColumn() {
  return S.Column;
}
uint8_t CursorRow() {
  return S.Row;
}
void SetScreen(uint8_t columns, bool cursorFixed) {
  S.Columns = columns;
  S.CursorFixed = cursorFixed;
  S.Screen.assign(kRows, std::string(columns, ' '));
}
std::string ScreenRow(int row) {
  // Rows count from 1, and at() throws for a row off the screen. Trailing spaces are trimmed, so a
  // space written at the end of a row looks like an empty cell.
  std::string line = S.Screen.at(static_cast<size_t>(row - 1));
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}
void ResizeScreen(uint8_t columns) {
  S.Columns = columns;
  // Text stays, cut or padded at the right: going from 80 columns to 40 and back leaves columns 41
  // to 80 blank.
  for (std::string& row : S.Screen) row.resize(columns, ' ');
  if (S.Column > columns) S.Column = columns;
}
void SetLocale(bool utf8, bool screenShowsUtf8) {
  S.LocaleUtf8 = utf8;
  S.ScreenShowsUtf8 = screenShowsUtf8;
}

}  // namespace memhost
