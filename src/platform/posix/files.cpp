// Files on this host. A DOS name becomes a POSIX path: '\' becomes '/', the names are not cut to
// 79 characters (a deep directory must still work), the old device names map to /dev, and a last
// component that does not exist as written matches a file of its directory whatever the case.
//
// Every name is looked up here, one component at a time, rather than by the kernel: a directory
// the program reads or writes in may be writable by other users, and a symbolic link is followed
// only when it belongs to the running user, to the owner of the directory that holds it or to
// root (the rule Linux applies in sticky directories, applied in every directory). The lookup
// ends at an open descriptor of the directory that holds the last component, and the call is
// then made relative to it (openat, renameat, unlinkat) with O_NOFOLLOW, so that nothing swapped
// in meanwhile is followed.
#include "platform/posix/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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
constexpr size_t kPathCapacity = 1024;
// As many links in a row as Linux follows.
constexpr int kMostLinks = 40;
// The links of /proc (/proc/self, /proc/self/fd/N) are the kernel's own, and some of them lead
// to no path that could be read back: the kernel follows them itself.
constexpr long kProcFileSystem = 0x9fa0;
// How long a build waits for another run's build file, and how often it looks again.
constexpr int kBuildWaitMilliseconds = 5000;
constexpr int kBuildLookMilliseconds = 10;
// A build file is its owner's alone until it is put in place.
constexpr mode_t kBuildFileMode = 0600;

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

// One record of getdents64, as the kernel lays it out.
struct DirectoryRecord {
  uint64_t Inode;
  int64_t Next;
  unsigned short Length;
  unsigned char Type;
  char Name[1];
};

// The directory that holds a name's last component, reached by Reach: its descriptor (O_PATH),
// what it is, and its path as reached, links replaced by what they lead to.
struct Place {
  int Directory = -1;
  struct stat DirectoryInfo;
  char Path[kPathCapacity];  // "" for the root directory, "." for the current one
  char Name[NAME_MAX + 1];   // the last component, as the directory spells it when found
  bool Exists = false;
  struct stat Info;  // of the entry at Name, not followed, when it exists
};

// The directories reached last, kept for the run so that the names beside the program are not
// walked to again: a descriptor keeps the directory it was opened on, whatever is renamed
// meanwhile.
struct ReachedDirectory {
  char Key[kPathCapacity];  // the directory part as asked for
  int Directory = -1;
  struct stat Info;
  char Path[kPathCapacity];
  unsigned LastUse = 0;
};

ReachedDirectory Reached[2];
unsigned Uses = 0;

// The build file this run holds, and where it lies.
struct HeldBuildFile {
  int Fd = -1;
  int Directory = -1;  // a descriptor of its own, closed with the file
  char Name[NAME_MAX + 1];
  dev_t Device;  // the file's identity, as it was when taken
  ino_t Inode;
};

HeldBuildFile Build;

// The effective user, asked once: it does not change during a run.
long RunningUser = -1;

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

// Copies text to out, of capacity bytes; false when it does not fit.
bool CopyText(char* out, size_t capacity, const char* text) {
  const size_t length = strlen(text);
  if (length >= capacity) return false;
  memcpy(out, text, length + 1);
  return true;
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

// A link, or a file in a sticky directory, is the program's to use when it belongs to the
// running user, to the directory's owner or to root.
bool OwnerTrusted(uid_t owner, const struct stat& directory) {
  static_assert(sizeof(uid_t) <= sizeof(long));
  if (RunningUser < 0) RunningUser = static_cast<long>(geteuid());
  return owner == static_cast<uid_t>(RunningUser) || owner == directory.st_uid || owner == 0;
}

// A directory where users may not replace each other's files: sticky, and writable by more
// than its owner.
bool KeepsOwnersApart(const struct stat& directory) {
  return (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// True when the entry is another owner's in such a directory: never written or replaced.
bool Protected(const Place& place) {
  return place.Exists && KeepsOwnersApart(place.DirectoryInfo) &&
         !OwnerTrusted(place.Info.st_uid, place.DirectoryInfo);
}

// The old read-only attribute: a file whose owner may not write it.
bool HasReadOnlyAttribute(const struct stat& info) {
  return S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0;
}

bool InProcFileSystem(int directory) {
  struct statfs info;
  return fstatfs(directory, &info) == 0 && info.f_type == kProcFileSystem;
}

// Appends "/component" to path, of kPathCapacity bytes; false when it does not fit.
bool AppendComponent(char* path, const char* component, size_t length) {
  const size_t used = strlen(path);
  if (used + 1 + length >= kPathCapacity) return false;
  path[used] = '/';
  memcpy(path + used + 1, component, length);
  path[used + 1 + length] = '\0';
  return true;
}

// Takes "/name" off the end of path ("/a/b" becomes "/a", "/a" becomes "").
void DropLastComponent(char* path) {
  char* slash = strrchr(path, '/');
  if (slash != nullptr) *slash = '\0';
}

// Walks directory, a path of directories ("" for the current one), from the root or the
// current directory, one component at a time, and leaves it open in place. A link on the way
// is followed only when trusted, by putting what it leads to in its place.
uint16_t Walk(const char* directory, Place* place) {
  char pending[2 * kPathCapacity];
  if (!CopyText(pending, sizeof pending, directory)) return kPathNotFound;
  const bool absolute = pending[0] == '/';
  int fd = open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FailureForErrno(errno, IoKind::kOpen, false);
  strcpy(place->Path, absolute ? "" : ".");
  int links = 0;
  size_t at = 0;
  while (pending[at] != '\0') {
    while (pending[at] == '/') ++at;
    size_t length = 0;
    while (pending[at + length] != '\0' && pending[at + length] != '/') ++length;
    if (length == 0) break;
    char component[NAME_MAX + 1];
    if (length > NAME_MAX) {
      close(fd);
      return kPathNotFound;
    }
    memcpy(component, pending + at, length);
    component[length] = '\0';
    at += length;
    if (strcmp(component, ".") == 0) continue;
    struct stat info;
    if (fstatat(fd, component, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = errno;
      close(fd);
      return FailureForErrno(error, IoKind::kOpen, false);
    }
    int next = -1;
    if (S_ISLNK(info.st_mode) && !InProcFileSystem(fd)) {
      struct stat holder;
      if (fstat(fd, &holder) != 0 || !OwnerTrusted(info.st_uid, holder)) {
        close(fd);
        return kAccessDenied;
      }
      char target[kPathCapacity];
      const ssize_t got = readlinkat(fd, component, target, sizeof target);
      if (++links > kMostLinks || got <= 0 || size_t(got) >= sizeof target) {
        close(fd);
        return kPathNotFound;
      }
      target[got] = '\0';
      // What the link leads to takes its place, before the rest of the path.
      char rest[2 * kPathCapacity];
      strcpy(rest, pending + at);
      if (size_t(got) + strlen(rest) + 1 >= sizeof pending) {
        close(fd);
        return kPathNotFound;
      }
      strcpy(pending, target);
      strcat(pending, rest);
      at = 0;
      if (target[0] == '/') {
        next = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) {
          const int error = errno;
          close(fd);
          return FailureForErrno(error, IoKind::kOpen, false);
        }
        close(fd);
        fd = next;
        place->Path[0] = '\0';
      }
      continue;
    }
    // In /proc the kernel follows its own links; elsewhere nothing is followed here.
    const int noFollow = S_ISLNK(info.st_mode) ? 0 : O_NOFOLLOW;
    next = openat(fd, component, O_PATH | O_DIRECTORY | O_CLOEXEC | noFollow);
    const int error = errno;
    close(fd);
    if (next < 0) return FailureForErrno(error, IoKind::kOpen, false);
    fd = next;
    if (strcmp(component, "..") == 0 && place->Path[0] == '/' &&
        strcmp(LastComponent(place->Path), "..") != 0) {
      DropLastComponent(place->Path);
    } else if (!AppendComponent(place->Path, component, length)) {
      close(fd);
      return kPathNotFound;
    }
  }
  if (fstat(fd, &place->DirectoryInfo) != 0) {
    const int error = errno;
    close(fd);
    return FailureForErrno(error, IoKind::kOpen, false);
  }
  place->Directory = fd;
  return 0;
}

// Puts place's directory at the directory part of path (up to its last '/') and its Name at the
// last component as written. The directory stays valid until the second Reach after this one.
uint16_t Reach(const char* path, Place* place) {
  const char* base = LastComponent(path);
  if (strlen(base) > NAME_MAX) return kPathNotFound;
  strcpy(place->Name, base);
  place->Exists = false;
  char key[kPathCapacity];
  const size_t length = static_cast<size_t>(base - path);
  if (length >= sizeof key) return kPathNotFound;
  memcpy(key, path, length);
  key[length] = '\0';
  // "/" stays "/"; "a/b/" and "a/b" are the same directory.
  if (length > 1 && key[length - 1] == '/') key[length - 1] = '\0';
  for (ReachedDirectory& reached : Reached) {
    if (reached.Directory >= 0 && strcmp(reached.Key, key) == 0) {
      // The same directory, looked at anew: its owner and modes decide what may be done there.
      if (fstat(reached.Directory, &reached.Info) != 0) break;
      reached.LastUse = ++Uses;
      place->Directory = reached.Directory;
      place->DirectoryInfo = reached.Info;
      strcpy(place->Path, reached.Path);
      return 0;
    }
  }
  if (const uint16_t code = Walk(key, place)) return code;
  ReachedDirectory& slot = Reached[0].LastUse <= Reached[1].LastUse ? Reached[0] : Reached[1];
  if (slot.Directory >= 0) close(slot.Directory);
  strcpy(slot.Key, key);
  slot.Directory = place->Directory;
  slot.Info = place->DirectoryInfo;
  strcpy(slot.Path, place->Path);
  slot.LastUse = ++Uses;
  return 0;
}

// Looks at the entry place.Name of place's directory, not following it.
void LookAt(Place* place) {
  place->Exists = fstatat(place->Directory, place->Name, &place->Info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Trusted(const Place& place) {
  return place.Exists && OwnerTrusted(place.Info.st_uid, place.DirectoryInfo);
}

// Puts in capitals the ASCII letters of name; false when it holds no small letter, so that its
// capitals form is the name as written.
bool PutInCapitals(char* name) {
  bool changed = false;
  for (char* c = name; *c != '\0'; ++c) {
    const char upper = UpperAscii(*c);
    changed = changed || upper != *c;
    *c = upper;
  }
  return changed;
}

// Finds the entry of place's directory that place.Name names whatever its case, and puts its
// spelling in place.Name: the name as written, else its capitals form, else the first match in
// byte order of a scan of the directory. One that is trusted comes before any other; the
// capitals form comes first in byte order among a name's forms, so where it exists and is
// trusted it is the scan's answer, had from one look. The directory is read with getdents64
// into a buffer of our own, so that no memory is allocated.
void FindEntry(Place* place) {
  LookAt(place);
  if (Trusted(*place)) return;
  char written[NAME_MAX + 1];
  strcpy(written, place->Name);
  const bool writtenExists = place->Exists;
  if (PutInCapitals(place->Name)) {
    LookAt(place);
    if (Trusted(*place)) return;
  }
  strcpy(place->Name, written);
  char firstTrusted[NAME_MAX + 1] = "";
  char firstAny[NAME_MAX + 1] = "";
  const int directory = openat(place->Directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    alignas(8) char records[4096];
    for (;;) {
      const long got = syscall(SYS_getdents64, directory, records, sizeof records);
      if (got <= 0) break;
      for (long offset = 0; offset < got;) {
        const DirectoryRecord* record = reinterpret_cast<const DirectoryRecord*>(records + offset);
        const char* entry = record->Name;
        offset += record->Length;
        if (!SameNameIgnoringCase(entry, written)) continue;
        if (firstAny[0] == '\0' || strcmp(entry, firstAny) < 0) strcpy(firstAny, entry);
        struct stat info;
        if (fstatat(place->Directory, entry, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            OwnerTrusted(info.st_uid, place->DirectoryInfo) &&
            (firstTrusted[0] == '\0' || strcmp(entry, firstTrusted) < 0)) {
          strcpy(firstTrusted, entry);
        }
      }
    }
    close(directory);
  }
  if (firstTrusted[0] != '\0') {
    strcpy(place->Name, firstTrusted);
  } else if (!writtenExists && firstAny[0] != '\0') {
    strcpy(place->Name, firstAny);
  }
  LookAt(place);
}

enum class Last : uint8_t { kFollowed, kMatched, kAsWritten };

// Resolves path to the entry it names. With Last::kFollowed the last component is matched
// whatever its case and a trusted link there is followed to what it leads to (which need not
// exist); an untrusted one is 5. With Last::kMatched it is matched whatever its case and never
// followed; with Last::kAsWritten it is taken as written, whatever it is. *followed, when given,
// tells whether a link was followed.
uint16_t Resolve(const char* path, Last last, Place* place, bool* followed = nullptr) {
  char pending[2 * kPathCapacity];
  if (!CopyText(pending, sizeof pending, path)) return kPathNotFound;
  if (followed != nullptr) *followed = false;
  for (int links = 0;; ++links) {
    if (const uint16_t code = Reach(pending, place)) return code;
    if (place->Name[0] == '\0') {
      // A path that ends in '/' names a directory, never a file.
      LookAt(place);
      return 0;
    }
    if (last == Last::kAsWritten) {
      LookAt(place);
      return 0;
    }
    FindEntry(place);
    if (last == Last::kMatched || !place->Exists || !S_ISLNK(place->Info.st_mode)) return 0;
    if (!Trusted(*place)) return kAccessDenied;
    char target[kPathCapacity];
    const ssize_t got = readlinkat(place->Directory, place->Name, target, sizeof target);
    if (links == kMostLinks || got <= 0 || size_t(got) >= sizeof target) return kPathNotFound;
    target[got] = '\0';
    if (followed != nullptr) *followed = true;
    if (target[0] == '/') {
      strcpy(pending, target);
    } else {
      strcpy(pending, place->Path);
      if (strlen(pending) + 1 + strlen(target) >= sizeof pending) return kPathNotFound;
      strcat(pending, "/");
      strcat(pending, target);
    }
  }
}

// What an open gave: a descriptor, or -1 and the error of that open, taken at once.
struct Opened {
  int Fd;
  int Error;  // 0 when Fd is open
};

Opened OpenRetrying(const char* path, int flags) {
  for (;;) {
    const int fd = open(path, flags | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return Opened{fd, 0};
    const int error = errno;
    if (error != EINTR) return Opened{-1, error};
  }
}

Opened OpenAtRetrying(const Place& place, int flags, mode_t mode = 0666) {
  for (;;) {
    const int fd =
        openat(place.Directory, place.Name, flags | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode);
    if (fd >= 0) return Opened{fd, 0};
    const int error = errno;
    if (error != EINTR) return Opened{-1, error};
  }
}

// A failed open of an entry of a directory that exists: a missing file is 2; a link that
// appeared since the look is a file that may not be used.
uint16_t OpenFailure(int error) {
  if (error == ELOOP) return kAccessDenied;
  return FailureForErrno(error, IoKind::kOpen, true);
}

// DOS knew one way for a file to refuse writing: its read-only attribute, here the owner's write
// permission. A file that only another user's permissions or a read-only mount keep from us (an
// installed collection's index, say) opens for reading instead, and a write through it fails.
// True for such a refusal: one that the read-only attribute does not explain.
bool RefusedByPermissionsAlone(const Place& place, int openError) {
  if (openError != EACCES && openError != EPERM && openError != EROFS) return false;
  return !HasReadOnlyAttribute(place.Info);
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

FileVersion VersionOf(const struct stat& info) {
  return FileVersion{uint64_t(info.st_dev), uint64_t(info.st_ino), int64_t(info.st_size),
                     int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

bool SameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

uint32_t PackedStampOf(time_t seconds) {
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  if (local.tm_sec > 59) local.tm_sec = 59;  // a leap second stays in its minute
  return PackStamp(local);
}

void PauseMilliseconds(int milliseconds) {
  struct timespec left = {0, long(milliseconds) * 1000000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

long MillisecondsNow() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return long(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Empties the file taken as the build file, makes it its owner's alone and lets its reads and
// writes wait again; 0, or the error of the first call that failed.
int EmptyAndMakeBlocking(int fd) {
  if (ftruncate(fd, 0) != 0 || fchmod(fd, kBuildFileMode) != 0) return errno;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

// One try at the build file: 0 when this run holds it now, kFileExists while another run does
// (or has just put it in place, or removed it: try again), or the failure that ends the attempt.
// A file this try made and then could not hold is removed again.
uint16_t TryBuildFile(const Place& place, int* held, struct stat* identity) {
  bool made = true;
  Opened opened = OpenAtRetrying(place, O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK, kBuildFileMode);
  if (opened.Error == EEXIST) {
    made = false;
    opened = OpenAtRetrying(place, O_RDWR | O_NONBLOCK);
    if (opened.Error == ENOENT) return kFileExists;
  }
  if (opened.Error == ELOOP) {
    // A link at the name: one of ours is removed (the link itself), any other is left alone.
    struct stat info;
    if (fstatat(place.Directory, place.Name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(info.st_mode) || !OwnerTrusted(info.st_uid, place.DirectoryInfo)) {
      return kAccessDenied;
    }
    if (unlinkat(place.Directory, place.Name, 0) != 0 && errno != ENOENT) return kAccessDenied;
    return kFileExists;
  }
  if (opened.Error != 0) return OpenFailure(opened.Error);
  const int fd = opened.Fd;
  // The lock first: a file this try made is then its own before anyone else can hold it.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    const bool heldElsewhere = error == EWOULDBLOCK || error == EINTR;
    if (made && !heldElsewhere) unlinkat(place.Directory, place.Name, 0);
    close(fd);
    return heldElsewhere ? kFileExists : FailureForErrno(error, IoKind::kQuery, true);
  }
  struct stat info;
  struct stat now;
  uint16_t code = 0;
  if (fstat(fd, &info) != 0) {
    code = FailureForErrno(errno, IoKind::kQuery, true);
  } else if (info.st_nlink == 0) {
    code = kFileExists;  // removed by the run that held it, since the open
  } else if (!S_ISREG(info.st_mode) || info.st_nlink != 1 ||
             !OwnerTrusted(info.st_uid, place.DirectoryInfo)) {
    // Only a file of one name that is this run's to take: never another owner's, never a file
    // that has another name too (which might be anybody's), never a device or a pipe.
    code = kAccessDenied;
  } else if (fstatat(place.Directory, place.Name, &now, AT_SYMLINK_NOFOLLOW) != 0) {
    // Gone since the open: another run put its file in place, or removed this one.
    code = errno == ENOENT ? kFileExists : FailureForErrno(errno, IoKind::kQuery, true);
  } else if (!SameEntry(now, info)) {
    code = kFileExists;
  } else if (const int error = EmptyAndMakeBlocking(fd)) {
    code = FailureForErrno(error, IoKind::kWrite, true);
  }
  if (code != 0) {
    if (made && code != kFileExists) unlinkat(place.Directory, place.Name, 0);
    close(fd);
    return code;
  }
  *held = fd;
  *identity = info;
  return 0;
}

}  // namespace

bool SameIgnoringCase(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

void PosixForgetDirectories() {
  for (ReachedDirectory& reached : Reached) {
    if (reached.Directory >= 0) close(reached.Directory);
    reached = ReachedDirectory();
  }
}

uint16_t PosixOpenFile(const ShortString& name, FileAccess access, FileHandle* handle) {
  HostPath path;
  TranslateName(name, &path);
  const int flags = access == FileAccess::kReadOnly ? O_RDONLY : O_RDWR;
  if (path.IsDevice) {
    const Opened device = OpenRetrying(path.Text, flags);
    if (device.Error != 0) return FailureForErrno(device.Error, IoKind::kOpen, true);
    return StoreHandle(device.Fd, handle);
  }
  Place place;
  if (const uint16_t code = Resolve(path.Text, Last::kFollowed, &place)) return code;
  if (!place.Exists) return kFileNotFound;
  if (S_ISDIR(place.Info.st_mode)) return kAccessDenied;
  // Another owner's device or pipe would hold the run at its open.
  if (!Trusted(place) && !S_ISREG(place.Info.st_mode)) return kAccessDenied;
  if (flags == O_RDWR && Protected(place)) return kAccessDenied;
  Opened opened = OpenAtRetrying(place, flags);
  if (opened.Error != 0 && flags == O_RDWR && RefusedByPermissionsAlone(place, opened.Error)) {
    opened = OpenAtRetrying(place, O_RDONLY);
  }
  if (opened.Error != 0) return OpenFailure(opened.Error);
  // A privileged user's open passes the permission by; the attribute refuses it all the same.
  if (flags == O_RDWR && HasReadOnlyAttribute(place.Info)) {
    close(opened.Fd);
    return kAccessDenied;
  }
  return StoreHandle(opened.Fd, handle);
}

uint16_t PosixCreateFile(const ShortString& name, FileHandle* handle) {
  HostPath path;
  TranslateName(name, &path);
  if (path.IsDevice) {
    Opened device = OpenRetrying(path.Text, O_WRONLY);
    // Without a terminal the console is standard error, as for the program's own messages.
    if (device.Error != 0 && path.IsConsole) {
      device.Fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
      device.Error = device.Fd < 0 ? errno : 0;
    }
    if (device.Error != 0) return FailureForErrno(device.Error, IoKind::kOpen, true);
    return StoreHandle(device.Fd, handle);
  }
  Place place;
  if (const uint16_t code = Resolve(path.Text, Last::kFollowed, &place)) return code;
  if (!place.Exists) {
    const Opened made = OpenAtRetrying(place, O_WRONLY | O_CREAT | O_EXCL);
    if (made.Error != 0) return OpenFailure(made.Error == EEXIST ? EACCES : made.Error);
    return StoreHandle(made.Fd, handle);
  }
  if (S_ISDIR(place.Info.st_mode) || Protected(place) ||
      (!Trusted(place) && !S_ISREG(place.Info.st_mode))) {
    return kAccessDenied;
  }
  // Opened first and emptied after, so that a file with the read-only attribute is refused
  // before anything of it is lost, whoever runs the program.
  const Opened opened = OpenAtRetrying(place, O_WRONLY);
  if (opened.Error != 0) return OpenFailure(opened.Error);
  const int fd = opened.Fd;
  struct stat info;
  if (fstat(fd, &info) != 0) info.st_mode = 0;
  if (HasReadOnlyAttribute(info) || (info.st_mode != 0 && !SameEntry(info, place.Info))) {
    close(fd);
    return kAccessDenied;
  }
  if ((S_ISREG(info.st_mode) || info.st_mode == 0) && ftruncate(fd, 0) != 0 && errno != EINVAL) {
    const int error = errno;
    close(fd);
    return FailureForErrno(error, IoKind::kWrite, true);
  }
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
  if (handle == Build.Fd) {
    close(Build.Directory);
    Build = HeldBuildFile();
  }
  // Linux releases the descriptor even when close reports EINTR; retrying could close another.
  if (close(handle) != 0 && errno != EINTR) return FailureForErrno(errno, IoKind::kClose, true);
  return 0;
}

uint16_t PosixRewindFile(FileHandle handle) {
  if (lseek(handle, 0, SEEK_SET) != 0) return kInvalidHandle;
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

uint16_t PosixGetFileVersion(FileHandle handle, FileVersion* version) {
  struct stat info;
  if (fstat(handle, &info) != 0) return FailureForErrno(errno, IoKind::kQuery, true);
  *version = VersionOf(info);
  return 0;
}

uint16_t PosixGetNamedFileVersion(const ShortString& name, FileVersion* version) {
  HostPath path;
  TranslateName(name, &path);
  if (path.IsDevice) return kAccessDenied;
  Place place;
  if (const uint16_t code = Resolve(path.Text, Last::kFollowed, &place)) return code;
  if (!place.Exists) return kFileNotFound;
  *version = VersionOf(place.Info);
  return 0;
}

uint16_t PosixNameSameFile(const ShortString& a, const ShortString& b, bool* same) {
  HostPath pathA;
  HostPath pathB;
  TranslateName(a, &pathA);
  TranslateName(b, &pathB);
  *same = false;
  if (pathA.IsDevice || pathB.IsDevice) {
    *same = pathA.IsDevice && pathB.IsDevice && strcmp(pathA.Text, pathB.Text) == 0;
    return 0;
  }
  // What is needed of the first place is taken before the second is reached.
  Place place;
  if (const uint16_t code = Resolve(pathA.Text, Last::kFollowed, &place)) return code;
  const bool existsA = place.Exists;
  const struct stat infoA = place.Info;
  const struct stat directoryA = place.DirectoryInfo;
  char nameA[NAME_MAX + 1];
  strcpy(nameA, place.Name);
  if (const uint16_t code = Resolve(pathB.Text, Last::kFollowed, &place)) return code;
  if (existsA && place.Exists) {
    *same = SameEntry(infoA, place.Info);
  } else if (!existsA && !place.Exists) {
    *same = SameEntry(directoryA, place.DirectoryInfo) && SameNameIgnoringCase(nameA, place.Name);
  }
  return 0;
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

uint16_t PosixOpenBuildFile(const ShortString& name, FileHandle* handle) {
  HostPath path;
  TranslateName(name, &path);
  if (path.IsDevice || Build.Fd >= 0) return kAccessDenied;
  const long deadline = MillisecondsNow() + kBuildWaitMilliseconds;
  for (;;) {
    Place place;
    if (const uint16_t code = Resolve(path.Text, Last::kAsWritten, &place)) return code;
    if (place.Name[0] == '\0' || (place.Exists && S_ISDIR(place.Info.st_mode))) {
      return kAccessDenied;
    }
    // The build file's directory, held for as long as the file is.
    const int directory = fcntl(place.Directory, F_DUPFD_CLOEXEC, 0);
    if (directory < 0) return FailureForErrno(errno, IoKind::kOpen, true);
    int fd = -1;
    struct stat identity = {};
    const uint16_t code = TryBuildFile(place, &fd, &identity);
    if (code == 0) {
      if (fd > 0xFFFF) {
        unlinkat(directory, place.Name, 0);
        close(fd);
        close(directory);
        return kTooManyOpenFiles;
      }
      Build.Fd = fd;
      Build.Directory = directory;
      strcpy(Build.Name, place.Name);
      Build.Device = identity.st_dev;
      Build.Inode = identity.st_ino;
      *handle = static_cast<FileHandle>(fd);
      return 0;
    }
    close(directory);
    if (code != kFileExists) return code;
    // Another run holds it: it is building, or stopped; a few seconds, then it is not ours.
    if (MillisecondsNow() >= deadline) return kAccessDenied;
    PauseMilliseconds(kBuildLookMilliseconds);
  }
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

uint16_t PosixInstallBuildFile(FileHandle handle, FileHandle model, const ShortString& target) {
  if (Build.Fd < 0 || handle != Build.Fd) return kInvalidHandle;
  HostPath path;
  TranslateName(target, &path);
  if (path.IsDevice) return kAccessDenied;
  Place place;
  if (const uint16_t code = Resolve(path.Text, Last::kMatched, &place)) return code;
  const bool replacingFile = place.Exists && S_ISREG(place.Info.st_mode);
  if (place.Name[0] == '\0' || (place.Exists && S_ISDIR(place.Info.st_mode)) ||
      (replacingFile && (HasReadOnlyAttribute(place.Info) || Protected(place)))) {
    return kAccessDenied;
  }
  // Whoever could read the file replaced can read its replacement, whatever our umask; a first
  // index can be read by whoever can read the collection. The owner goes over only where the
  // system lets us give it; otherwise the file stays ours. All through the handle: a name
  // could lead elsewhere by now.
  if (replacingFile) {
    const int ignored = fchown(Build.Fd, place.Info.st_uid, place.Info.st_gid);
    (void)ignored;
    if (fchmod(Build.Fd, place.Info.st_mode & 0777) != 0) {
      return FailureForErrno(errno, IoKind::kWrite, true);
    }
  } else {
    struct stat collection;
    if (fstat(model, &collection) != 0) return FailureForErrno(errno, IoKind::kQuery, true);
    const mode_t readers = collection.st_mode & (S_IRGRP | S_IROTH);
    if ((readers & S_IRGRP) != 0) {
      const int ignored = fchown(Build.Fd, static_cast<uid_t>(-1), collection.st_gid);
      (void)ignored;
    }
    if (fchmod(Build.Fd, S_IRUSR | S_IWUSR | readers) != 0) {
      return FailureForErrno(errno, IoKind::kWrite, true);
    }
  }
  if (renameat(Build.Directory, Build.Name, place.Directory, place.Name) != 0) {
    return FailureForErrno(errno, IoKind::kOpen, true);
  }
  return 0;
}

uint16_t PosixDiscardBuildFile(FileHandle handle) {
  if (Build.Fd < 0 || handle != Build.Fd) return kInvalidHandle;
  // While this run holds the build file, nobody else can have put another file under its name
  // but by removing this one first; a name that leads to another file is left alone, and one
  // that cannot be looked at is taken to lead to this one.
  struct stat named;
  if (fstatat(Build.Directory, Build.Name, &named, AT_SYMLINK_NOFOLLOW) == 0) {
    if (named.st_dev != Build.Device || named.st_ino != Build.Inode) return 0;
  } else if (errno == ENOENT) {
    return 0;
  }
  if (unlinkat(Build.Directory, Build.Name, 0) != 0 && errno != ENOENT) {
    return FailureForErrno(errno, IoKind::kOpen, true);
  }
  return 0;
}

uint16_t PosixGetTrueName(const ShortString& name, ShortString* trueName) {
  HostPath path;
  TranslateName(name, &path);
  *trueName = name;
  if (path.IsDevice) return 0;
  Place place;
  bool followed = false;
  if (const uint16_t code = Resolve(path.Text, Last::kFollowed, &place, &followed)) return code;
  // A name that leads to no file stays as it was given.
  if (!place.Exists && !followed) return 0;
  if (strlen(place.Path) + 1 + strlen(place.Name) > size_t(kShortStringMax)) return kPathNotFound;
  *trueName = EmptyText();
  for (const char* c = place.Path; *c != '\0'; ++c) AppendChar(*trueName, *c == '/' ? '\\' : *c);
  AppendChar(*trueName, '\\');
  for (const char* c = place.Name; *c != '\0'; ++c) AppendChar(*trueName, uint8_t(*c));
  return 0;
}
