// Files on this host: the table's calls on names and descriptors. Every name is looked up by
// the walker (host/posix/walker.h), which ends at an open descriptor of the directory that
// holds the last component; the call is then made relative to it with O_NOFOLLOW, and what it
// opened is judged from the descriptor it got, never from the name looked at before. Opens that
// could wait (a pipe, another's lease) are made without waiting and let wait afterwards.
#include "host/posix/files.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/dos_stamp.h"
#include "host/failure_codes.h"
#include "host/posix/build_file.h"
#include "host/posix/descriptors.h"
#include "host/posix/dos_names.h"
#include "host/posix/errno_map.h"
#include "host/posix/walker.h"

namespace {

// The size as the program counts it, 32-bit signed.
int32_t SizeOf(const struct stat& info) {
  return info.st_size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(info.st_size);
}

// A file's version. The modification time, to the nanosecond: the status change time moves on
// too whenever the file is renamed or loses a name, which changes none of its bytes.
FileVersion VersionOf(const struct stat& info) {
  return FileVersion{uint64_t(info.st_dev), uint64_t(info.st_ino), int64_t(info.st_size),
                     int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

uint32_t PackedStampOf(time_t seconds) {
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  return PackDosStamp(local.tm_year + 1900, uint16_t(local.tm_mon + 1), uint16_t(local.tm_mday),
                      uint16_t(local.tm_hour), uint16_t(local.tm_min), uint16_t(local.tm_sec));
}

// The read-only attribute (the owner's write permission cleared) is the one refusal an open for
// reading and writing gives. A file that only another user's permissions or a read-only mount
// keep from us (an installed collection's index, say) opens for reading instead, and a write
// through it fails.
bool RefusedByPermissionsAlone(const struct stat& info, int openError) {
  if (openError != EACCES && openError != EPERM && openError != EROFS) return false;
  return !HasReadOnlyAttribute(info);
}

// Opens the entry at place (through the kernel for a link of /proc) without waiting.
Opened OpenAtPlace(const Place& place, int flags) {
  if (place.KernelLink) return OpenThroughKernel(place.Directory, place.Name, flags | O_NONBLOCK);
  return OpenEntry(place.Directory, place.Name, flags | O_NONBLOCK);
}

// Judges the file an existing entry opened on fd: 0 when the run may use it as asked; the
// descriptor is closed otherwise. A device or pipe of anyone but the running user or root (which
// could hold the run at its reads for ever, the directory's owner's too), or a file of another
// in a sticky directory that is to be written, is 5;
// so is, for writing, a file with the read-only attribute, whoever runs the program.
uint16_t JudgeOpened(int fd, int flags, const Place& place, bool forWriting, struct stat* info) {
  uint16_t code = 0;
  if (fstat(fd, info) != 0) {
    code = FailureForErrno(errno, IoKind::kQuery, true);
  } else if (S_ISDIR(info->st_mode)) {
    code = kAccessDenied;
  } else if (!S_ISREG(info->st_mode) && !place.KernelLink && info->st_uid != geteuid() &&
             info->st_uid != 0) {
    code = kAccessDenied;
  } else if (forWriting && (HasReadOnlyAttribute(*info) || KeptFromWriting(place, *info))) {
    code = kAccessDenied;
  } else if (const int error = MakeBlocking(fd, flags)) {
    code = FailureForErrno(error, IoKind::kOpen, true);
  }
  if (code != 0) close(fd);
  return code;
}

// A pipe of the caller's own that no program reads yet: opened through a descriptor of the
// entry itself, which the kernel opens again, so that the open may wait for its reader.
Opened OpenOwnPipe(const Place& place, int flags) {
  const Opened entry = OpenEntry(place.Directory, place.Name, O_PATH);
  if (entry.Error != 0) return entry;
  struct stat info;
  Opened opened{-1, EACCES};
  if (fstat(entry.Fd, &info) == 0 && S_ISFIFO(info.st_mode) &&
      (info.st_uid == geteuid() || info.st_uid == 0) && !KeptFromWriting(place, info)) {
    char self[32];
    snprintf(self, sizeof self, "/proc/self/fd/%d", entry.Fd);
    opened = OpenThroughKernel(AT_FDCWD, self, flags);
  }
  close(entry.Fd);
  return opened;
}

}  // namespace

void PosixForgetDirectories() {
  ReleaseProgramDirectory();
}

uint16_t PosixOpenFile(const ShortString& name, FileAccess access, FileHandle* handle) {
  HostPath path;
  TranslateName(name, &path);
  const int flags = access == FileAccess::kReadOnly ? O_RDONLY : O_RDWR;
  if (path.IsDevice) {
    const Opened device = OpenThroughKernel(AT_FDCWD, path.Text, flags);
    if (device.Error != 0) return FailureForErrno(device.Error, IoKind::kOpen, true);
    return StoreHandle(device.Fd, handle);
  }
  Place place;
  if (const uint16_t code =
          WalkToPlace(path.Text, LinkRule::kForReading, AtLastComponent::kMatchAndFollow, &place)) {
    return code;
  }
  if (!place.Exists && !place.KernelLink) return kFileNotFound;
  Opened opened = OpenAtPlace(place, flags);
  if (opened.Error != 0 && flags == O_RDWR && RefusedByPermissionsAlone(place.Info, opened.Error)) {
    opened = OpenAtPlace(place, O_RDONLY);
  }
  if (opened.Error != 0) return OpenFailure(opened.Error);
  struct stat info;
  if (const uint16_t code = JudgeOpened(opened.Fd, flags, place, flags == O_RDWR, &info)) {
    return code;
  }
  return StoreHandle(opened.Fd, handle);
}

uint16_t PosixCreateFile(const ShortString& name, FileHandle* handle) {
  HostPath path;
  TranslateName(name, &path);
  if (path.IsDevice) {
    Opened device = OpenThroughKernel(AT_FDCWD, path.Text, O_WRONLY);
    // Without a terminal the console is standard error, as for the program's own messages.
    if (device.Error != 0 && path.IsConsole) {
      device.Fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
      device.Error = device.Fd < 0 ? errno : 0;
    }
    if (device.Error != 0) return FailureForErrno(device.Error, IoKind::kOpen, true);
    return StoreHandle(device.Fd, handle);
  }
  Place place;
  if (const uint16_t code =
          WalkToPlace(path.Text, LinkRule::kForWriting, AtLastComponent::kMatchAndFollow, &place)) {
    return code;
  }
  if (place.Name[0] == '\0') return kAccessDenied;
  if (!place.Exists && !place.KernelLink) {
    const Opened made = OpenEntry(place.Directory, place.Name, O_WRONLY | O_CREAT | O_EXCL);
    if (made.Error != 0) return OpenFailure(made.Error == EEXIST ? EACCES : made.Error);
    return StoreHandle(made.Fd, handle);
  }
  // Opened first and emptied after, so that a file with the read-only attribute is refused
  // before anything of it is lost, whoever runs the program.
  Opened opened = OpenAtPlace(place, O_WRONLY);
  if (opened.Error == ENXIO && !place.KernelLink && S_ISFIFO(place.Info.st_mode)) {
    opened = OpenOwnPipe(place, O_WRONLY);
  }
  if (opened.Error != 0) return OpenFailure(opened.Error);
  struct stat info;
  if (const uint16_t code = JudgeOpened(opened.Fd, O_WRONLY, place, true, &info)) return code;
  // The file looked up, and no other swapped in under its name since.
  if (!place.KernelLink && !SameEntry(info, place.Info)) {
    close(opened.Fd);
    return kAccessDenied;
  }
  if (S_ISREG(info.st_mode) && ftruncate(opened.Fd, 0) != 0) {
    const int error = errno;
    close(opened.Fd);
    return FailureForErrno(error, IoKind::kWrite, true);
  }
  return StoreHandle(opened.Fd, handle);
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
  return WriteWhole(handle, data, count);
}

uint16_t PosixCloseFile(FileHandle handle) {
  if (IsStandardHandle(handle)) return 0;
  ReleaseBuildFileOf(handle);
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
  if (const uint16_t code =
          WalkToPlace(path.Text, LinkRule::kForReading, AtLastComponent::kMatchAndFollow, &place)) {
    return code;
  }
  if (place.KernelLink) {
    if (fstatat(place.Directory, place.Name, &place.Info, 0) != 0) return kFileNotFound;
  } else if (!place.Exists) {
    return kFileNotFound;
  }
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
  Place placeA;
  Place placeB;
  if (const uint16_t code = WalkToPlace(pathA.Text, LinkRule::kForReading,
                                        AtLastComponent::kMatchAndFollow, &placeA)) {
    return code;
  }
  if (const uint16_t code = WalkToPlace(pathB.Text, LinkRule::kForReading,
                                        AtLastComponent::kMatchAndFollow, &placeB)) {
    return code;
  }
  // A link of /proc is compared by the file the kernel finds there.
  if (placeA.KernelLink)
    placeA.Exists = fstatat(placeA.Directory, placeA.Name, &placeA.Info, 0) == 0;
  if (placeB.KernelLink)
    placeB.Exists = fstatat(placeB.Directory, placeB.Name, &placeB.Info, 0) == 0;
  if (placeA.Exists && placeB.Exists) {
    *same = SameEntry(placeA.Info, placeB.Info);
  } else if (!placeA.Exists && !placeB.Exists) {
    *same = SameEntry(placeA.DirectoryInfo, placeB.DirectoryInfo) &&
            SameNameIgnoringCase(placeA.Name, placeB.Name);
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

uint16_t PosixGetTrueName(const ShortString& name, ShortString* trueName) {
  HostPath path;
  TranslateName(name, &path);
  *trueName = name;
  if (path.IsDevice) return 0;
  // The true name is where a new file goes: links on the way are those a write may follow.
  Place place;
  if (const uint16_t code =
          WalkToPlace(path.Text, LinkRule::kForWriting, AtLastComponent::kMatchAndFollow, &place)) {
    return code;
  }
  // A name that leads to no file stays as it was given.
  if (!place.Exists && !place.Followed) return 0;
  if (!place.PathKnown || strlen(place.Path) + 1 + strlen(place.Name) > size_t(kShortStringMax)) {
    return kPathNotFound;
  }
  *trueName = EmptyText();
  for (const char* c = place.Path; *c != '\0'; ++c) AppendChar(*trueName, *c == '/' ? '\\' : *c);
  AppendChar(*trueName, '\\');
  for (const char* c = place.Name; *c != '\0'; ++c) AppendChar(*trueName, uint8_t(*c));
  return 0;
}

void PosixGetShownName(const ShortString& name, ShortString* shown) {
  *shown = name;
  for (int i = 1; i <= shown->Length(); ++i) {
    if ((*shown)[i] == '\\') (*shown)[i] = '/';
  }
}
