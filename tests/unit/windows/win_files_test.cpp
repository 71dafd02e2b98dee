// The file calls of the Windows host, on real files in a fresh directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/dos_stamp.h"
#include "host/host.h"
#include "host/windows/files.h"
#include "host/windows/win.h"
#include "platform/failure.h"
#include "text_bytes.h"

namespace {

using unit::Text;

// A handle opened with all three sharing bits forbids other opens nothing, so a sharing violation
// met while asking for it comes from the way the other handle was opened.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Widens char by char without a code page, which is right for ASCII names; a byte above 0x7F would
// come out as some other character.
std::wstring Wide(const std::string& s) {
  return std::wstring(s.begin(), s.end());
}

// A fresh directory under the system's temporary directory, removed with what it holds.
class WinFiles : public ::testing::Test {
 protected:
  // Tries numbered names from the tick count upwards until one can be created. A name already
  // taken is the one failure that leads to another try; any other ends the set-up, so the loop
  // cannot spin on a directory that may not be written.
  void SetUp() override {
    wchar_t base[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, base), 0u);
    for (unsigned n = GetTickCount();; ++n) {
      // GetTempPathW returns a path that ends in a backslash, so the name follows without a
      // separator.
      dir_ = std::wstring(base) + L"qorl-unit-" + std::to_wstring(n);
      if (CreateDirectoryW(dir_.c_str(), nullptr)) break;
      ASSERT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    }
  }
  // The order matters: open handles would keep files from being deleted, and RemoveDirectoryW
  // fails on a directory that still holds something. The clearing goes one level deep, so a
  // subdirectory made by a test has to be empty by then.
  void TearDown() override {
    for (FileHandle h : open_) kNativeHost.CloseFile(h);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir_ + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring path = dir_ + L"\\" + found.cFileName;
        // DeleteFileW refuses a file with the read-only attribute, which one of the tests sets.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveDirectoryW(path.c_str());
        } else {
          DeleteFileW(path.c_str());
        }
      } while (FindNextFileW(search, &found));
      // An open search keeps a handle on the directory, so it must end before the directory itself
      // is removed.
      FindClose(search);
    }
    RemoveDirectoryW(dir_.c_str());
  }

  // The DOS name of an entry of the directory (ASCII names only).
  ShortString Name(const std::string& name) const {
    // Each wide character is cut to a char here, so the path of the temporary directory has to be
    // ASCII as well.
    std::string path(dir_.begin(), dir_.end());
    return Text(path + "\\" + name);
  }
  std::wstring WidePath(const std::string& name) const { return dir_ + L"\\" + Wide(name); }

  // Creates the file or empties an existing one, and closes it before returning. The handle shares
  // nothing, so a host call made while it was open would be refused.
  void Put(const std::string& name, const std::string& bytes) {
    HANDLE h =
        CreateFileW(WidePath(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), DWORD(bytes.size()), &put, nullptr));
    CloseHandle(h);
  }
  // Reads at most 4096 bytes, enough for the short texts used here. A file that cannot be opened
  // gives "(missing)", which keeps it apart from an empty file.
  std::string Get(const std::string& name) const {
    // Sharing for writing is needed because some tests look at a file while the host still holds a
    // writing handle on it.
    HANDLE h = CreateFileW(WidePath(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "(missing)";
    char buffer[4096];
    DWORD got = 0;
    ReadFile(h, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(h);
    return std::string(buffer, got);
  }
  // The names in the directory as the file system keeps them.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir_ + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names.push_back(std::string(name.begin(), name.end()));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
  }
  // Notes the handle for TearDown when the open succeeds. Handles from CreateFile and
  // OpenBuildFile do not pass through here, so tests add those to open_ themselves.
  uint16_t Open(const std::string& name, FileAccess access, FileHandle* h) {
    const uint16_t code = kNativeHost.OpenFile(Name(name), access, h);
    if (code == 0) open_.push_back(*h);
    return code;
  }
  // Drops the handle from the list before closing it, otherwise TearDown would close the number
  // again, perhaps after it had been given to another file. A handle that was not listed is simply
  // closed.
  uint16_t Close(FileHandle h) {
    for (size_t i = 0; i < open_.size(); ++i) {
      if (open_[i] == h) open_.erase(open_.begin() + long(i));
    }
    return kNativeHost.CloseFile(h);
  }

  std::wstring dir_;
  // Handles that TearDown still has to close, even when a failed ASSERT left the test early.
  std::vector<FileHandle> open_;
};

// A missing last part of the path gives 2 and a missing directory before it gives 3. Creating can
// only meet the second, since a missing file is what it makes.
TEST_F(WinFiles, MissingFileIsTwoAndMissingDirectoryThree) {
  FileHandle h = 0;
  EXPECT_EQ(Open("absent.dat", FileAccess::kReadOnly, &h), kFileNotFound);
  EXPECT_EQ(Open("absent.dat", FileAccess::kReadWrite, &h), kFileNotFound);
  EXPECT_EQ(Open("nodir\\absent.dat", FileAccess::kReadOnly, &h), kPathNotFound);
  EXPECT_EQ(kNativeHost.CreateFile(Name("nodir\\new.txt"), &h), kPathNotFound);
  EXPECT_EQ(kNativeHost.OpenBuildFile(Name("nodir\\absent.new"), &h), kPathNotFound);
  FileVersion version = {};
  EXPECT_EQ(kNativeHost.GetNamedFileVersion(Name("nodir\\absent.dat"), &version), kPathNotFound);
}

TEST_F(WinFiles, NamesMatchWhateverTheirCaseAndSlashesSeparate) {
  Put("QORL.DAT", "abc");
  FileHandle h = 0;
  ASSERT_EQ(Open("qorl.dat", FileAccess::kReadOnly, &h), 0);
  uint8_t buffer[8];
  uint32_t got = 0;
  EXPECT_EQ(kNativeHost.ReadFile(h, buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(Close(h), 0);
  std::string path(dir_.begin(), dir_.end());
  // Turns all the separators, including the one after the drive, so that the whole path is taken
  // with forward slashes.
  for (char& c : path) c = c == '\\' ? '/' : c;
  ASSERT_EQ(kNativeHost.OpenFile(Text(path + "/Qorl.Dat"), FileAccess::kReadOnly, &h), 0);
  open_.push_back(h);
  // Creating over a name in another case empties that file and keeps its name.
  FileHandle made = 0;
  // The handle from the open just above is still reading the file, so this also shows that a
  // reader opened by the host does not stop the host from emptying it.
  ASSERT_EQ(kNativeHost.CreateFile(Name("qorl.dat"), &made), 0);
  open_.push_back(made);
  EXPECT_EQ(Names(), std::vector<std::string>{"QORL.DAT"});
  EXPECT_EQ(Get("QORL.DAT"), "");
}

TEST_F(WinFiles, ReadWriteSizeAndEnd) {
  FileHandle h = 0;
  ASSERT_EQ(kNativeHost.CreateFile(Name("out.txt"), &h), 0);
  open_.push_back(h);
  EXPECT_GE(h, 5) << "the program's own handles follow the standard ones";
  EXPECT_FALSE(kNativeHost.IsDevice(h));
  // A line end, a zero, the old end-of-file mark 0x1A and 0xFF: any text-mode translation would
  // change these bytes or the size of 6.
  const uint8_t bytes[] = {'a', '\r', '\n', 0, 0x1a, 0xff};
  EXPECT_EQ(kNativeHost.WriteFile(h, bytes, sizeof bytes), 0);
  int32_t size = -1;
  EXPECT_EQ(kNativeHost.GetFileSize(h, &size), 0);
  EXPECT_EQ(size, 6);
  EXPECT_EQ(Close(h), 0);
  // The length is given because the zero inside would otherwise end the literal after three bytes.
  EXPECT_EQ(Get("out.txt"), std::string("a\r\n\0\x1a\xff", 6));

  ASSERT_EQ(Open("out.txt", FileAccess::kReadOnly, &h), 0);
  uint8_t buffer[16];
  uint32_t got = 0;
  // The six bytes arrive as 4, then 2, then 0, each time with code 0. The end is not a failure;
  // the caller sees it from a count smaller than it asked for.
  EXPECT_EQ(kNativeHost.ReadFile(h, buffer, 4, &got), 0);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(kNativeHost.ReadFile(h, buffer, 16, &got), 0);
  EXPECT_EQ(got, 2u) << "the rest, short of the count: the end";
  EXPECT_EQ(kNativeHost.ReadFile(h, buffer, 16, &got), 0);
  EXPECT_EQ(got, 0u);
  // A handle opened for reading refuses a write.
  EXPECT_EQ(kNativeHost.WriteFile(h, bytes, 1), kAccessDenied);
  EXPECT_EQ(Close(h), 0);
  // Goes to the host directly, as the helper has already taken the handle off the list.
  EXPECT_EQ(kNativeHost.CloseFile(h), kInvalidHandle) << "closed twice";
  EXPECT_EQ(kNativeHost.ReadFile(h, buffer, 1, &got), kInvalidHandle);
  EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"});
}

// Reading, writing and creating all answer 5 for a directory, so a caller cannot mistake it for a
// missing file.
TEST_F(WinFiles, ADirectoryIsNoFile) {
  ASSERT_TRUE(CreateDirectoryW(WidePath("sub").c_str(), nullptr));
  FileHandle h = 0;
  EXPECT_EQ(Open("sub", FileAccess::kReadOnly, &h), kAccessDenied);
  EXPECT_EQ(Open("sub", FileAccess::kReadWrite, &h), kAccessDenied);
  EXPECT_EQ(kNativeHost.CreateFile(Name("sub"), &h), kAccessDenied);
}

TEST_F(WinFiles, TheHandleTableRunsOutAtFifteenAndRefills) {
  Put("a.txt", "a");
  std::vector<FileHandle> handles;
  FileHandle h = 0;
  uint16_t code = 0;
  // The sixteenth open is the one that fails. The bound of 100 ends the loop if the table had no
  // limit, and the check of the code then fails.
  while ((code = Open("a.txt", FileAccess::kReadOnly, &h)) == 0 && handles.size() < 100) {
    handles.push_back(h);
  }
  EXPECT_EQ(code, kTooManyOpenFiles);
  EXPECT_EQ(handles.size(), 15u);
  EXPECT_EQ(kNativeHost.CreateFile(Name("b.txt"), &h), kTooManyOpenFiles);
  ASSERT_EQ(Close(handles[3]), 0);
  ASSERT_EQ(Open("a.txt", FileAccess::kReadOnly, &h), 0);
  // With fourteen handles held there is a single free entry, so the number has to be the one just
  // closed.
  EXPECT_EQ(h, handles[3]) << "the freed entry is used again";
}

TEST_F(WinFiles, DeviceNamesOpenTheDevices) {
  for (const char* name : {"NUL", "nul", "Nul"}) {
    FileHandle h = 0;
    ASSERT_EQ(kNativeHost.CreateFile(Text(name), &h), 0) << name;
    open_.push_back(h);
    EXPECT_TRUE(kNativeHost.IsDevice(h)) << name;
    const uint8_t bytes[] = {'x', '\r', '\n'};
    EXPECT_EQ(kNativeHost.WriteFile(h, bytes, sizeof bytes), 0) << name;
    // The same 0 stands for a date outside the range that a DOS stamp can hold.
    EXPECT_EQ(kNativeHost.GetFileStamp(h), 0u) << "a device has no stamp";
    EXPECT_EQ(Close(h), 0);
  }
  EXPECT_TRUE(Names().empty()) << "no file was made for a device name";
}

// The attribute keeps every user from writing, emptying or replacing the file: on Windows by
// itself, and under wine, where it is the Unix mode that a privileged user is not held by, by
// the host's own look at it.
TEST_F(WinFiles, TheReadOnlyAttributeRefusesReadingAndWriting) {
  Put("QORL.IDX", "ab");
  ASSERT_TRUE(SetFileAttributesW(WidePath("QORL.IDX").c_str(), FILE_ATTRIBUTE_READONLY));
  FileHandle h = 0;
  EXPECT_EQ(Open("QORL.IDX", FileAccess::kReadWrite, &h), kAccessDenied);
  // Creating would empty an existing file, so the refusal has to come before the contents are
  // touched; the last check of the test finds "ab" still there.
  EXPECT_EQ(kNativeHost.CreateFile(Name("QORL.IDX"), &h), kAccessDenied);
  FileHandle build = 0;
  ASSERT_EQ(kNativeHost.OpenBuildFile(Name("QORL.IDX.new"), &build), 0);
  open_.push_back(build);
  const uint8_t bytes[] = {'c', 'd'};
  ASSERT_EQ(kNativeHost.WriteFile(build, bytes, sizeof bytes), 0);
  // The build file is complete and writable, so the refusal comes from the attribute of the
  // target, found although its name is given in another case.
  EXPECT_EQ(kNativeHost.InstallBuildFile(build, 0, Name("qorl.idx")), kAccessDenied);
  ASSERT_EQ(Open("QORL.IDX", FileAccess::kReadOnly, &h), 0);
  EXPECT_EQ(Get("QORL.IDX"), "ab");
}

// The build file: a leftover of a stopped build is taken over and emptied, keeping its spelling;
// while this run holds it nobody else opens it, not even to read it.
TEST_F(WinFiles, TheBuildFileTakesOverALeftoverAndIsHeldAlone) {
  Put("QORL.IDX.new", "left behind");
  ASSERT_TRUE(CreateDirectoryW(WidePath("sub").c_str(), nullptr));
  FileHandle h = 0;
  EXPECT_EQ(kNativeHost.OpenBuildFile(Name("sub"), &h), kAccessDenied);
  ASSERT_EQ(kNativeHost.OpenBuildFile(Name("qorl.idx.NEW"), &h), 0);
  open_.push_back(h);
  int32_t size = -1;
  EXPECT_TRUE(kNativeHost.IsDiskFile(h, &size));
  EXPECT_EQ(size, 0) << "the leftover is emptied";
  FileHandle second = 0;
  EXPECT_EQ(kNativeHost.OpenBuildFile(Name("other.new"), &second), kFileExists)
      << "one build file at a time";
  HANDLE other = CreateFileW(WidePath("QORL.IDX.new").c_str(), GENERIC_READ, kShareAll, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  const uint8_t bytes[] = {1, 0, 3, 0};
  EXPECT_EQ(kNativeHost.WriteFile(h, bytes, sizeof bytes), 0);
  EXPECT_EQ(kNativeHost.CommitFile(h), 0);
  ASSERT_EQ(kNativeHost.InstallBuildFile(h, 0, Name("QORL.IDX")), 0) << "a missing target";
  EXPECT_EQ(Close(h), 0);
  std::vector<std::string> names = Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"QORL.IDX", "sub"}));
  EXPECT_EQ(Get("QORL.IDX"), std::string("\x01\x00\x03\x00", 4));
}

// A second name of another file at the build file's name (a hard link) is in the way: never
// emptied or written, so the file it names keeps its bytes.
TEST_F(WinFiles, AHardLinkAtTheBuildFilesNameIsInTheWay) {
  Put("victim", "untouched");
  ASSERT_TRUE(
      CreateHardLinkW(WidePath("QORL.IDX.new").c_str(), WidePath("victim").c_str(), nullptr));
  FileHandle h = 0;
  EXPECT_EQ(kNativeHost.OpenBuildFile(Name("QORL.IDX.new"), &h), kFileExists);
  EXPECT_EQ(Get("victim"), "untouched");
  EXPECT_EQ(Get("QORL.IDX.new"), "untouched");
}

TEST_F(WinFiles, ADiscardedBuildFileIsGoneAtItsClose) {
  Put("QORL.IDX", "old");
  FileHandle h = 0;
  ASSERT_EQ(kNativeHost.OpenBuildFile(Name("QORL.IDX.new"), &h), 0);
  open_.push_back(h);
  // Discarding leaves the handle open, and it still needs its close. The index beside it is not
  // touched by either step.
  EXPECT_EQ(kNativeHost.DiscardBuildFile(h), 0);
  EXPECT_EQ(Close(h), 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"QORL.IDX"});
  EXPECT_EQ(Get("QORL.IDX"), "old");
  FileHandle plain = 0;
  ASSERT_EQ(Open("QORL.IDX", FileAccess::kReadOnly, &plain), 0);
  // The build file is closed by now, so an ordinary handle must be turned down by both calls;
  // otherwise a discard could remove the index itself.
  EXPECT_EQ(kNativeHost.DiscardBuildFile(plain), kInvalidHandle) << "only the build file";
  EXPECT_EQ(kNativeHost.InstallBuildFile(plain, 0, Name("x.idx")), kInvalidHandle);
}

// Another run's build file, held the way the host holds it, no sharing at all.
HANDLE HoldAsAnotherRun(const std::wstring& path) {
  // OPEN_ALWAYS serves whether or not the file is there yet. The sharing mode of 0 makes any other
  // open of the file fail until this handle is closed.
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                     0, nullptr);
}

// Thread body that takes over the handle and closes it after 300 ms. It needs its own thread
// because the test is meanwhile inside the host call that waits for that close.
DWORD WINAPI CloseAfterAWhile(void* handle) {
  Sleep(300);
  CloseHandle(static_cast<HANDLE>(handle));
  return 0;
}

// A run that finds another's build file held waits for it, a few seconds at most, then says the
// name is taken (80), for the program to name it.
TEST_F(WinFiles, TheBuildFileWaitsForAnotherRunForAFewSecondsOnly) {
  HANDLE held = HoldAsAnotherRun(WidePath("QORL.IDX.new"));
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  HANDLE closer = CreateThread(nullptr, 0, CloseAfterAWhile, held, 0, nullptr);
  ASSERT_NE(closer, nullptr);
  FileHandle h = 0;
  EXPECT_EQ(kNativeHost.OpenBuildFile(Name("QORL.IDX.new"), &h), 0) << "the holder let go";
  WaitForSingleObject(closer, INFINITE);
  CloseHandle(closer);
  EXPECT_EQ(Close(h), 0);

  held = HoldAsAnotherRun(WidePath("QORL.IDX.new"));
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(kNativeHost.OpenBuildFile(Name("QORL.IDX.new"), &h), kFileExists);
  const ULONGLONG waited = GetTickCount64() - start;
  CloseHandle(held);
  EXPECT_GE(waited, 1000u) << "it waited for the holder";
  EXPECT_LT(waited, 60000u) << "and gave up";
}

// Someone who may only read the collection locks it, as long as he likes: the build takes its
// own file at once and puts it in place all the same. (Windows refuses to replace a file held
// open, so a reader holding the index itself open makes the build give up after a moment: a
// failure, not a stall.)
TEST_F(WinFiles, AReadersLockStallsNoBuild) {
  Put("QORL.DAT", "data");
  Put("QORL.IDX", "old");
  std::vector<HANDLE> readers;
  for (const char* name : {"QORL.DAT"}) {
    HANDLE reader = CreateFileW(WidePath(name).c_str(), GENERIC_READ, kShareAll, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE) << name;
    OVERLAPPED whole = {};
    // Offset 0 with both halves of the length at their maximum covers the whole file. Failing at
    // once keeps the test from hanging if the lock cannot be had.
    ASSERT_TRUE(LockFileEx(reader, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                           0xFFFFFFFF, 0xFFFFFFFF, &whole))
        << name;
    readers.push_back(reader);
  }
  FileHandle h = 0;
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(kNativeHost.OpenBuildFile(Name("QORL.IDX.new"), &h), 0);
  // The bound is the least time that a wait for a held build file must take in the test before, so
  // staying below it means that no such wait took place.
  EXPECT_LT(GetTickCount64() - start, 1000u) << "no wait on anyone's lock";
  open_.push_back(h);
  const uint8_t bytes[] = {'n', 'e', 'w'};
  ASSERT_EQ(kNativeHost.WriteFile(h, bytes, sizeof bytes), 0);
  EXPECT_EQ(kNativeHost.InstallBuildFile(h, 0, Name("qorl.idx")), 0);
  EXPECT_EQ(Close(h), 0);
  EXPECT_EQ(Get("QORL.IDX"), "new");
  // The lock lasts until here, past the install. Closing the handle releases it and lets TearDown
  // delete the file.
  for (HANDLE reader : readers) CloseHandle(reader);
}

// Windows refuses to replace a file that another handle holds open; another run holds the index
// for a moment only, and putting the new one in place waits that out. The file keeps the
// spelling it had.
TEST_F(WinFiles, InstallWaitsOutABriefHoldAndKeepsTheSpelling) {
  Put("QORL.IDX", "old index");
  HANDLE held = CreateFileW(WidePath("QORL.IDX").c_str(), GENERIC_READ, kShareAll, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  FileHandle h = 0;
  ASSERT_EQ(kNativeHost.OpenBuildFile(Name("QORL.IDX.new"), &h), 0);
  open_.push_back(h);
  const uint8_t bytes[] = {'n', 'e', 'w'};
  ASSERT_EQ(kNativeHost.WriteFile(h, bytes, sizeof bytes), 0);
  // Started as late as possible, so that most of the 300 ms fall within the install. Started
  // before the build file was opened and written, the hold might be over too early to be met.
  HANDLE closer = CreateThread(nullptr, 0, CloseAfterAWhile, held, 0, nullptr);
  ASSERT_NE(closer, nullptr);
  EXPECT_EQ(kNativeHost.InstallBuildFile(h, 0, Name("qorl.idx")), 0);
  WaitForSingleObject(closer, INFINITE);
  CloseHandle(closer);
  EXPECT_EQ(Close(h), 0);
  // A single name also shows that the .new file became the index and was not copied to it.
  EXPECT_EQ(Names(), std::vector<std::string>{"QORL.IDX"});
  EXPECT_EQ(Get("QORL.IDX"), "new");
}

// One file under two spellings is one file and one version; a write changes the version.
TEST_F(WinFiles, VersionsAndSameFile) {
  Put("QORL.DAT", "data");
  FileVersion byName = {};
  ASSERT_EQ(kNativeHost.GetNamedFileVersion(Name("qorl.dat"), &byName), 0);
  FileHandle h = 0;
  ASSERT_EQ(Open("QORL.DAT", FileAccess::kReadOnly, &h), 0);
  FileVersion byHandle = {};
  ASSERT_EQ(kNativeHost.GetFileVersion(h, &byHandle), 0);
  EXPECT_EQ(byName.Volume, byHandle.Volume);
  EXPECT_EQ(byName.Number, byHandle.Number);
  EXPECT_EQ(byHandle.Size, 4);
  // The refused name may leave anything in byName; its values were compared above and are not used
  // again.
  EXPECT_EQ(kNativeHost.GetNamedFileVersion(Name("absent.dat"), &byName), kFileNotFound);
  Put("OTHER.DAT", "more data");
  FileVersion other = {};
  ASSERT_EQ(kNativeHost.GetNamedFileVersion(Name("OTHER.DAT"), &other), 0);
  // Volume and number identify a file as a pair. Either may agree by itself between two files, so
  // the test rejects just the case where both do.
  EXPECT_FALSE(other.Volume == byHandle.Volume && other.Number == byHandle.Number);
  EXPECT_EQ(other.Size, 9);

  struct Pair {
    const char* a;
    const char* b;
    bool same;
  };
  // NEW.TXT and NEWER.TXT do not exist, so those pairs are decided without a file to look at: the
  // call still succeeds, takes two cases of one name as the same file, and tells a longer name
  // apart.
  for (const Pair& p : {Pair{"QORL.DAT", "qorl.dat", true}, Pair{"QORL.DAT", "OTHER.DAT", false},
                        Pair{"NEW.TXT", "new.txt", true}, Pair{"NEW.TXT", "QORL.DAT", false},
                        Pair{"NEW.TXT", "NEWER.TXT", false}}) {
    // Starts as the wrong answer, so a call that did not set it would fail the check.
    bool same = !p.same;
    EXPECT_EQ(kNativeHost.NameSameFile(Name(p.a), Name(p.b), &same), 0) << p.a << " " << p.b;
    EXPECT_EQ(same, p.same) << p.a << " " << p.b;
  }
}

TEST_F(WinFiles, TrueNameIsTheSpellingOnDisk) {
  Put("QORL.IDX", "x");
  ShortString trueName;
  ASSERT_EQ(kNativeHost.GetTrueName(Name("qorl.idx"), &trueName), 0);
  const std::string got = unit::Str(trueName);
  // Nine characters are the backslash and the eight of QORL.IDX. The directory before them is left
  // out, as its spelling on disk may differ from that of the temporary path.
  EXPECT_EQ(got.substr(got.size() - 9), "\\QORL.IDX") << got;
  ASSERT_EQ(kNativeHost.GetTrueName(Name("absent.idx"), &trueName), 0);
  // With no file to take the spelling from, the name comes back as it was given, with code 0.
  EXPECT_EQ(unit::Str(trueName), unit::Str(Name("absent.idx")));
}

// QORL_TEST_UNWRITABLE names a file this user may read but not write, without the read-only
// attribute (under wine: another user's file of mode 0644, the test run by an unprivileged user).
TEST(WinFilesShared, AFileOnlyPermissionsKeepFromUsOpensForReading) {
  const char* name = std::getenv("QORL_TEST_UNWRITABLE");
  if (name == nullptr || name[0] == '\0') {
    GTEST_SKIP() << "QORL_TEST_UNWRITABLE names no file that this user may read but not write";
  }
  const std::wstring wide = Wide(name);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << name;
  // With the attribute set, a read-write open is refused with 5, which is a different rule from
  // the one tested here.
  ASSERT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u) << name << " has the read-only attribute";
  // Asking for write access is the direct way to learn whether permissions grant it. OPEN_EXISTING
  // leaves the file as it is, and 7 is all three sharing bits.
  HANDLE probe = CreateFileW(wide.c_str(), GENERIC_WRITE, 7, nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    GTEST_SKIP() << name << " is writable by this user";
  }
  FileHandle h = 0;
  // The open asks for reading and writing and still succeeds, because it falls back to reading
  // alone. The lack of permission shows at the first write, which gives 5.
  ASSERT_EQ(kNativeHost.OpenFile(Text(name), FileAccess::kReadWrite, &h), 0);
  uint8_t buffer[4];
  uint32_t got = 0;
  EXPECT_EQ(kNativeHost.ReadFile(h, buffer, sizeof buffer, &got), 0);
  EXPECT_GT(got, 0);
  EXPECT_EQ(kNativeHost.WriteFile(h, buffer, 1), kAccessDenied);
  EXPECT_EQ(kNativeHost.CloseFile(h), 0);
}

// Last-write times in local time, with the daylight-saving rule of their own date. Run with
// TZ=Europe/Berlin (the test's ctest environment), or skipped.
TEST_F(WinFiles, StampsAreTheLastWriteTimeInLocalTime) {
  TIME_ZONE_INFORMATION zone;
  GetTimeZoneInformation(&zone);
  // Windows counts the bias in minutes from local time to UTC, so -60 is UTC+1 and the daylight
  // bias adds another hour. A month of 0 means that the zone has no summer time.
  if (zone.Bias != -60 || zone.DaylightBias != -60 || zone.DaylightDate.wMonth == 0) {
    GTEST_SKIP() << "the zone is not Central European (UTC+1, summer UTC+2); set TZ=Europe/Berlin";
  }
  Put("QORL.DAT", "x");
  const struct {
    // The third field is the day of the week, which SystemTimeToFileTime ignores, so the cases
    // leave it at 0.
    SYSTEMTIME Universal;
    uint32_t Stamp;
  } cases[] = {
      // 2021-06-15 10:00:00 UTC is 12:00:00 summer time
      {{2021, 6, 0, 15, 10, 0, 0, 0}, PackDosStamp(2021, 6, 15, 12, 0, 0)},
      // 2021-01-15 10:00:01 UTC is 11:00:01 winter time, in 2-second steps
      {{2021, 1, 0, 15, 10, 0, 1, 0}, PackDosStamp(2021, 1, 15, 11, 0, 0)},
      // 1979-12-31 23:30 UTC is 1980-01-01 00:30 there
      {{1979, 12, 0, 31, 23, 30, 0, 0}, PackDosStamp(1980, 1, 1, 0, 30, 0)},
      // 1979-12-31 22:00 UTC is still 1979 there: no stamp
      {{1979, 12, 0, 31, 22, 0, 0, 0}, 0},
  };
  // June and January need different offsets, so a host that applied today's offset to all dates
  // would fail one of the two in any season.
  for (const auto& c : cases) {
    FILETIME written;
    ASSERT_TRUE(SystemTimeToFileTime(&c.Universal, &written));
    // Permission to write attributes is enough for SetFileTime, and no data is written that would
    // set a new time.
    HANDLE raw = CreateFileW(WidePath("QORL.DAT").c_str(), FILE_WRITE_ATTRIBUTES, 7, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(raw, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(raw, nullptr, nullptr, &written));
    CloseHandle(raw);
    FileHandle h = 0;
    ASSERT_EQ(Open("qorl.dat", FileAccess::kReadOnly, &h), 0);
    EXPECT_EQ(kNativeHost.GetFileStamp(h), c.Stamp)
        << c.Universal.wYear << "-" << c.Universal.wMonth << "-" << c.Universal.wDay;
    EXPECT_EQ(Close(h), 0);
  }
}

}  // namespace
