// The file calls of the host table, run the same way against this system's own host (in a fresh
// temporary directory) and against the in-memory host that the other tests use, so that the
// fake keeps the promises of the real one: the same results and the same failure numbers.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "memory_host.h"
#include "platform/failure.h"
#include "store_checks.h"
#include "text_bytes.h"
#include "unprivileged.h"

namespace {

using storecheck::PackedStamp;

// A second far from the clock's, so that no case depends on it: 2021-06-15 10:00:00 UTC.
constexpr time_t kFixedSecond = 1623751200;

struct LocalTime {
  int Year, Month, Day, Hour, Minute, Second;
};

// A directory of files as one host sees it, and the ways a test puts files there and looks at
// them without going through the host table. Names are relative to the directory and use '\'.
class FileSpace {
 public:
  virtual ~FileSpace() = default;
  virtual void SetUp() = 0;
  virtual void TearDown() = 0;
  // The directory in the program's form, as names reach the host table.
  virtual std::string Directory() const = 0;
  virtual void Put(const std::string& name, const std::string& bytes) = 0;
  virtual void MakeDirectory(const std::string& name) = 0;
  virtual void SetModified(const std::string& name, const LocalTime& t) = 0;
  // The files directly in the directory, in byte order.
  virtual std::vector<std::string> Files() const = 0;
  virtual std::string Content(const std::string& name) const = 0;
  // The old read-only attribute.
  virtual void MakeReadOnly(const std::string& name) = 0;
  // Takes the file away, as another program would.
  virtual void Erase(const std::string& name) = 0;
  // Runs a host call as a user without privileges, who cannot write over a read-only file;
  // its failure number.
  virtual uint16_t AsPlainUser(const std::function<uint16_t()>& call) = 0;
};

std::string Slashed(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

class NativeSpace : public FileSpace {
 public:
  void SetUp() override {
    Host = kNativeHost;
    std::string pattern = (std::filesystem::temp_directory_path() / "qorl-host-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);  // so that a plain user can look inside
  }
  void TearDown() override {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  std::string Directory() const override {
    std::string dos = root_;
    std::replace(dos.begin(), dos.end(), '/', '\\');
    return dos;
  }
  void Put(const std::string& name, const std::string& bytes) override {
    std::ofstream out(Path(name), std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good());
  }
  void MakeDirectory(const std::string& name) override {
    ASSERT_EQ(mkdir(Path(name).c_str(), 0755), 0);
  }
  void SetModified(const std::string& name, const LocalTime& t) override {
    struct tm local = {};
    local.tm_year = t.Year - 1900;
    local.tm_mon = t.Month - 1;
    local.tm_mday = t.Day;
    local.tm_hour = t.Hour;
    local.tm_min = t.Minute;
    local.tm_sec = t.Second;
    local.tm_isdst = -1;
    const struct timespec times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path(name).c_str(), times, 0), 0);
  }
  std::vector<std::string> Files() const override {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_)) {
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Content(const std::string& name) const override {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void MakeReadOnly(const std::string& name) override {
    ASSERT_EQ(chmod(Path(name).c_str(), 0444), 0);
  }
  void Erase(const std::string& name) override { ASSERT_EQ(unlink(Path(name).c_str()), 0); }
  // Root writes over any permission, so as root the call runs in a child that has become the
  // user nobody; its failure number comes back as the child's exit status.
  uint16_t AsPlainUser(const std::function<uint16_t()>& call) override {
    if (geteuid() != 0) return call();
    const int status = testsupport::AsUnprivileged(testsupport::User{}, [&] { return call(); });
    EXPECT_GE(status, 0) << "the child did not exit";
    EXPECT_NE(status, testsupport::kCouldNotBecomeUser) << "could not become the user nobody";
    return static_cast<uint16_t>(status);
  }

 private:
  std::string Path(const std::string& name) const { return root_ + "/" + Slashed(name); }
  std::string root_;
};

class MemorySpace : public FileSpace {
 public:
  void SetUp() override {
    memhost::Install();
    // What this host gives a file it creates or writes: the time of the test, as a disk would.
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    memhost::SetCurrentStamp(PackedStamp(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                         local.tm_hour, local.tm_min, local.tm_sec));
    memhost::PutDirectory(kRoot);
  }
  void TearDown() override { memhost::Restore(); }
  std::string Directory() const override { return kRoot; }
  void Put(const std::string& name, const std::string& bytes) override {
    memhost::PutFile(kRoot + "\\" + name, bytes);
  }
  void MakeDirectory(const std::string& name) override {
    memhost::PutDirectory(kRoot + "\\" + name);
  }
  void SetModified(const std::string& name, const LocalTime& t) override {
    memhost::File* file = memhost::FindFile(kRoot + "\\" + name);
    ASSERT_NE(file, nullptr);
    file->Stamp = PackedStamp(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second);
  }
  std::vector<std::string> Files() const override {
    const std::string prefix = Slashed(kRoot) + "/";
    std::vector<std::string> names;
    for (const std::string& name : memhost::FileNames()) {
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string rest = name.substr(prefix.size());
      if (rest.find('/') == std::string::npos) names.push_back(rest);
    }
    return names;
  }
  std::string Content(const std::string& name) const override {
    return memhost::FileBytes(kRoot + "\\" + name);
  }
  void MakeReadOnly(const std::string& name) override {
    memhost::FindFile(kRoot + "\\" + name)->ReadOnly = true;
  }
  void Erase(const std::string& name) override { memhost::RemoveFile(kRoot + "\\" + name); }
  uint16_t AsPlainUser(const std::function<uint16_t()>& call) override { return call(); }

 private:
  inline static const std::string kRoot = "C:\\WORK";
};

enum class Kind { kNative, kMemory };

std::string NameOf(Kind kind) {
  return kind == Kind::kNative ? "Native" : "Memory";
}

void PrintTo(Kind kind, std::ostream* os) {
  *os << NameOf(kind);
}

class HostContract : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (GetParam() == Kind::kNative) {
      space_ = std::make_unique<NativeSpace>();
    } else {
      space_ = std::make_unique<MemorySpace>();
    }
    space_->SetUp();
  }
  void TearDown() override {
    space_->TearDown();
    Host = kNativeHost;
  }

  ShortString Name(const std::string& name) const {
    return unit::Text(space_->Directory() + "\\" + name);
  }
  uint16_t Open(const std::string& name, FileAccess access, FileHandle* handle) {
    return Host.OpenFile(Name(name), access, handle);
  }
  uint16_t Create(const std::string& name, FileHandle* handle) {
    return Host.CreateFile(Name(name), handle);
  }
  uint16_t OpenBuild(const std::string& name, FileHandle* handle) {
    return Host.OpenBuildFile(Name(name), handle);
  }
  static uint16_t Write(FileHandle handle, const std::string& bytes) {
    return Host.WriteFile(handle, reinterpret_cast<const uint8_t*>(bytes.data()),
                          static_cast<uint16_t>(bytes.size()));
  }
  // One read of up to count bytes; its failure number goes to *code.
  static std::string Read(FileHandle handle, uint32_t count, uint16_t* code) {
    std::vector<uint8_t> buffer(count == 0 ? 1 : count, 0xEE);
    uint32_t got = 0xFFFFFFFF;
    *code = Host.ReadFile(handle, buffer.data(), count, &got);
    if (got > count) ADD_FAILURE() << "count read above the count asked: " << got;
    return std::string(reinterpret_cast<const char*>(buffer.data()), std::min(got, count));
  }
  // Opens name for reading and gives all of it.
  std::string ReadBack(const std::string& name) {
    FileHandle handle = 0;
    EXPECT_EQ(Open(name, FileAccess::kReadOnly, &handle), 0) << name;
    std::string all;
    uint16_t code = 0;
    for (;;) {
      const std::string part = Read(handle, 128, &code);
      EXPECT_EQ(code, 0);
      if (part.empty() || code != 0) break;
      all += part;
    }
    EXPECT_EQ(Host.CloseFile(handle), 0);
    return all;
  }
  static int32_t Size(FileHandle handle) {
    int32_t size = -1;
    EXPECT_EQ(Host.GetFileSize(handle, &size), 0);
    return size;
  }

  std::unique_ptr<FileSpace> space_;
};

using Names = std::vector<std::string>;

TEST_P(HostContract, MissingFileIs2) {
  FileHandle handle = 0;
  EXPECT_EQ(Open("absent.txt", FileAccess::kReadOnly, &handle), kFileNotFound);
  EXPECT_EQ(Open("absent.txt", FileAccess::kReadWrite, &handle), kFileNotFound);
  FileVersion version;
  EXPECT_EQ(Host.GetNamedFileVersion(Name("absent.txt"), &version), kFileNotFound);
  EXPECT_EQ(space_->Files(), Names{}) << "nothing was created";
}

TEST_P(HostContract, ReadsComeShortAtTheEndWithoutFailure) {
  space_->Put("data.txt", "hello world");
  FileHandle handle = 0;
  ASSERT_EQ(Open("data.txt", FileAccess::kReadOnly, &handle), 0);
  uint16_t code = 0xFFFF;
  EXPECT_EQ(Read(handle, 4, &code), "hell");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Read(handle, 128, &code), "o world");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Read(handle, 128, &code), "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Read(handle, 128, &code), "") << "and again at the end";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Host.CloseFile(handle), 0);
}

// A block of QORL.DAT is 65,536 bytes, more than a 16-bit count holds.
TEST_P(HostContract, ReadsBlocksOf64KiB) {
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes += static_cast<char>('a' + i % 23);
  space_->Put("large.txt", bytes);
  FileHandle handle = 0;
  ASSERT_EQ(Open("large.txt", FileAccess::kReadOnly, &handle), 0);
  uint16_t code = 0xFFFF;
  EXPECT_EQ(Read(handle, 65536, &code), bytes.substr(0, 65536));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Read(handle, 65536, &code), bytes.substr(65536));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Host.CloseFile(handle), 0);
}

TEST_P(HostContract, CreateEmptiesAnExistingFile) {
  space_->Put("out.txt", "old content, longer than the new");
  FileHandle handle = 0;
  ASSERT_EQ(Create("out.txt", &handle), 0);
  EXPECT_EQ(Size(handle), 0);
  EXPECT_EQ(Write(handle, "new"), 0);
  EXPECT_EQ(Size(handle), 3);
  EXPECT_EQ(Host.CloseFile(handle), 0);
  EXPECT_EQ(space_->Content("out.txt"), "new");
  EXPECT_EQ(space_->Files(), Names{"out.txt"});
}

TEST_P(HostContract, CreateMakesANewFile) {
  FileHandle handle = 0;
  ASSERT_EQ(Create("fresh.txt", &handle), 0);
  EXPECT_EQ(space_->Files(), Names{"fresh.txt"});
  EXPECT_EQ(Write(handle, "abc"), 0);
  EXPECT_EQ(Write(handle, "def"), 0);
  EXPECT_EQ(Host.CloseFile(handle), 0);
  EXPECT_EQ(ReadBack("fresh.txt"), "abcdef");
}

// One position serves reads and writes; the size is the file's, whatever the position.
TEST_P(HostContract, ReadAndWriteShareThePositionAndSizeIsTheFiles) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>('a' + i % 26);
  space_->Put("mixed.bin", bytes);
  FileHandle handle = 0;
  ASSERT_EQ(Open("mixed.bin", FileAccess::kReadWrite, &handle), 0);
  EXPECT_EQ(Size(handle), 1000);
  EXPECT_EQ(Write(handle, "0123456789"), 0);
  EXPECT_EQ(Size(handle), 1000);
  uint16_t code = 0;
  EXPECT_EQ(Read(handle, 5, &code), bytes.substr(10, 5));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Host.CloseFile(handle), 0);
  EXPECT_EQ(space_->Content("mixed.bin"), "0123456789" + bytes.substr(10));
}

TEST_P(HostContract, StampsArePackedWithTwoSecondSteps) {
  space_->Put("late.txt", "x");
  space_->Put("early.txt", "y");
  space_->SetModified("late.txt", {2023, 8, 9, 14, 27, 33});
  space_->SetModified("early.txt", {1999, 12, 31, 23, 59, 59});
  FileHandle late = 0;
  FileHandle early = 0;
  ASSERT_EQ(Open("late.txt", FileAccess::kReadOnly, &late), 0);
  ASSERT_EQ(Open("early.txt", FileAccess::kReadWrite, &early), 0);
  EXPECT_EQ(Host.GetFileStamp(late), PackedStamp(2023, 8, 9, 14, 27, 32));
  EXPECT_EQ(Host.GetFileStamp(early), PackedStamp(1999, 12, 31, 23, 59, 58));
  EXPECT_EQ(Host.CloseFile(late), 0);
  EXPECT_EQ(Host.CloseFile(early), 0);
}

// The rebuild of the index relies on this: what was just written is later than an old file.
TEST_P(HostContract, WritingAndCreatingGiveACurrentStamp) {
  const uint32_t old = PackedStamp(2001, 1, 1, 0, 0, 0);
  space_->Put("kept.txt", "content");
  space_->SetModified("kept.txt", {2001, 1, 1, 0, 0, 0});
  FileHandle handle = 0;
  ASSERT_EQ(Open("kept.txt", FileAccess::kReadWrite, &handle), 0);
  EXPECT_EQ(Host.GetFileStamp(handle), old);
  EXPECT_EQ(Write(handle, "C"), 0);
  EXPECT_GT(Host.GetFileStamp(handle), old);
  EXPECT_EQ(Host.CloseFile(handle), 0);

  space_->Put("again.txt", "content");
  space_->SetModified("again.txt", {2001, 1, 1, 0, 0, 0});
  ASSERT_EQ(Create("again.txt", &handle), 0);
  EXPECT_GT(Host.GetFileStamp(handle), old);
  EXPECT_EQ(Host.CloseFile(handle), 0);
}

TEST_P(HostContract, LastComponentMatchesWhateverItsCase) {
  space_->Put("QORL.DAT", "upper");
  EXPECT_EQ(ReadBack("qorl.dat"), "upper");
  FileHandle handle = 0;
  ASSERT_EQ(Open("QoRl.DaT", FileAccess::kReadWrite, &handle), 0);
  EXPECT_EQ(Write(handle, "UP"), 0);
  EXPECT_EQ(Host.CloseFile(handle), 0);
  EXPECT_EQ(space_->Content("QORL.DAT"), "UPper");
  EXPECT_EQ(space_->Files(), Names{"QORL.DAT"});
}

// The exact name wins; among other matches the first in byte order ('O' before 'o').
TEST_P(HostContract, ExactNameFirstThenTheFirstMatchInByteOrder) {
  space_->Put("Qorl.dat", "mixed");
  space_->Put("QORL.DAT", "upper");
  EXPECT_EQ(ReadBack("Qorl.dat"), "mixed");
  EXPECT_EQ(ReadBack("QORL.DAT"), "upper");
  EXPECT_EQ(ReadBack("qorl.dat"), "upper");
  EXPECT_EQ(ReadBack("qORL.DAT"), "upper");
  // Without the name in capitals, the first of the other matches.
  space_->Put("readme.TXT", "small first");
  space_->Put("Readme.txt", "capital first");
  EXPECT_EQ(ReadBack("README.txt"), "capital first");
  EXPECT_EQ(ReadBack("readme.txt"), "capital first");
  space_->Erase("Readme.txt");
  EXPECT_EQ(ReadBack("readme.txt"), "small first") << "the first match was removed";
}

TEST_P(HostContract, CreateReusesAFileWhoseNameDiffersInCase) {
  space_->Put("QORL.IDX", "old index");
  FileHandle handle = 0;
  ASSERT_EQ(Create("qorl.idx", &handle), 0);
  EXPECT_EQ(Write(handle, std::string("\x02\x00", 2)), 0);
  EXPECT_EQ(Host.CloseFile(handle), 0);
  EXPECT_EQ(space_->Files(), Names{"QORL.IDX"});
  EXPECT_EQ(space_->Content("QORL.IDX"), std::string("\x02\x00", 2));
}

// Only the last component is matched without regard to case; the directories must be spelt
// as they are. (The failure number differs: the system reports the missing directory as 3,
// the in-memory host, which does not model missing directories, as 2.)
TEST_P(HostContract, DirectoriesAreNotMatchedByCase) {
  space_->MakeDirectory("Sub");
  space_->Put("Sub\\inner.txt", "inside");
  EXPECT_EQ(ReadBack("Sub\\INNER.TXT"), "inside");
  FileHandle handle = 0;
  const uint16_t code = Open("SUB\\inner.txt", FileAccess::kReadOnly, &handle);
  EXPECT_TRUE(code == kFileNotFound || code == kPathNotFound) << "got " << code;
}

TEST_P(HostContract, DirectoryOpensAsNoFile) {
  space_->MakeDirectory("folder");
  FileHandle handle = 0;
  EXPECT_EQ(Open("folder", FileAccess::kReadOnly, &handle), kAccessDenied);
  EXPECT_EQ(Open("folder", FileAccess::kReadWrite, &handle), kAccessDenied);
  EXPECT_EQ(Create("folder", &handle), kAccessDenied);
  EXPECT_EQ(OpenBuild("folder", &handle), kAccessDenied);
  EXPECT_EQ(Host.OpenFile(unit::Text(space_->Directory()), FileAccess::kReadOnly, &handle),
            kAccessDenied)
      << "the directory of the test itself";
  EXPECT_EQ(space_->Files(), Names{});
}

TEST_P(HostContract, ClosedHandleIs6) {
  space_->Put("brief.txt", "short");
  FileHandle handle = 0;
  ASSERT_EQ(Open("brief.txt", FileAccess::kReadWrite, &handle), 0);
  ASSERT_EQ(Host.CloseFile(handle), 0);
  uint16_t code = 0;
  EXPECT_EQ(Read(handle, 16, &code), "");
  EXPECT_EQ(code, kInvalidHandle);
  EXPECT_EQ(Write(handle, "x"), kInvalidHandle);
  int32_t size = 0;
  EXPECT_EQ(Host.GetFileSize(handle, &size), kInvalidHandle);
  EXPECT_EQ(Host.GetFileStamp(handle), 0u) << "a stamp that cannot be read is 0";
  FileVersion version;
  EXPECT_EQ(Host.GetFileVersion(handle, &version), kInvalidHandle);
  EXPECT_EQ(Host.RewindFile(handle), kInvalidHandle);
  EXPECT_EQ(Host.CloseFile(handle), kInvalidHandle);
  EXPECT_EQ(space_->Content("brief.txt"), "short");
}

TEST_P(HostContract, HandleOpenedForReadingRefusesWrites) {
  space_->Put("fixed.txt", "fixed");
  FileHandle handle = 0;
  ASSERT_EQ(Open("fixed.txt", FileAccess::kReadOnly, &handle), 0);
  EXPECT_EQ(Write(handle, "changed"), kInvalidHandle);
  EXPECT_EQ(Host.CloseFile(handle), 0);
  EXPECT_EQ(space_->Content("fixed.txt"), "fixed");
}

// The read-only attribute refuses writing, to every user: opening for reading and writing,
// creating and replacing all give 5 (the index upkeep then announces a build and ends with
// failure 5); reading goes on. Each is tried as the tests' own user (root in CI, whom no
// permission stops) and as a user without privileges.
TEST_P(HostContract, ReadOnlyFileRefusesOpeningForWritingCreatingAndReplacing) {
  space_->Put("QORL.IDX", std::string("\x02\x00", 2));
  space_->MakeReadOnly("QORL.IDX");
  const ShortString name = Name("qorl.idx");
  FileHandle build = 0;
  ASSERT_EQ(OpenBuild("QORL.IDX.new", &build), 0);
  ASSERT_EQ(Write(build, "new"), 0);
  EXPECT_EQ(Host.InstallBuildFile(build, build, name), kAccessDenied);
  EXPECT_EQ(Host.CloseFile(build), 0);
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "a user without privileges" : "the tests' own user");
    auto as = [&](const std::function<uint16_t()>& call) {
      return plain ? space_->AsPlainUser(call) : call();
    };
    EXPECT_EQ(as([&] {
                FileHandle handle = 0;
                return Host.OpenFile(name, FileAccess::kReadWrite, &handle);
              }),
              kAccessDenied);
    EXPECT_EQ(as([&] {
                FileHandle handle = 0;
                return Host.CreateFile(name, &handle);
              }),
              kAccessDenied);
    EXPECT_EQ(as([&] {
                FileHandle handle = 0;
                uint16_t code = Host.OpenFile(name, FileAccess::kReadOnly, &handle);
                if (code == 0) code = Host.CloseFile(handle);
                return code;
              }),
              0);
  }
  EXPECT_EQ(space_->Content("QORL.IDX"), std::string("\x02\x00", 2));
  EXPECT_EQ(space_->Content("QORL.IDX.new"), "new");
}

// --- Building a file apart and putting it in place of another ---

// The build file: created, or a leftover taken over and emptied; held by one handle at a time;
// removed by Discard, never another file put under its name since.
TEST_P(HostContract, BuildFileIsCreatedOrTakenOverAndHeldByOneHandle) {
  space_->Put("QORL.IDX.new", "left behind");
  FileHandle handle = 0;
  ASSERT_EQ(OpenBuild("QORL.IDX.new", &handle), 0);
  EXPECT_EQ(Size(handle), 0) << "the leftover is emptied";
  FileHandle second = 0;
  EXPECT_EQ(OpenBuild("QORL.IDX.new", &second), kFileExists) << "held";
  EXPECT_EQ(Write(handle, "abc"), 0);
  EXPECT_EQ(Host.CommitFile(handle), 0);
  EXPECT_EQ(space_->Content("QORL.IDX.new"), "abc");
  EXPECT_EQ(Host.DiscardBuildFile(handle), 0);
  EXPECT_EQ(space_->Files(), Names{});
  EXPECT_EQ(Host.CloseFile(handle), 0);
  EXPECT_EQ(Host.CommitFile(handle), kInvalidHandle) << "closed";
  EXPECT_EQ(Host.DiscardBuildFile(handle), kInvalidHandle) << "closed";

  ASSERT_EQ(OpenBuild("fresh.new", &handle), 0);
  space_->Erase("fresh.new");
  space_->Put("fresh.new", "another's, put there since");
  EXPECT_EQ(Host.DiscardBuildFile(handle), 0);
  EXPECT_EQ(space_->Content("fresh.new"), "another's, put there since");
  EXPECT_EQ(Host.CloseFile(handle), 0);
  FileHandle plain = 0;
  ASSERT_EQ(Open("fresh.new", FileAccess::kReadWrite, &plain), 0);
  EXPECT_EQ(Host.DiscardBuildFile(plain), kInvalidHandle) << "not a build file";
  EXPECT_EQ(Host.CloseFile(plain), 0);
}

TEST_P(HostContract, InstallPutsTheBuildFileInPlaceOfTheOther) {
  space_->Put("QORL.IDX", "the old index");
  space_->Put("QORL.DAT", "model");
  FileHandle model = 0;
  ASSERT_EQ(Open("QORL.DAT", FileAccess::kReadOnly, &model), 0);
  FileHandle reader = 0;
  ASSERT_EQ(Open("QORL.IDX", FileAccess::kReadOnly, &reader), 0);
  FileHandle build = 0;
  ASSERT_EQ(OpenBuild("QORL.IDX.new", &build), 0);
  ASSERT_EQ(Write(build, "the new one"), 0);
  // Named in another case: the file keeps the spelling the directory has.
  EXPECT_EQ(Host.InstallBuildFile(build, model, Name("qorl.idx")), 0);
  EXPECT_EQ(space_->Files(), (Names{"QORL.DAT", "QORL.IDX"}));
  EXPECT_EQ(space_->Content("QORL.IDX"), "the new one");
  uint16_t code = 0;
  EXPECT_EQ(Read(reader, 128, &code), "the old index") << "an open handle keeps what it had";
  EXPECT_EQ(Host.CloseFile(reader), 0);
  EXPECT_EQ(Host.CloseFile(build), 0);

  ASSERT_EQ(OpenBuild("other.new", &build), 0);
  ASSERT_EQ(Write(build, "x"), 0);
  EXPECT_EQ(Host.InstallBuildFile(build, model, Name("absent.idx")), 0) << "a new name";
  EXPECT_EQ(space_->Content("absent.idx"), "x");
  EXPECT_EQ(Host.CloseFile(build), 0);
  space_->MakeDirectory("folder");
  ASSERT_EQ(OpenBuild("third.new", &build), 0);
  EXPECT_EQ(Host.InstallBuildFile(build, model, Name("folder")), kAccessDenied);
  EXPECT_EQ(Host.InstallBuildFile(model, model, Name("QORL.IDX")), kInvalidHandle)
      << "only the build file goes in";
  EXPECT_EQ(Host.CloseFile(build), 0);
  EXPECT_EQ(Host.CloseFile(model), 0);
  EXPECT_EQ(space_->Content("QORL.IDX"), "the new one");
}

// What a name leads to, and whether it is still the file open on a handle as it was.
TEST_P(HostContract, VersionsTellTheSameFileUnchanged) {
  space_->Put("QORL.DAT", "text");
  FileHandle handle = 0;
  ASSERT_EQ(Open("QORL.DAT", FileAccess::kReadOnly, &handle), 0);
  FileVersion opened;
  FileVersion named;
  ASSERT_EQ(Host.GetFileVersion(handle, &opened), 0);
  ASSERT_EQ(Host.GetNamedFileVersion(Name("qorl.dat"), &named), 0);
  EXPECT_EQ(opened.Number, named.Number);
  EXPECT_EQ(opened.Size, 4);
  EXPECT_EQ(opened.ChangedAt, named.ChangedAt);
  FileHandle writer = 0;
  ASSERT_EQ(Open("QORL.DAT", FileAccess::kReadWrite, &writer), 0);
  ASSERT_EQ(Write(writer, "TEXT, longer"), 0);
  EXPECT_EQ(Host.CloseFile(writer), 0);
  FileVersion written;
  ASSERT_EQ(Host.GetFileVersion(handle, &written), 0);
  EXPECT_EQ(written.Number, opened.Number) << "the same file";
  EXPECT_EQ(written.Size, 12);
  space_->Erase("QORL.DAT");
  space_->Put("QORL.DAT", "text");
  ASSERT_EQ(Host.GetNamedFileVersion(Name("QORL.DAT"), &named), 0);
  EXPECT_NE(named.Number, opened.Number) << "another file under the name";
  EXPECT_EQ(Host.CloseFile(handle), 0);
}

TEST_P(HostContract, RewindReadsTheSameFileAgain) {
  space_->Put("QORL.DAT", "data");
  FileHandle handle = 0;
  ASSERT_EQ(Open("QORL.DAT", FileAccess::kReadOnly, &handle), 0);
  uint16_t code = 0;
  EXPECT_EQ(Read(handle, 128, &code), "data");
  space_->Erase("QORL.DAT");
  space_->Put("QORL.DAT", "replaced");
  EXPECT_EQ(Host.RewindFile(handle), 0);
  EXPECT_EQ(Read(handle, 128, &code), "data");
  EXPECT_EQ(Host.CloseFile(handle), 0);
}

TEST_P(HostContract, NamesOfOneFileAreTheSameFile) {
  space_->Put("QORL.DAT", "a");
  space_->Put("QORL.IDX", "b");
  const auto same = [&](const std::string& a, const std::string& b) {
    bool result = false;
    EXPECT_EQ(Host.NameSameFile(Name(a), Name(b), &result), 0) << a << " " << b;
    return result;
  };
  EXPECT_TRUE(same("qorl.dat", "QORL.DAT"));
  EXPECT_FALSE(same("qorl.dat", "qorl.idx"));
  EXPECT_TRUE(same("absent.idx", "ABSENT.IDX")) << "would be made as one file";
  EXPECT_FALSE(same("absent.idx", "absent.idx.new"));
  EXPECT_FALSE(same("absent.idx", "QORL.IDX")) << "one there, the other not";
}

TEST_P(HostContract, TrueNameIsTheSpellingOfTheFileOrTheNameAsGiven) {
  space_->Put("QORL.IDX", "x");
  ShortString trueName;
  EXPECT_EQ(Host.GetTrueName(Name("qorl.idx"), &trueName), 0);
  EXPECT_EQ(unit::Str(trueName), unit::Str(Name("QORL.IDX")));
  EXPECT_EQ(Host.GetTrueName(Name("QORL.IDX"), &trueName), 0);
  EXPECT_EQ(unit::Str(trueName), unit::Str(Name("QORL.IDX")));
  EXPECT_EQ(Host.GetTrueName(Name("absent.idx"), &trueName), 0);
  EXPECT_EQ(unit::Str(trueName), unit::Str(Name("absent.idx")));
}

TEST_P(HostContract, DiskFiles) {
  space_->Put("QORL.DAT", "data");
  FileHandle handle = 0;
  ASSERT_EQ(Open("QORL.DAT", FileAccess::kReadOnly, &handle), 0);
  int32_t size = -1;
  EXPECT_TRUE(Host.IsDiskFile(handle, &size));
  EXPECT_EQ(size, 4);
  EXPECT_EQ(Host.CloseFile(handle), 0);
  EXPECT_FALSE(Host.IsDiskFile(handle, &size));
}

// --- This system's own: links, permissions, devices, and the build file between processes ---

class NativeFiles : public ::testing::Test {
 protected:
  void SetUp() override { space_.SetUp(); }
  void TearDown() override { space_.TearDown(); }
  std::string Path(const std::string& name) const {
    std::string path = space_.Directory() + "\\" + name;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
  }
  ShortString Name(const std::string& name) const {
    return unit::Text(space_.Directory() + "\\" + name);
  }
  std::string TrueName(const std::string& name) const {
    ShortString trueName;
    EXPECT_EQ(Host.GetTrueName(Name(name), &trueName), 0) << name;
    return unit::Str(trueName);
  }
  NativeSpace space_;
};

TEST_F(NativeFiles, TrueNameFollowsLinksToTheFileTheyLeadTo) {
  space_.MakeDirectory("shared");
  space_.Put("shared\\real.idx", "x");
  ASSERT_EQ(symlink("shared/real.idx", Path("relative").c_str()), 0);
  ASSERT_EQ(symlink(Path("relative").c_str(), Path("QORL.IDX").c_str()), 0);
  ASSERT_EQ(symlink("shared/not-yet.idx", Path("dangling").c_str()), 0);
  EXPECT_EQ(TrueName("qorl.idx"), unit::Str(Name("shared\\real.idx"))) << "a chain, any case";
  EXPECT_EQ(TrueName("relative"), unit::Str(Name("shared\\real.idx")));
  EXPECT_EQ(TrueName("dangling"), unit::Str(Name("shared\\not-yet.idx")));
  ASSERT_EQ(symlink("loop-b", Path("loop-a").c_str()), 0);
  ASSERT_EQ(symlink("loop-a", Path("loop-b").c_str()), 0);
  ShortString trueName;
  EXPECT_EQ(Host.GetTrueName(Name("loop-a"), &trueName), kPathNotFound);
}

// The true name of a file is its directory as reached: a "." on the way is no directory of its
// own, and a ".." goes back up.
TEST_F(NativeFiles, TrueNameLeavesOutTheDotsOnTheWay) {
  space_.MakeDirectory("shared");
  space_.Put("shared\\real.idx", "x");
  EXPECT_EQ(TrueName("shared\\.\\real.idx"), unit::Str(Name("shared\\real.idx")));
  EXPECT_EQ(TrueName(".\\shared\\..\\shared\\real.idx"), unit::Str(Name("shared\\real.idx")));
}

// As many links in a row as Linux follows, on the way to a directory and at the last component,
// lead to the file; one more is failure 3.
TEST_F(NativeFiles, AsManyLinksInARowAsTheSystemFollows) {
  space_.MakeDirectory("dir");
  space_.Put("dir\\file", "reached");
  struct ChainCase {
    const char* Prefix;  // the links are Prefix1, Prefix2, ..., each leading to the next
    int Links;
    const char* End;     // what the last one leads to
    const char* Opened;  // the name opened, through the first
    uint16_t Code;
  };
  const ChainCase cases[] = {{"d", 40, "dir", "d1\\file", 0},
                             {"e", 41, "dir", "e1\\file", kPathNotFound},
                             {"f", 40, "dir/file", "f1", 0},
                             {"g", 41, "dir/file", "g1", kPathNotFound}};
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(std::string(c.Opened) + ", " + std::to_string(c.Links) + " links");
    for (int i = 1; i <= c.Links; ++i) {
      const std::string target = i == c.Links ? c.End : c.Prefix + std::to_string(i + 1);
      ASSERT_EQ(symlink(target.c_str(), Path(c.Prefix + std::to_string(i)).c_str()), 0);
    }
    FileHandle handle = 0;
    const uint16_t code = Host.OpenFile(Name(c.Opened), FileAccess::kReadOnly, &handle);
    EXPECT_EQ(code, c.Code);
    if (code != 0) continue;
    uint8_t buffer[16];
    uint32_t got = 0;
    EXPECT_EQ(Host.ReadFile(handle, buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "reached");
    EXPECT_EQ(Host.CloseFile(handle), 0);
  }
}

// The links of /proc on the way (self, fd/N) count among the 40 as the kernel counts them: two
// of them and 38 links of ours lead to the file, one more is failure 3.
TEST_F(NativeFiles, LinksOfProcCountAmongTheForty) {
  space_.MakeDirectory("dir");
  space_.Put("dir\\file", "reached");
  const int directory = open(Path("").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  const std::string throughProc = "\\proc\\self\\fd\\" + std::to_string(directory) + "\\";
  for (const int links : {38, 39}) {
    SCOPED_TRACE(std::to_string(links) + " links of ours");
    const std::string prefix = "c" + std::to_string(links) + "-";
    for (int i = 1; i <= links; ++i) {
      const std::string target = i == links ? "dir" : prefix + std::to_string(i + 1);
      ASSERT_EQ(symlink(target.c_str(), Path(prefix + std::to_string(i)).c_str()), 0);
    }
    FileHandle handle = 0;
    const uint16_t code =
        Host.OpenFile(unit::Text(throughProc + prefix + "1\\file"), FileAccess::kReadOnly, &handle);
    EXPECT_EQ(code, links == 38 ? 0 : kPathNotFound);
    if (code == 0) {
      EXPECT_EQ(Host.CloseFile(handle), 0);
    }
  }
  close(directory);
}

// A file rewritten within the same second at the same size is another version: the change
// time is told to the nanosecond.
TEST_F(NativeFiles, AVersionTellsChangesWithinASecond) {
  space_.Put("data", "version one");
  const struct timespec first[2] = {{kFixedSecond, 100}, {kFixedSecond, 100}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path("data").c_str(), first, 0), 0);
  FileVersion before;
  ASSERT_EQ(Host.GetNamedFileVersion(Name("data"), &before), 0);
  space_.Put("data", "version two");
  const struct timespec second[2] = {{kFixedSecond, 200}, {kFixedSecond, 200}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path("data").c_str(), second, 0), 0);
  FileVersion after;
  ASSERT_EQ(Host.GetNamedFileVersion(Name("data"), &after), 0);
  EXPECT_EQ(before.Size, after.Size);
  EXPECT_NE(before.ChangedAt, after.ChangedAt);
}

// A pipe of the running user's is written as a file is, waiting for its reader: the handle is
// not left without waiting, where a full pipe would fail the write.
TEST_F(NativeFiles, AnOwnPipeIsWrittenWaitingForItsReader) {
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  const int reader = open(Path("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  FileHandle handle = 0;
  ASSERT_EQ(Host.CreateFile(Name("pipe"), &handle), 0);
  // More than the pipe holds; the reader starts a moment later.
  const std::string bytes(60000, 'p');
  std::thread drain([&] {
    usleep(200000);
    char part[4096];
    size_t total = 0;
    while (total < 2 * bytes.size()) {
      const ssize_t got = read(reader, part, sizeof part);
      if (got > 0) total += size_t(got);
      if (got == 0) break;
      if (got < 0) usleep(1000);
    }
  });
  EXPECT_EQ(Host.WriteFile(handle, reinterpret_cast<const uint8_t*>(bytes.data()),
                           static_cast<uint16_t>(bytes.size())),
            0);
  EXPECT_EQ(Host.WriteFile(handle, reinterpret_cast<const uint8_t*>(bytes.data()),
                           static_cast<uint16_t>(bytes.size())),
            0);
  EXPECT_EQ(Host.CloseFile(handle), 0);
  drain.join();
  close(reader);
}

// A symbolic link at the build file's name is never followed: one of the running user's is
// removed (the link itself) and the file made in its place; the file it led to stays as it was.
TEST_F(NativeFiles, BuildFileNeverFollowsALink) {
  space_.Put("victim", "untouched");
  ASSERT_EQ(symlink(Path("victim").c_str(), Path("planted").c_str()), 0);
  ASSERT_EQ(symlink(Path("nothing").c_str(), Path("dangling").c_str()), 0);
  for (const char* name : {"planted", "dangling"}) {
    FileHandle handle = 0;
    ASSERT_EQ(Host.OpenBuildFile(Name(name), &handle), 0) << name;
    struct stat info;
    ASSERT_EQ(lstat(Path(name).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "its owner's alone while written";
    EXPECT_EQ(Host.CloseFile(handle), 0);
  }
  EXPECT_EQ(space_.Content("victim"), "untouched");
  struct stat info;
  EXPECT_NE(lstat(Path("nothing").c_str(), &info), 0) << "nothing made where the link leads";
  FileHandle handle = 0;
  EXPECT_EQ(Host.OpenBuildFile(Name("NUL"), &handle), kAccessDenied) << "a device";
}

// A pipe at the build file's name is no leftover of a build, even the running user's own that
// nobody holds: the name is taken, and the pipe stays.
TEST_F(NativeFiles, APipeAtTheBuildFilesNameIsInTheWay) {
  ASSERT_EQ(mkfifo(Path("QORL.IDX.new").c_str(), 0600), 0);
  FileHandle handle = 0;
  EXPECT_EQ(Host.OpenBuildFile(Name("QORL.IDX.new"), &handle), kFileExists);
  struct stat info;
  ASSERT_EQ(lstat(Path("QORL.IDX.new").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A leftover taken over is its owner's alone again, whatever mode it was left with, so that
// nobody else writes into the index while it is built.
TEST_F(NativeFiles, ALeftoverTakenOverIsItsOwnersAlone) {
  space_.Put("QORL.IDX.new", "left behind");
  ASSERT_EQ(chmod(Path("QORL.IDX.new").c_str(), 0666), 0);
  FileHandle handle = 0;
  ASSERT_EQ(Host.OpenBuildFile(Name("QORL.IDX.new"), &handle), 0);
  struct stat info;
  ASSERT_EQ(lstat(Path("QORL.IDX.new").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 0) << "emptied";
  EXPECT_EQ(Host.CloseFile(handle), 0);
}

// A file of two names may be anybody's under its other name: never emptied or written. As a
// leftover nobody holds, its build file name alone is removed and a new file made.
TEST_F(NativeFiles, BuildFileWithAnotherNameIsNeverWritten) {
  space_.Put("victim", "untouched");
  ASSERT_EQ(link(Path("victim").c_str(), Path("linked.new").c_str()), 0);
  FileHandle handle = 0;
  ASSERT_EQ(Host.OpenBuildFile(Name("linked.new"), &handle), 0);
  EXPECT_EQ(Host.WriteFile(handle, reinterpret_cast<const uint8_t*>("new"), 3), 0);
  EXPECT_EQ(Host.CloseFile(handle), 0);
  EXPECT_EQ(space_.Content("victim"), "untouched");
  EXPECT_EQ(space_.Content("linked.new"), "new");
}

// Through the handle, before the rename, whatever the umask: the build file takes the
// permissions of the file it replaces, so that whoever could read the old index can read the
// new one; a first one takes the collection's read bits.
TEST_F(NativeFiles, InstallGivesTheBuildFileTheAccessOfTheReplacedOrTheModel) {
  space_.Put("QORL.IDX", "old");
  space_.Put("QORL.DAT", "data");
  ASSERT_EQ(chmod(Path("QORL.IDX").c_str(), 0664), 0);
  ASSERT_EQ(chmod(Path("QORL.DAT").c_str(), 0640), 0);
  FileHandle model = 0;
  ASSERT_EQ(Host.OpenFile(Name("QORL.DAT"), FileAccess::kReadOnly, &model), 0);
  const mode_t saved = umask(077);
  const auto install = [&](const char* build, const char* target) {
    FileHandle handle = 0;
    EXPECT_EQ(Host.OpenBuildFile(Name(build), &handle), 0);
    struct stat info;
    EXPECT_EQ(stat(Path(build).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Host.InstallBuildFile(handle, model, Name(target)), 0);
    EXPECT_EQ(Host.CloseFile(handle), 0);
    EXPECT_EQ(stat(Path(target).c_str(), &info), 0);
    return info.st_mode & 0777;
  };
  EXPECT_EQ(install("QORL.IDX.new", "QORL.IDX"), 0664u);
  EXPECT_EQ(install("first.new", "first.idx"), 0640u);
  umask(saved);
  EXPECT_EQ(Host.CloseFile(model), 0);
}

// The new index takes the permissions of the one it replaces, never its set-user, set-group or
// sticky bits: those would make the index bytes a program run as another.
TEST_F(NativeFiles, InstallGivesNoSpecialModeBits) {
  space_.Put("QORL.IDX", "old");
  ASSERT_EQ(chmod(Path("QORL.IDX").c_str(), 06755), 0);
  FileHandle handle = 0;
  ASSERT_EQ(Host.OpenBuildFile(Name("QORL.IDX.new"), &handle), 0);
  EXPECT_EQ(Host.InstallBuildFile(handle, handle, Name("QORL.IDX")), 0);
  EXPECT_EQ(Host.CloseFile(handle), 0);
  struct stat info;
  ASSERT_EQ(stat(Path("QORL.IDX").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
}

// One build file at a time: while this run holds one, another is refused and none is made.
TEST_F(NativeFiles, ASecondBuildFileIsRefusedWhileOneIsHeld) {
  FileHandle first = 0;
  ASSERT_EQ(Host.OpenBuildFile(Name("first.new"), &first), 0);
  FileHandle second = 0;
  const uint16_t code = Host.OpenBuildFile(Name("second.new"), &second);
  EXPECT_EQ(code, kFileExists);
  if (code == 0) Host.CloseFile(second);
  struct stat info;
  EXPECT_NE(lstat(Path("second.new").c_str(), &info), 0) << "none made";
  EXPECT_EQ(Host.DiscardBuildFile(first), 0);
  EXPECT_EQ(Host.CloseFile(first), 0);
}

// A link at the target is replaced itself; the file it led to stays as it was.
TEST_F(NativeFiles, InstallReplacesALinkItself) {
  space_.Put("victim", "untouched");
  ASSERT_EQ(symlink(Path("victim").c_str(), Path("link").c_str()), 0);
  FileHandle handle = 0;
  ASSERT_EQ(Host.OpenBuildFile(Name("link.new"), &handle), 0);
  EXPECT_EQ(Host.InstallBuildFile(handle, handle, Name("link")), 0);
  EXPECT_EQ(Host.CloseFile(handle), 0);
  struct stat info;
  ASSERT_EQ(lstat(Path("link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(space_.Content("victim"), "untouched");
}

TEST_F(NativeFiles, DevicesAndPipesAreNoDiskFiles) {
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  FileHandle handle = 0;
  ASSERT_EQ(Host.OpenFile(Name("pipe"), FileAccess::kReadWrite, &handle), 0);
  int32_t size = -1;
  EXPECT_FALSE(Host.IsDiskFile(handle, &size));
  EXPECT_EQ(Host.CommitFile(handle), 0) << "nothing to pass on";
  EXPECT_EQ(Host.CloseFile(handle), 0);
  ASSERT_EQ(Host.OpenFile(TextOf("NUL"), FileAccess::kReadOnly, &handle), 0);
  EXPECT_FALSE(Host.IsDiskFile(handle, &size));
  EXPECT_EQ(Host.CloseFile(handle), 0);
}

// Two files of the same number on two file systems are two files. Two fresh file systems in
// memory, mounted in a mount namespace of a child's own, number their first files alike.
TEST_F(NativeFiles, FilesOfOneNumberOnTwoFileSystemsAreTwo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount";
  space_.MakeDirectory("one");
  space_.MakeDirectory("two");
  const pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      _exit(100);
    }
    for (const char* name : {"one", "two"}) {
      if (mount("tmpfs", Path(name).c_str(), "tmpfs", 0, "size=64k") != 0) _exit(100);
    }
    space_.Put("one\\QORL.DAT", "data");
    space_.Put("two\\out.txt", "out");
    struct stat a;
    struct stat b;
    if (stat(Path("one/QORL.DAT").c_str(), &a) != 0 || stat(Path("two/out.txt").c_str(), &b) != 0 ||
        a.st_ino != b.st_ino) {
      _exit(101);
    }
    bool same = true;
    if (Host.NameSameFile(Name("one\\QORL.DAT"), Name("two\\out.txt"), &same) != 0) _exit(102);
    _exit(same ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "no mount namespace or tmpfs to be had";
  if (WEXITSTATUS(status) == 101) GTEST_SKIP() << "the two file systems numbered their files apart";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: taken for one file; 102: not compared";
}

// The read-only attribute is a file's: a pipe of the running user's without the owner's write
// permission is written all the same, as the system lets its owner (root here) write it.
TEST_F(NativeFiles, APipeHasNoReadOnlyAttribute) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to write a pipe its permissions keep closed";
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0444), 0);
  const int reader = open(Path("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  FileHandle handle = 0;
  ASSERT_EQ(Host.CreateFile(Name("pipe"), &handle), 0);
  EXPECT_EQ(Host.WriteFile(handle, reinterpret_cast<const uint8_t*>("p"), 1), 0);
  EXPECT_EQ(Host.CloseFile(handle), 0);
  char got = 0;
  EXPECT_EQ(read(reader, &got, 1), 1);
  EXPECT_EQ(got, 'p');
  close(reader);
}

// Another process's build file keeps OpenBuildFile waiting until it goes, by its close or by
// the end of that process, whichever way it ends; one held longer than the wait is refused.
TEST_F(NativeFiles, TheBuildFileKeepsAnotherProcessWaitingUntilItGoes) {
  enum class End { kClosed, kClosedAfterSeconds, kKilled, kHeldOn };
  for (const End end : {End::kClosed, End::kClosedAfterSeconds, End::kKilled, End::kHeldOn}) {
    SCOPED_TRACE(end == End::kClosed               ? "closed"
                 : end == End::kClosedAfterSeconds ? "closed after two seconds"
                 : end == End::kKilled             ? "killed"
                                                   : "held on");
    int toParent[2];
    int toHolder[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toHolder), 0);
    const pid_t holder = fork();
    if (holder == 0) {
      FileHandle handle = 0;
      if (Host.OpenBuildFile(Name("QORL.IDX.new"), &handle) != 0 ||
          write(toParent[1], "H", 1) != 1) {
        _exit(1);
      }
      char c;
      if (read(toHolder[0], &c, 1) != 1) _exit(1);
      Host.CloseFile(handle);
      pause();
      _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(toParent[0], &c, 1), 1) << "the holder has the build file";
    const pid_t waiter = fork();
    if (waiter == 0) {
      FileHandle handle = 0;
      const uint16_t code = Host.OpenBuildFile(Name("QORL.IDX.new"), &handle);
      _exit(code == 0 ? 0 : code == kFileExists ? 5 : 1);
    }
    usleep(300000);
    int status = 0;
    EXPECT_EQ(waitpid(waiter, &status, WNOHANG), 0) << "taken while held";
    if (end == End::kKilled) kill(holder, SIGKILL);
    // A build that takes a few seconds is waited for all the same.
    if (end == End::kClosedAfterSeconds) usleep(1700000);
    if (end == End::kClosed || end == End::kClosedAfterSeconds) {
      ASSERT_EQ(write(toHolder[1], "C", 1), 1);
    }
    EXPECT_EQ(waitpid(waiter, &status, 0), waiter);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), end == End::kHeldOn ? 5 : 0);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    for (int fd : {toParent[0], toParent[1], toHolder[0], toHolder[1]}) close(fd);
    unlink(Path("QORL.IDX.new").c_str());
  }
}

// --- Names others may have planted: only the running user's, the directory owner's and root's
// links are followed; another owner's file in a sticky directory is never written ---

constexpr uid_t kOther = testsupport::kNobody;

class PlantedNames : public NativeFiles {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make files of another user";
    NativeFiles::SetUp();
  }
  void PlantLink(const std::string& target, const std::string& name, uid_t owner) {
    ASSERT_EQ(symlink(target.c_str(), Path(name).c_str()), 0);
    ASSERT_EQ(lchown(Path(name).c_str(), owner, owner), 0);
  }
  void Own(const std::string& name, uid_t owner) {
    ASSERT_EQ(lchown(Path(name).c_str(), owner, owner), 0);
  }
};

TEST_F(PlantedNames, AnotherUsersLinkIsNeverFollowed) {
  space_.MakeDirectory("private");
  space_.Put("private\\secret", "root's alone");
  space_.Put("QORL.DAT", "the collection");
  PlantLink(Path("private/secret"), "qorl.dat", kOther);
  PlantLink(Path("private/secret"), "out.txt", kOther);
  PlantLink(Path("private/free"), "index", kOther);
  FileHandle handle = 0;
  ASSERT_EQ(Host.OpenFile(Name("qorl.dat"), FileAccess::kReadOnly, &handle), 0);
  uint8_t buffer[64];
  uint32_t got = 0;
  ASSERT_EQ(Host.ReadFile(handle, buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "the collection")
      << "the trusted match comes before the planted one";
  EXPECT_EQ(Host.CloseFile(handle), 0);
  space_.Erase("QORL.DAT");
  EXPECT_EQ(Host.OpenFile(Name("qorl.dat"), FileAccess::kReadOnly, &handle), kAccessDenied);
  EXPECT_EQ(Host.OpenFile(Name("index"), FileAccess::kReadWrite, &handle), kAccessDenied);
  EXPECT_EQ(Host.CreateFile(Name("out.txt"), &handle), kAccessDenied);
  EXPECT_EQ(Host.CreateFile(Name("index"), &handle), kAccessDenied);
  ShortString trueName;
  EXPECT_EQ(Host.GetTrueName(Name("index"), &trueName), kAccessDenied);
  FileVersion version;
  EXPECT_EQ(Host.GetNamedFileVersion(Name("qorl.dat"), &version), kAccessDenied);
  EXPECT_EQ(space_.Content("private\\secret"), "root's alone");
  struct stat info;
  EXPECT_NE(lstat(Path("private/free").c_str(), &info), 0) << "nothing made where it leads";
}

// A link the directory's owner made is his to make there, for reading; one in a directory on
// the way is judged by the owner of the directory that holds it.
TEST_F(PlantedNames, TheDirectoryOwnersLinkIsFollowedAnywhereOnThePath) {
  space_.MakeDirectory("theirs");
  space_.MakeDirectory("target");
  space_.Put("target\\QORL.IDX", "theirs");
  Own("theirs", kOther);
  PlantLink(Path("target"), "theirs/via", kOther);
  PlantLink(Path("target/QORL.IDX"), "theirs/QORL.IDX", kOther);
  ShortString trueName;
  // For reading only: a true name is where a write goes, and no link but ours or root's steers one.
  EXPECT_EQ(Host.GetTrueName(Name("theirs\\qorl.idx"), &trueName), kAccessDenied);
  FileHandle handle = 0;
  EXPECT_EQ(Host.OpenFile(Name("theirs\\via\\QORL.IDX"), FileAccess::kReadOnly, &handle), 0);
  EXPECT_EQ(Host.CloseFile(handle), 0);
  PlantLink(Path("target"), "via", kOther);
  EXPECT_EQ(Host.OpenFile(Name("via\\QORL.IDX"), FileAccess::kReadOnly, &handle), kAccessDenied)
      << "another's link in a directory of ours";
}

// Among the names that match whatever their case, a trusted one comes before a planted one that
// comes earlier in byte order; where none is trusted, the name as written comes before the others.
TEST_F(PlantedNames, ATrustedMatchComesFirstThenTheNameAsWritten) {
  space_.MakeDirectory("private");
  space_.Put("private\\secret", "root's alone");
  struct Planted {
    const char* Name;
    const char* Content;  // nullptr: a link to the secret
    bool Theirs;
  };
  struct MatchCase {
    const char* Directory;
    std::vector<Planted> Entries;
    const char* Expected;  // what reading qorl.dat gives
  };
  const MatchCase cases[] = {
      {"trusted",
       {{"Qorl.Dat", "the collection", false}, {"QORL.dat", nullptr, true}},
       "the collection"},
      {"written",
       {{"qorl.dat", "as written", true}, {"QORL.DAT", "in capitals", true}},
       "as written"},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.Directory);
    space_.MakeDirectory(c.Directory);
    for (const Planted& entry : c.Entries) {
      const std::string name = std::string(c.Directory) + "/" + entry.Name;
      if (entry.Content == nullptr) {
        ASSERT_EQ(symlink(Path("private/secret").c_str(), Path(name).c_str()), 0);
      } else {
        space_.Put(name, entry.Content);
      }
      if (entry.Theirs) Own(name, kOther);
    }
    FileHandle handle = 0;
    ASSERT_EQ(Host.OpenFile(Name(std::string(c.Directory) + "\\qorl.dat"), FileAccess::kReadOnly,
                            &handle),
              0);
    uint8_t buffer[64];
    uint32_t got = 0;
    ASSERT_EQ(Host.ReadFile(handle, buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), c.Expected);
    EXPECT_EQ(Host.CloseFile(handle), 0);
  }
}

// Another owner's pipe would hold the run at its open, for reading or writing: never opened.
TEST_F(PlantedNames, AnotherOwnersPipeIsNeverOpened) {
  ASSERT_EQ(mkfifo(Path("theirs").c_str(), 0666), 0);
  Own("theirs", kOther);
  // A writer and a reader of the test's own, so that no open of it would have to wait.
  const int held = open(Path("theirs").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(held, 0);
  FileHandle handle = 0;
  EXPECT_EQ(Host.OpenFile(Name("theirs"), FileAccess::kReadOnly, &handle), kAccessDenied);
  EXPECT_EQ(Host.OpenFile(Name("theirs"), FileAccess::kReadWrite, &handle), kAccessDenied);
  EXPECT_EQ(Host.CreateFile(Name("theirs"), &handle), kAccessDenied);
  close(held);
  // His pipe in his own directory as much: the directory's owner may steer a read, never hold it.
  space_.MakeDirectory("his");
  ASSERT_EQ(mkfifo(Path("his/pipe").c_str(), 0666), 0);
  for (const char* name : {"his", "his/pipe"}) Own(name, kOther);
  const int his = open(Path("his/pipe").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(his, 0);
  EXPECT_EQ(Host.OpenFile(Name("his\\pipe"), FileAccess::kReadOnly, &handle), kAccessDenied);
  EXPECT_EQ(Host.CreateFile(Name("his\\pipe"), &handle), kAccessDenied);
  close(his);
}

// In a sticky directory every user can write, a file of another owner may be read, never written,
// emptied, replaced or taken over.
TEST_F(PlantedNames, AnotherOwnersFileInAStickyDirectoryIsNeverWritten) {
  space_.Put("theirs.idx", "theirs");
  space_.Put("theirs.new", "theirs too");
  Own("theirs.idx", kOther);
  Own("theirs.new", kOther);
  FileHandle handle = 0;
  // Writable by every user, or by the members of a group only, as a shared directory is.
  for (const mode_t mode : {01777, 01770}) {
    SCOPED_TRACE(mode == 01777 ? "every user" : "a group");
    ASSERT_EQ(chmod(Path("").c_str(), mode), 0);
    EXPECT_EQ(Host.OpenFile(Name("theirs.idx"), FileAccess::kReadWrite, &handle), kAccessDenied);
    EXPECT_EQ(Host.CreateFile(Name("theirs.idx"), &handle), kAccessDenied);
    // A leftover nobody holds is removed whoever made it, and a file of this run's made there.
    space_.Put("theirs.new", "theirs too");
    Own("theirs.new", kOther);
    ASSERT_EQ(Host.OpenBuildFile(Name("theirs.new"), &handle), 0);
    EXPECT_EQ(Host.DiscardBuildFile(handle), 0);
    EXPECT_EQ(Host.CloseFile(handle), 0);
    struct stat gone;
    EXPECT_NE(lstat(Path("theirs.new").c_str(), &gone), 0) << "removed";
    ASSERT_EQ(Host.OpenBuildFile(Name("ours.new"), &handle), 0);
    EXPECT_EQ(Host.InstallBuildFile(handle, handle, Name("theirs.idx")), kAccessDenied);
    EXPECT_EQ(Host.CloseFile(handle), 0);
    ASSERT_EQ(Host.OpenFile(Name("theirs.idx"), FileAccess::kReadOnly, &handle), 0);
    EXPECT_EQ(Host.CloseFile(handle), 0);
    EXPECT_EQ(space_.Content("theirs.idx"), "theirs");
  }
  // Outside a sticky directory the same file is there to be replaced, as its directory allows,
  // however many users may write the directory.
  for (const mode_t mode : {0755, 0770, 0777}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(Path("").c_str(), mode), 0);
    ASSERT_EQ(Host.OpenFile(Name("theirs.idx"), FileAccess::kReadWrite, &handle), 0);
    EXPECT_EQ(Host.CloseFile(handle), 0);
    ASSERT_EQ(Host.OpenBuildFile(Name("ours.new"), &handle), 0);
    EXPECT_EQ(Host.InstallBuildFile(handle, handle, Name("theirs.idx")), 0);
    EXPECT_EQ(Host.CloseFile(handle), 0);
    space_.Put("theirs.idx", "theirs");
    Own("theirs.idx", kOther);
  }
}

// The directory's owner is its user, never its group: in a sticky directory of kOther's whose
// group is a third user's number, kOther's file is written as the owner's, the third user's is
// not, and of two spellings the owner's comes first.
TEST_F(PlantedNames, TheDirectoryOwnerIsItsUserNotItsGroup) {
  constexpr uid_t kThird = 12345;
  space_.MakeDirectory("dropbox");
  space_.Put("dropbox\\owners.idx", "the owner's");
  space_.Put("dropbox\\third.idx", "a third user's");
  space_.Put("dropbox\\QORL.DAT", "the owner's collection");
  space_.Put("dropbox\\Qorl.Dat", "a third user's collection");
  ASSERT_EQ(lchown(Path("dropbox").c_str(), kOther, kThird), 0);
  for (const char* name : {"dropbox/owners.idx", "dropbox/QORL.DAT"}) Own(name, kOther);
  for (const char* name : {"dropbox/third.idx", "dropbox/Qorl.Dat"}) Own(name, kThird);
  ASSERT_EQ(chmod(Path("dropbox").c_str(), 01777), 0);
  FileHandle handle = 0;
  ASSERT_EQ(Host.OpenFile(Name("dropbox\\owners.idx"), FileAccess::kReadWrite, &handle), 0);
  EXPECT_EQ(Host.CloseFile(handle), 0);
  EXPECT_EQ(Host.OpenFile(Name("dropbox\\third.idx"), FileAccess::kReadWrite, &handle),
            kAccessDenied);
  ASSERT_EQ(Host.OpenFile(Name("dropbox\\qorl.dat"), FileAccess::kReadOnly, &handle), 0);
  uint8_t buffer[64];
  uint32_t got = 0;
  ASSERT_EQ(Host.ReadFile(handle, buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "the owner's collection");
  EXPECT_EQ(Host.CloseFile(handle), 0);
  EXPECT_EQ(space_.Content("dropbox\\third.idx"), "a third user's");
}

// A write (the output, the build file) follows no link of the directory's owner on its path:
// nothing is made or emptied where such a link leads.
TEST_F(PlantedNames, WritesFollowNoLinkOfTheDirectorysOwner) {
  space_.MakeDirectory("theirs");
  space_.MakeDirectory("target");
  space_.Put("target\\out.txt", "root's alone");
  Own("theirs", kOther);
  PlantLink(Path("target"), "theirs/via", kOther);
  PlantLink(Path("target/out.txt"), "theirs/out.txt", kOther);
  FileHandle handle = 0;
  for (const char* name : {"theirs\\via\\out.txt", "theirs\\out.txt", "theirs\\via\\new.txt"}) {
    SCOPED_TRACE(name);
    const uint16_t created = Host.CreateFile(Name(name), &handle);
    EXPECT_EQ(created, kAccessDenied);
    if (created == 0) Host.CloseFile(handle);
  }
  EXPECT_EQ(Host.MayReplaceFile(Name("theirs\\via\\out.txt")), kAccessDenied);
  EXPECT_EQ(space_.Content("target\\out.txt"), "root's alone");
  struct stat made;
  EXPECT_NE(lstat(Path("target/new.txt").c_str(), &made), 0) << "nothing made there";
  const uint16_t code = Host.OpenBuildFile(Name("theirs\\via\\QORL.IDX.new"), &handle);
  EXPECT_EQ(code, kAccessDenied);
  if (code == 0) Host.CloseFile(handle);  // so that the cases after it find no build file held
  struct stat info;
  EXPECT_NE(lstat(Path("target/QORL.IDX.new").c_str(), &info), 0) << "nothing made there";
}

// A first index takes the collection's group only where that group may read the collection:
// otherwise it stays in the run's own group, and the collection's group is given nothing.
TEST_F(PlantedNames, AFirstIndexTakesTheCollectionsGroupOnlyWhereItReads) {
  constexpr gid_t kGroup = 12345;
  space_.Put("QORL.DAT", "data");
  ASSERT_EQ(lchown(Path("QORL.DAT").c_str(), static_cast<uid_t>(-1), kGroup), 0);
  FileHandle model = 0;
  ASSERT_EQ(Host.OpenFile(Name("QORL.DAT"), FileAccess::kReadOnly, &model), 0);
  for (const mode_t mode : {0640, 0600}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(Path("QORL.DAT").c_str(), mode), 0);
    FileHandle handle = 0;
    ASSERT_EQ(Host.OpenBuildFile(Name("first.new"), &handle), 0);
    EXPECT_EQ(Host.InstallBuildFile(handle, model, Name("first.idx")), 0);
    EXPECT_EQ(Host.CloseFile(handle), 0);
    struct stat info;
    ASSERT_EQ(stat(Path("first.idx").c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, mode == 0640 ? kGroup : getegid());
    ASSERT_EQ(unlink(Path("first.idx").c_str()), 0);
  }
  EXPECT_EQ(Host.CloseFile(model), 0);
}

// A rebuild as root keeps the owner of the index it replaces, given through the handle.
TEST_F(PlantedNames, InstallKeepsTheOwnerOfTheReplaced) {
  space_.Put("QORL.IDX", "old");
  Own("QORL.IDX", kOther);
  FileHandle handle = 0;
  ASSERT_EQ(Host.OpenBuildFile(Name("QORL.IDX.new"), &handle), 0);
  ASSERT_EQ(Host.InstallBuildFile(handle, handle, Name("QORL.IDX")), 0);
  EXPECT_EQ(Host.CloseFile(handle), 0);
  struct stat info;
  ASSERT_EQ(stat(Path("QORL.IDX").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kOther);
}

// The build file in a directory its user may write but not read: no look at the directory is
// needed to make it, to take over a leftover, or to leave a planted link's target alone.
TEST_F(PlantedNames, BuildFileInADirectoryThatCannotBeRead) {
  space_.Put("victim", "untouched");
  space_.MakeDirectory("dropbox");
  space_.Put("dropbox\\left.new", "left behind");
  ASSERT_EQ(symlink(Path("victim").c_str(), Path("dropbox/planted.new").c_str()), 0);
  for (const char* name : {"dropbox", "dropbox/left.new", "dropbox/planted.new"}) Own(name, kOther);
  ASSERT_EQ(chmod(Path("dropbox").c_str(), 0333), 0);
  ASSERT_EQ(chmod(Path("").c_str(), 0755), 0);
  const int failures = testsupport::AsUnprivileged(testsupport::User{kOther, kOther, {}}, [&] {
    int failed = 0;
    for (const char* name : {"dropbox\\left.new", "dropbox\\planted.new", "dropbox\\fresh.new"}) {
      FileHandle handle = 0;
      if (Host.OpenBuildFile(Name(name), &handle) != 0) ++failed;
      uint32_t got = 1;
      uint8_t byte;
      if (Host.ReadFile(handle, &byte, 1, &got) != 0 || got != 0) ++failed;  // emptied
      Host.CloseFile(handle);
    }
    return failed;
  });
  EXPECT_EQ(failures, 0);
  ASSERT_EQ(chmod(Path("dropbox").c_str(), 0755), 0);
  EXPECT_EQ(space_.Content("victim"), "untouched");
  struct stat info;
  ASSERT_EQ(lstat(Path("dropbox/planted.new").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode)) << "the link itself replaced";
}

// The build file is made by an exclusive create: a name that is taken is refused without
// being emptied first, even where nothing but that create can tell the name is taken. As the
// user nobody, in a directory he may write but not read (0300): a leftover that has another name
// too, and a third user's leftover that anyone may write, are locked, so that no run holds them,
// and their names removed (the other name and the victim keep their bytes) before a new build
// file is made; a third user's link is in the way and left where it was; a new name is made.
TEST_F(PlantedNames, BuildFileRefusesATakenNameWithoutEmptyingItWhereTheDirectoryCannotBeRead) {
  constexpr uid_t kThird = 12345;
  space_.MakeDirectory("dropbox");
  space_.Put("victim", "untouched");
  space_.Put("dropbox\\twice.new", "two names");
  ASSERT_EQ(link(Path("dropbox/twice.new").c_str(), Path("dropbox/other").c_str()), 0);
  space_.Put("dropbox\\theirs.new", "a third user's");
  ASSERT_EQ(symlink(Path("victim").c_str(), Path("dropbox/planted.new").c_str()), 0);
  for (const char* name : {"victim", "dropbox/twice.new", "dropbox/theirs.new"}) {
    ASSERT_EQ(chmod(Path(name).c_str(), 0666), 0) << name;
  }
  for (const char* name : {"dropbox", "dropbox/twice.new"}) Own(name, kOther);
  for (const char* name : {"dropbox/theirs.new", "dropbox/planted.new"}) Own(name, kThird);
  ASSERT_EQ(chmod(Path("dropbox").c_str(), 0300), 0);
  ASSERT_EQ(chmod(Path("").c_str(), 0755), 0);
  const char* const names[] = {"dropbox\\twice.new", "dropbox\\theirs.new", "dropbox\\planted.new",
                               "dropbox\\fresh.new"};
  const uint8_t expected[] = {0, 0, kFileExists, 0};
  int results[2];
  ASSERT_EQ(pipe(results), 0);
  const int status = testsupport::AsUnprivileged(testsupport::User{kOther, kOther, {}}, [&] {
    if (open(Path("dropbox").c_str(), O_RDONLY | O_DIRECTORY) >= 0 || errno != EACCES) {
      return 101;  // the directory can be read after all
    }
    for (const char* name : names) {
      FileHandle handle = 0;
      const uint8_t code = static_cast<uint8_t>(Host.OpenBuildFile(Name(name), &handle));
      if (code == 0) Host.CloseFile(handle);
      if (write(results[1], &code, 1) != 1) return 102;
    }
    return 0;
  });
  close(results[1]);
  uint8_t codes[std::size(names)] = {};
  size_t got = 0;
  while (got < sizeof codes) {
    const ssize_t n = read(results[0], codes + got, sizeof codes - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(results[0]);
  EXPECT_EQ(got, sizeof codes) << "a result for every name";
  ASSERT_EQ(status, 0) << "255: could not become nobody; 101: the directory reads";
  for (size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(int{codes[i]}, int{expected[i]}) << names[i];
  }
  ASSERT_EQ(chmod(Path("dropbox").c_str(), 0755), 0);
  EXPECT_EQ(space_.Content("dropbox\\twice.new"), "") << "made anew";
  EXPECT_EQ(space_.Content("dropbox\\other"), "two names");
  EXPECT_EQ(space_.Content("dropbox\\theirs.new"), "") << "made anew";
  EXPECT_EQ(space_.Content("victim"), "untouched");
  struct stat info;
  ASSERT_EQ(lstat(Path("dropbox/planted.new").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the third user's link left where it was";
  ASSERT_EQ(lstat(Path("dropbox/fresh.new").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kOther);
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostContract, ::testing::Values(Kind::kNative, Kind::kMemory),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return NameOf(info.param);
                         });

}  // namespace
