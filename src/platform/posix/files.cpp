// Files on this host. A DOS name becomes a POSIX path: '\' becomes '/', the names are not cut to
// 79 characters (a deep directory must still work), the old device names map to /dev, and a last
// component that does not exist as written matches a file of its directory whatever the case.
#include "platform/posix/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/failure.h"
#include "platform/posix/errno_map.h"

namespace {

// A translated name: at most 255 characters, plus room for a device path or a link's target.
constexpr int kPathCapacity = 512;
// As many links in a row as Linux follows.
constexpr int kMostLinks = 40;

struct HostPath {
  char Text[kPathCapacity];
  bool IsDevice;   // an old device name: opened, never created
  bool IsConsole;  // CON
};

struct DeviceName {
  const char* DosName;
  const char* Paths[2];  // the first that exists is used
};

// The console device is handled apart: it is the terminal, or standard error without one.
constexpr char kConsoleDevice[] = "CON";
constexpr char kTerminalPath[] = "/dev/tty";

constexpr DeviceName kDevices[] = {
    {"NUL", {"/dev/null", nullptr}},        {"PRN", {"/dev/lp0", "/dev/usb/lp0"}},
    {"LPT1", {"/dev/lp0", "/dev/usb/lp0"}}, {"LPT2", {"/dev/lp1", "/dev/usb/lp1"}},
    {"LPT3", {"/dev/lp2", "/dev/usb/lp2"}}, {"AUX", {"/dev/ttyS0", nullptr}},
    {"COM1", {"/dev/ttyS0", nullptr}},      {"COM2", {"/dev/ttyS1", nullptr}},
    {"COM3", {"/dev/ttyS2", nullptr}},      {"COM4", {"/dev/ttyS3", nullptr}},
};

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool SameNameIgnoringCase(const char* a, const char* b) {
  const size_t length = strlen(a);
  return strlen(b) == length && SameIgnoringCase(a, b, length);
}

const char* LastComponent(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

bool Exists(const char* path) {
  struct stat info;
  return stat(path, &info) == 0;
}

// The device that the last component names, as DOS read it: any case, with or without an
// extension or a trailing colon.
const DeviceName* DeviceOf(const char* path, bool* isConsole) {
  const char* base = LastComponent(path);
  size_t length = 0;
  while (base[length] != '\0' && base[length] != '.' && base[length] != ':') ++length;
  if (base[length] == ':' && base[length + 1] != '\0') return nullptr;
  *isConsole = length == strlen(kConsoleDevice) && SameIgnoringCase(base, kConsoleDevice, length);
  for (const DeviceName& device : kDevices) {
    if (length == strlen(device.DosName) && SameIgnoringCase(base, device.DosName, length)) {
      return &device;
    }
  }
  return nullptr;
}

void TranslateName(const ShortString& name, HostPath* path) {
  const int length = name.Length();
  for (int i = 1; i <= length; ++i) path->Text[i - 1] = name[i] == '\\' ? '/' : char(name[i]);
  path->Text[length] = '\0';
  path->IsDevice = false;
  path->IsConsole = false;
  const DeviceName* device = DeviceOf(path->Text, &path->IsConsole);
  if (path->IsConsole) {
    strcpy(path->Text, kTerminalPath);
    path->IsDevice = true;
  } else if (device != nullptr) {
    const char* chosen = device->Paths[0];
    if (!Exists(chosen) && device->Paths[1] != nullptr && Exists(device->Paths[1])) {
      chosen = device->Paths[1];
    }
    strcpy(path->Text, chosen);
    path->IsDevice = true;
  }
}

bool DirectoryOfPathExists(const char* path) {
  const char* base = LastComponent(path);
  if (base == path) return true;  // the current directory
  char directory[kPathCapacity];
  size_t length = static_cast<size_t>(base - path);
  memcpy(directory, path, length);
  directory[length] = '\0';
  struct stat info;
  return stat(directory, &info) == 0 && S_ISDIR(info.st_mode);
}

uint16_t FailureOfPath(int err, IoKind kind, const char* path) {
  return FailureForErrno(err, kind, err != ENOENT || DirectoryOfPathExists(path));
}

// Puts the last component of path in capitals (ASCII letters only, as names are matched);
// false when it holds no small letter, so that its capitals form is the name as written.
bool PutInCapitals(char* path) {
  bool changed = false;
  for (char* c = const_cast<char*>(LastComponent(path)); *c != '\0'; ++c) {
    const char upper = UpperAscii(*c);
    changed = changed || upper != *c;
    *c = upper;
  }
  return changed;
}

// Looks in the directory of path for an entry whose name matches the last component whatever
// its case, and puts it in place of the last component. Among several matches the first in
// byte order wins. Reads the directory with getdents64 into a buffer of our own, so that no
// memory is allocated.
bool ScanForCaseMatch(char* path) {
  char* base = const_cast<char*>(LastComponent(path));
  if (*base == '\0') return false;
  int directory = -1;
  if (base == path) {
    directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    const char saved = *base;
    *base = '\0';
    directory = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    *base = saved;
  }
  if (directory < 0) return false;
  char best[256] = "";
  alignas(8) char entries[4096];
  for (;;) {
    const long got = syscall(SYS_getdents64, directory, entries, sizeof entries);
    if (got <= 0) break;
    for (long offset = 0; offset < got;) {
      const char* record = entries + offset;
      unsigned short recordLength;
      memcpy(&recordLength, record + 16, sizeof recordLength);
      const char* entryName = record + 19;
      if (SameNameIgnoringCase(entryName, base) &&
          (best[0] == '\0' || strcmp(entryName, best) < 0) && strlen(entryName) < sizeof best) {
        strcpy(best, entryName);
      }
      offset += recordLength;
    }
  }
  close(directory);
  if (best[0] == '\0') return false;
  strcpy(base, best);
  return true;
}

// The match that ScanForCaseMatch would find, looked for first in capitals: that form comes
// first in byte order among a name's case forms, so where it exists it is the scan's answer,
// had from one lstat instead of reading the directory.
bool FindCaseMatch(char* path) {
  char written[kPathCapacity];
  strcpy(written, path);
  struct stat info;
  if (PutInCapitals(path) && lstat(path, &info) == 0) return true;
  strcpy(path, written);
  return ScanForCaseMatch(path);
}

int OpenRetrying(const char* path, int flags) {
  int fd;
  do {
    fd = open(path, flags | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The old read-only attribute: a file whose owner may not write it.
bool HasReadOnlyAttribute(const struct stat& info) {
  return S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0;
}

// Opens the exact name, else the case-insensitive match: the name in capitals, opened straight
// away (the scan's answer wherever it exists, see FindCaseMatch), then the match that a scan of
// the directory finds. A directory cannot be opened as a file. info receives what the opened
// file is; its st_mode is 0 when that cannot be told. A name that matches nothing is left as
// written.
int OpenExisting(char* path, int flags, bool isDevice, struct stat* info) {
  int fd = OpenRetrying(path, flags);
  if (fd < 0 && errno == ENOENT && !isDevice) {
    char written[kPathCapacity];
    strcpy(written, path);
    if (PutInCapitals(path)) fd = OpenRetrying(path, flags);
    if (fd < 0 && errno == ENOENT) {
      strcpy(path, written);
      if (ScanForCaseMatch(path)) {
        fd = OpenRetrying(path, flags);
      } else {
        errno = ENOENT;
      }
    }
  }
  if (fd >= 0) {
    if (fstat(fd, info) != 0) info->st_mode = 0;
    if (S_ISDIR(info->st_mode)) {
      close(fd);
      errno = EISDIR;
      return -1;
    }
  }
  return fd;
}

// DOS knew one way for a file to refuse writing: its read-only attribute, here the owner's write
// permission. A file that only another user's permissions or a read-only mount keep from us (an
// installed collection's index, say) opens for reading instead, and a write through it fails.
// True for such a refusal: one that the read-only attribute does not explain.
bool RefusedByPermissionsAlone(const char* path, int openError) {
  if (openError != EACCES && openError != EPERM && openError != EROFS) return false;
  struct stat info;
  const bool readOnlyAttribute = stat(path, &info) == 0 && (info.st_mode & S_IWUSR) == 0;
  errno = openError;
  return !readOnlyAttribute;
}

// Whoever could read a file that is replaced can read its replacement, whatever our umask. The
// owner goes over only where the system lets us give it; otherwise the file stays ours.
void TakeOwnerAndPermissions(const char* path, const struct stat& of) {
  const int ignored = chown(path, of.st_uid, of.st_gid);
  (void)ignored;
  chmod(path, of.st_mode & 0777);
}

uint16_t StoreHandle(int fd, FileHandle* handle) {
  if (fd > 0xFFFF) {
    close(fd);
    return kTooManyOpenFiles;
  }
  *handle = static_cast<FileHandle>(fd);
  return 0;
}

// The size as the program counts it, 32-bit signed.
int32_t SizeOf(const struct stat& info) {
  return info.st_size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(info.st_size);
}

// The 2-second DOS stamp: date word (year - 1980, month, day), time word (hour, minute,
// second / 2).
uint32_t PackStamp(const struct tm& t) {
  const int year = t.tm_year + 1900;
  if (year < 1980 || year > 2107) return 0;
  const uint32_t date =
      (uint32_t(year - 1980) << 9) | (uint32_t(t.tm_mon + 1) << 5) | uint32_t(t.tm_mday);
  const uint32_t time =
      (uint32_t(t.tm_hour) << 11) | (uint32_t(t.tm_min) << 5) | uint32_t(t.tm_sec / 2);
  return (date << 16) | time;
}

}  // namespace

bool SameIgnoringCase(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

uint32_t PackedStampOf(time_t seconds) {
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  if (local.tm_sec > 59) local.tm_sec = 59;  // a leap second stays in its minute
  return PackStamp(local);
}

uint16_t PosixOpenFile(const ShortString& name, FileAccess access, FileHandle* handle) {
  HostPath path;
  TranslateName(name, &path);
  const int flags = access == FileAccess::kReadOnly ? O_RDONLY : O_RDWR;
  struct stat info;
  int fd = OpenExisting(path.Text, flags, path.IsDevice, &info);
  if (fd < 0 && flags == O_RDWR && RefusedByPermissionsAlone(path.Text, errno)) {
    fd = OpenExisting(path.Text, O_RDONLY, path.IsDevice, &info);
  }
  if (fd < 0) return FailureOfPath(errno, IoKind::kOpen, path.Text);
  // A privileged user's open passes the permission by; the attribute refuses it all the same.
  if (flags == O_RDWR && HasReadOnlyAttribute(info)) {
    close(fd);
    return kAccessDenied;
  }
  return StoreHandle(fd, handle);
}

uint16_t PosixCreateFile(const ShortString& name, FileHandle* handle) {
  HostPath path;
  TranslateName(name, &path);
  int fd;
  if (path.IsDevice) {
    fd = OpenRetrying(path.Text, O_WRONLY);
    // Without a terminal the console is standard error, as for the program's own messages.
    if (fd < 0 && path.IsConsole) fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  } else {
    // Opened first and emptied after, so that a file with the read-only attribute is refused
    // before anything of it is lost, whoever runs the program.
    struct stat info;
    fd = OpenExisting(path.Text, O_WRONLY, false, &info);
    if (fd >= 0 && HasReadOnlyAttribute(info)) {
      close(fd);
      return kAccessDenied;
    }
    if (fd >= 0 && (S_ISREG(info.st_mode) || info.st_mode == 0) && ftruncate(fd, 0) != 0 &&
        errno != EINVAL) {
      const int error = errno;
      close(fd);
      return FailureForErrno(error, IoKind::kWrite, true);
    }
    if (fd < 0 && errno == ENOENT) fd = OpenRetrying(path.Text, O_WRONLY | O_CREAT | O_TRUNC);
  }
  if (fd < 0) return FailureOfPath(errno, IoKind::kOpen, path.Text);
  return StoreHandle(fd, handle);
}

uint16_t PosixCreateNewFile(const ShortString& name, FileHandle* handle) {
  HostPath path;
  TranslateName(name, &path);
  if (path.IsDevice) return kAccessDenied;
  // A name in another case is the same name to the program, as for every other call. Only a
  // scan of the directory can tell that no such name is there.
  char match[kPathCapacity];
  strcpy(match, path.Text);
  if (ScanForCaseMatch(match)) {
    struct stat info;
    return lstat(match, &info) == 0 && S_ISDIR(info.st_mode) ? kAccessDenied : kFileExists;
  }
  // O_EXCL refuses whatever stands at the name, a symbolic link included, and never follows it.
  const int fd = OpenRetrying(path.Text, O_RDWR | O_CREAT | O_EXCL);
  if (fd < 0) return FailureOfPath(errno, IoKind::kOpen, path.Text);
  return StoreHandle(fd, handle);
}

uint16_t PosixReadFile(FileHandle handle, uint8_t* buffer, uint32_t count, uint32_t* got) {
  ssize_t n;
  do {
    n = read(handle, buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    *got = 0;
    return FailureForErrno(errno, IoKind::kRead, true);
  }
  *got = static_cast<uint32_t>(n);
  return 0;
}

uint16_t PosixWriteFile(FileHandle handle, const uint8_t* data, uint16_t count) {
  uint16_t done = 0;
  while (done < count) {
    const ssize_t n = write(handle, data + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailureForErrno(errno, IoKind::kWrite, true);
    if (n == 0) return kDiskWriteError;
    done = static_cast<uint16_t>(done + n);
  }
  return 0;
}

uint16_t PosixCloseFile(FileHandle handle) {
  // Linux releases the descriptor even when close reports EINTR; retrying could close another.
  if (close(handle) != 0 && errno != EINTR) return FailureForErrno(errno, IoKind::kClose, true);
  return 0;
}

uint16_t PosixGetFileSize(FileHandle handle, int32_t* size) {
  struct stat info;
  if (fstat(handle, &info) != 0) return FailureForErrno(errno, IoKind::kQuery, true);
  *size = SizeOf(info);
  return 0;
}

uint32_t PosixGetFileStamp(FileHandle handle) {
  struct stat info;
  if (fstat(handle, &info) != 0) return 0;
  return PackedStampOf(info.st_mtime);
}

bool PosixIsDevice(FileHandle handle) {
  struct stat info;
  return fstat(handle, &info) == 0 && S_ISCHR(info.st_mode);
}

bool PosixIsDiskFile(FileHandle handle, int32_t* size) {
  struct stat info;
  if (fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  *size = SizeOf(info);
  return true;
}

uint16_t PosixRemoveFile(const ShortString& name) {
  HostPath path;
  TranslateName(name, &path);
  if (path.IsDevice) return kAccessDenied;
  if (unlink(path.Text) == 0) return 0;
  if (errno == ENOENT && FindCaseMatch(path.Text) && unlink(path.Text) == 0) return 0;
  return FailureOfPath(errno, IoKind::kOpen, path.Text);
}

uint16_t PosixCommitFile(FileHandle handle) {
  int result;
  do {
    result = fsync(handle);
  } while (result != 0 && errno == EINTR);
  // EINVAL and EROFS: a file that keeps nothing to pass on, such as a pipe or a device.
  if (result != 0 && errno != EINVAL && errno != EROFS) {
    return FailureForErrno(errno, IoKind::kWrite, true);
  }
  return 0;
}

uint16_t PosixRenameFile(const ShortString& source, const ShortString& target) {
  HostPath from;
  HostPath to;
  TranslateName(source, &from);
  TranslateName(target, &to);
  if (from.IsDevice || to.IsDevice) return kAccessDenied;
  struct stat info;
  if (lstat(from.Text, &info) != 0 && !(errno == ENOENT && FindCaseMatch(from.Text))) {
    return FailureOfPath(errno, IoKind::kOpen, from.Text);
  }
  const bool replacing = lstat(to.Text, &info) == 0 ||
                         (errno == ENOENT && FindCaseMatch(to.Text) && lstat(to.Text, &info) == 0);
  if (replacing && (S_ISDIR(info.st_mode) || HasReadOnlyAttribute(info))) return kAccessDenied;
  if (replacing && S_ISREG(info.st_mode)) TakeOwnerAndPermissions(from.Text, info);
  if (rename(from.Text, to.Text) != 0) return FailureOfPath(errno, IoKind::kOpen, to.Text);
  return 0;
}

uint16_t PosixGetTrueName(const ShortString& name, ShortString* trueName) {
  HostPath path;
  TranslateName(name, &path);
  *trueName = name;
  if (path.IsDevice) return 0;
  struct stat info;
  if (lstat(path.Text, &info) != 0 && !(errno == ENOENT && FindCaseMatch(path.Text))) return 0;
  for (int links = 0; lstat(path.Text, &info) == 0 && S_ISLNK(info.st_mode); ++links) {
    if (links == kMostLinks) return kPathNotFound;
    char target[kPathCapacity];
    const ssize_t length = readlink(path.Text, target, sizeof target);
    if (length < 0) return FailureOfPath(errno, IoKind::kQuery, path.Text);
    if (static_cast<size_t>(length) >= sizeof target) return kPathNotFound;
    target[length] = '\0';
    // A relative link leads from the directory that holds it.
    char* base = target[0] == '/' ? path.Text : const_cast<char*>(LastComponent(path.Text));
    if (static_cast<size_t>(base - path.Text + length) >= sizeof path.Text) return kPathNotFound;
    memcpy(base, target, static_cast<size_t>(length) + 1);
  }
  const size_t length = strlen(path.Text);
  if (length > kShortStringMax) return kPathNotFound;
  *trueName = EmptyText();
  for (size_t i = 0; i < length; ++i)
    AppendChar(*trueName, path.Text[i] == '/' ? '\\' : uint8_t(path.Text[i]));
  return 0;
}

uint16_t PosixLockFile(FileHandle handle) {
  while (flock(handle, LOCK_EX) != 0) {
    if (errno != EINTR) return FailureForErrno(errno, IoKind::kQuery, true);
  }
  return 0;
}

uint16_t PosixUnlockFile(FileHandle handle) {
  if (flock(handle, LOCK_UN) != 0) return FailureForErrno(errno, IoKind::kQuery, true);
  return 0;
}
