// The in-memory host: the same promises as the real one (platform/host.h), kept in maps.
#include "memory_host.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/failure.h"
#include "support/params.h"

namespace memhost {
namespace {

constexpr FileHandle kFirstHandle = 5;
constexpr uint8_t kColumns = 80;
constexpr uint8_t kRows = 25;

struct OpenFile {
  std::string Name;
  size_t Position = 0;
  bool Writable = false;
};

struct Fault {
  int Countdown = 0;  // 0: none set
  uint16_t Code = 0;
  bool Persistent = false;
  bool Firing = false;
};

struct State {
  std::map<std::string, File> Files;
  std::set<std::string> Directories;  // put by the test; a file's directories exist as well
  std::map<FileHandle, OpenFile> Handles;
  FileHandle NextHandle = kFirstHandle;
  uint32_t CurrentStamp = 1;
  std::string ProgramPath = "C:\\QORL\\QORL.EXE";
  std::string CommandTail;
  TimeOfDay Time = {12, 0, 0, 50};
  std::string Output;
  std::string Console;
  int Paused = 0;
  uint8_t Column = 1;
  uint8_t Row = 1;
  std::map<Call, Fault> Faults;
};

State S;

std::string Normal(const std::string& name) {
  std::string n = name;
  std::replace(n.begin(), n.end(), '\\', '/');
  return n;
}

std::string Upper(std::string s) {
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
  for (const auto& [key, file] : S.Files) {
    if (DirectoryPart(key) == directory && Upper(LastPart(key)) == last) return key;
  }
  return std::string();
}

bool Below(const std::string& path, const std::string& directory) {
  return path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
         path[directory.size()] == '/';
}

// A directory put by the test, or one that holds a file; such a name opens as no file.
bool IsDirectory(const std::string& name) {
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
  return std::string(reinterpret_cast<const char*>(&s.Data[1]), s.Length());
}

// The failure to give for this call, or 0.
uint16_t Injected(Call call) {
  auto found = S.Faults.find(call);
  if (found == S.Faults.end()) return 0;
  Fault& fault = found->second;
  if (fault.Firing) return fault.Persistent ? fault.Code : 0;
  if (fault.Countdown == 0) return 0;
  if (--fault.Countdown > 0) return 0;
  fault.Firing = true;
  return fault.Code;
}

uint16_t Open(const ShortString& name, FileAccess access, FileHandle* handle) {
  if (uint16_t code = Injected(Call::kOpen)) return code;
  if (IsDirectory(NameOf(name))) return kAccessDenied;
  const std::string key = Key(NameOf(name));
  if (key.empty()) return kFileNotFound;
  if (access == FileAccess::kReadWrite && S.Files[key].ReadOnly) return kAccessDenied;
  *handle = S.NextHandle++;
  S.Handles[*handle] = OpenFile{key, 0, access == FileAccess::kReadWrite};
  return 0;
}

uint16_t Create(const ShortString& name, FileHandle* handle) {
  if (uint16_t code = Injected(Call::kCreate)) return code;
  if (IsDirectory(NameOf(name))) return kAccessDenied;
  std::string key = Key(NameOf(name));
  if (key.empty()) key = Normal(NameOf(name));
  File& file = S.Files[key];
  if (file.ReadOnly) return kAccessDenied;
  if (!file.IsDevice) file.Bytes.clear();
  file.Stamp = S.CurrentStamp;
  *handle = S.NextHandle++;
  S.Handles[*handle] = OpenFile{key, 0, true};
  return 0;
}

uint16_t Read(FileHandle handle, uint8_t* buffer, uint16_t count, uint16_t* got) {
  *got = 0;
  if (uint16_t code = Injected(Call::kRead)) return code;
  auto open = S.Handles.find(handle);
  if (open == S.Handles.end()) return kInvalidHandle;
  const std::vector<uint8_t>& bytes = S.Files[open->second.Name].Bytes;
  const size_t position = open->second.Position;
  const size_t n = position >= bytes.size() ? 0 : std::min<size_t>(count, bytes.size() - position);
  std::copy_n(bytes.begin() + static_cast<long>(position), n, buffer);
  open->second.Position += n;
  *got = static_cast<uint16_t>(n);
  return 0;
}

uint16_t Write(FileHandle handle, const uint8_t* data, uint16_t count) {
  if (uint16_t code = Injected(Call::kWrite)) return code;
  if (handle == kStandardOutput) {
    S.Output.append(reinterpret_cast<const char*>(data), count);
    return 0;
  }
  auto open = S.Handles.find(handle);
  if (open == S.Handles.end() || !open->second.Writable) return kInvalidHandle;
  File& file = S.Files[open->second.Name];
  if (file.IsDevice) return 0;
  std::vector<uint8_t>& bytes = file.Bytes;
  size_t& position = open->second.Position;
  if (bytes.size() < position + count) bytes.resize(position + count);
  std::copy_n(data, count, bytes.begin() + static_cast<long>(position));
  position += count;
  file.Stamp = S.CurrentStamp;
  return 0;
}

uint16_t Close(FileHandle handle) {
  if (uint16_t code = Injected(Call::kClose)) {
    S.Handles.erase(handle);  // a failed close still releases the handle, as on the host
    return code;
  }
  if (S.Handles.erase(handle) == 0) return kInvalidHandle;
  return 0;
}

uint16_t Size(FileHandle handle, int32_t* size) {
  if (uint16_t code = Injected(Call::kSize)) return code;
  auto open = S.Handles.find(handle);
  if (open == S.Handles.end()) return kInvalidHandle;
  *size = static_cast<int32_t>(S.Files[open->second.Name].Bytes.size());
  return 0;
}

uint32_t Stamp(FileHandle handle) {
  if (Injected(Call::kStamp) != 0) return 0;
  auto open = S.Handles.find(handle);
  if (open == S.Handles.end()) return 0;
  return S.Files[open->second.Name].Stamp;
}

bool IsDevice(FileHandle handle) {
  if (handle == kStandardOutput) return false;
  auto open = S.Handles.find(handle);
  return open != S.Handles.end() && S.Files[open->second.Name].IsDevice;
}

uint16_t Remove(const ShortString& name) {
  if (uint16_t code = Injected(Call::kRemove)) return code;
  if (IsDirectory(NameOf(name))) return kAccessDenied;
  const std::string key = Key(NameOf(name));
  if (key.empty()) return kFileNotFound;
  S.Files.erase(key);
  return 0;
}

uint16_t OpenConsole() {
  return 0;
}
bool ConsoleIsColour() {
  return true;
}
void SetConsoleAttribute(uint8_t) {}

uint16_t WriteConsole(const uint8_t* text, uint16_t count) {
  if (uint16_t code = Injected(Call::kConsoleWrite)) return code;
  for (uint16_t i = 0; i < count; ++i) {
    const char c = static_cast<char>(text[i]);
    S.Console.push_back(c);
    if (c == '\r') {
      S.Column = 1;
    } else if (c == '\n') {
      if (S.Row < kRows) ++S.Row;
    } else if (++S.Column > kColumns) {
      S.Column = 1;
      if (S.Row < kRows) ++S.Row;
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

void GotoXY(uint8_t column, uint8_t row) {
  if (column < 1 || row < 1 || column > kColumns || row > kRows) return;
  S.Column = column;
  S.Row = row;
}

void CloseConsole() {}
void TakeOverEvents() {}
void ReleaseEvents() {}
void GetTime(TimeOfDay* time) {
  *time = S.Time;
}
void Pause(uint16_t milliseconds) {
  S.Paused += milliseconds;
}
void GetProgramPath(ShortString* path) {
  *path = TextOf(S.ProgramPath.c_str());
}
void GetCommandTail(ShortString* tail) {
  *tail = TextOfBytes(S.CommandTail.data(), static_cast<int>(S.CommandTail.size()));
}
void ExitProcess(uint8_t status) {
  throw RunEnded{status};
}

const HostCalls kMemoryHost = {
    Open,          Create,   Read,   Write,          Close,           Size,
    Stamp,         IsDevice, Remove, OpenConsole,    ConsoleIsColour, SetConsoleAttribute,
    WriteConsole,  WhereX,   WhereY, GotoXY,         CloseConsole,    TakeOverEvents,
    ReleaseEvents, GetTime,  Pause,  GetProgramPath, GetCommandTail,  ExitProcess,
};

}  // namespace

void Install() {
  S = State();
  Host = kMemoryHost;
  FetchFailure();
  ParamError = 0;
}

void Restore() {
  Host = kNativeHost;
  FetchFailure();
}

void PutFile(const std::string& name, const std::string& bytes, uint32_t stamp) {
  File& file = S.Files[Normal(name)];
  file.Bytes.assign(bytes.begin(), bytes.end());
  file.Stamp = stamp;
}

File* FindFile(const std::string& name) {
  const std::string key = Key(name);
  return key.empty() ? nullptr : &S.Files[key];
}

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
  S.Faults[call] = Fault{n, code, persistent, false};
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
uint8_t CursorColumn() {
  return S.Column;
}
uint8_t CursorRow() {
  return S.Row;
}

}  // namespace memhost
