// The build file of this host. The lock is the build file itself: made with O_EXCL, then held
// with flock for as long as the run has it open. Whoever holds a file's lock is the only one
// that removes its name; a leftover of a run that ended without finishing is locked, so that no
// live run has it, then removed, whoever made it, and made anew. The new index takes its owner
// and mode through the descriptor, and goes in by renameat between directory descriptors.
#include "host/posix/build_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/failure_codes.h"
#include "host/posix/descriptors.h"
#include "host/posix/dos_names.h"
#include "host/posix/errno_map.h"
#include "host/posix/process.h"
#include "host/posix/walker.h"

namespace {

// How long a build waits for another run's build file, and how often it looks again.
constexpr int kBuildWaitMilliseconds = 5000;
constexpr uint16_t kBuildLookMilliseconds = 10;
// A build file is its owner's alone until it is put in place.
constexpr mode_t kBuildFileMode = 0600;

// The build file this run holds, and where it lies.
struct HeldBuildFile {
  int Fd = -1;
  int Directory = -1;  // a descriptor of its own, closed with the file
  char Name[NAME_MAX + 1];
  struct stat Identity;  // as it was when taken
};

HeldBuildFile Build;

// How one try at the build file ended, beside a failure of its own.
enum class Try : uint8_t { kHeld, kAgain, kBusy, kFailed };

struct TryResult {
  Try Outcome;
  uint16_t Code;  // for kFailed
};

// 0 when the name leads to another file or to none (errno ENOENT), or when it leads to the file
// described (*leads true); the error of a look that failed otherwise.
int LookIfNameLeadsTo(int directory, const char* name, const struct stat& file, bool* leads) {
  struct stat now;
  *leads = false;
  if (fstatat(directory, name, &now, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  *leads = SameEntry(now, file);
  return 0;
}

// True when the name of the place still leads to the file described, as far as a look can tell.
bool NameLeadsTo(int directory, const char* name, const struct stat& file) {
  bool leads = false;
  return LookIfNameLeadsTo(directory, name, file, &leads) == 0 && leads;
}

// What stands at the place and keeps a file from being put there: 0, or 5 for a directory, a
// file with the read-only attribute or an entry of any kind that a sticky directory keeps this
// run from replacing.
uint16_t CheckMayReplace(const Place& place) {
  if (place.Name[0] == '\0') return kAccessDenied;
  if (!place.Exists) return 0;
  if (S_ISDIR(place.Info.st_mode) || HasReadOnlyAttribute(place.Info) ||
      KeptFromReplacing(place, place.Info)) {
    return kAccessDenied;
  }
  return 0;
}

// Looks target up as a write may (never a device) and checks that a file can be put there.
uint16_t FindPlaceToReplace(const ShortString& target, Place* place) {
  HostPath path;
  TranslateName(target, &path);
  if (path.IsDevice) return kAccessDenied;
  if (const uint16_t code =
          WalkToPlace(path.Text, LinkRule::kForWriting, AtLastComponent::kMatch, place)) {
    return code;
  }
  return CheckMayReplace(*place);
}

// A file found at the build file's name. One that a live run holds is busy. A regular file that
// nobody holds is what a build broken off left: locked, so that no run takes it meanwhile, and
// removed, whoever made it. A link of our own or root's is removed too; anything else (another
// owner's link, a pipe, a file we cannot open to look at its lock) is not ours to clear.
TryResult ClearLeftover(Place* place) {
  LookAtEntry(place);
  constexpr TryResult kInTheWay{Try::kFailed, kFileExists};
  if (!place->Exists) return {Try::kAgain, 0};
  if (S_ISDIR(place->Info.st_mode)) return {Try::kFailed, kAccessDenied};
  if (S_ISLNK(place->Info.st_mode)) {
    if (place->Info.st_uid != geteuid() && place->Info.st_uid != 0) return kInTheWay;
    if (unlinkat(place->Directory, place->Name, 0) != 0 && errno != ENOENT) return kInTheWay;
    return {Try::kAgain, 0};
  }
  const Opened opened = OpenEntry(place->Directory, place->Name, O_RDONLY | O_NONBLOCK);
  if (opened.Error == ENOENT) return {Try::kAgain, 0};
  if (opened.Error != 0) return kInTheWay;
  const int fd = opened.Fd;
  struct stat info;
  TryResult result{Try::kAgain, 0};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    result = kInTheWay;
  } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    result = errno == EWOULDBLOCK || errno == EINTR ? TryResult{Try::kBusy, 0} : kInTheWay;
  } else if (NameLeadsTo(place->Directory, place->Name, info) &&
             unlinkat(place->Directory, place->Name, 0) != 0 && errno != ENOENT) {
    result = kInTheWay;
  }
  close(fd);
  return result;
}

// One try at making the build file and holding it.
TryResult TryBuildFile(Place* place, int* held, struct stat* identity) {
  const Opened opened = OpenEntry(place->Directory, place->Name,
                                  O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK, kBuildFileMode);
  if (opened.Error == EEXIST) return ClearLeftover(place);
  if (opened.Error != 0) return {Try::kFailed, OpenFailure(opened.Error)};
  const int fd = opened.Fd;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    // The name this run has just made: removing that one entry touches nothing else.
    const uint16_t code = FailureForErrno(errno, IoKind::kQuery, true);
    unlinkat(place->Directory, place->Name, 0);
    close(fd);
    return {Try::kFailed, code};
  }
  // Another run may have taken the new file for a leftover and locked it: it removes it, and
  // this run makes another.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    const bool heldElsewhere = error == EWOULDBLOCK || error == EINTR;
    // A file that cannot be locked is removed again: no run may take it as unheld.
    if (!heldElsewhere && NameLeadsTo(place->Directory, place->Name, info)) {
      unlinkat(place->Directory, place->Name, 0);
    }
    close(fd);
    if (heldElsewhere) return {Try::kAgain, 0};
    return {Try::kFailed, FailureForErrno(error, IoKind::kQuery, true)};
  }
  bool leads = false;
  if (const int error = LookIfNameLeadsTo(place->Directory, place->Name, info, &leads)) {
    // Held by this run, the name can lead to no other run's file: the one entry goes.
    unlinkat(place->Directory, place->Name, 0);
    close(fd);
    return {Try::kFailed, FailureForErrno(error, IoKind::kQuery, true)};
  }
  if (!leads) {
    close(fd);
    return {Try::kAgain, 0};
  }
  if (const int error = MakeBlocking(fd, O_RDWR)) {
    unlinkat(place->Directory, place->Name, 0);
    close(fd);
    return {Try::kFailed, FailureForErrno(error, IoKind::kWrite, true)};
  }
  *held = fd;
  *identity = info;
  return {Try::kHeld, 0};
}

// Whoever could read the file replaced can read its replacement, whatever our umask; a first
// index can be read by whoever can read the collection. The owner goes over only where the
// system lets us give it ("not allowed" is the one failure let pass); otherwise the file stays
// ours. All through the descriptor: a name could lead elsewhere by now.
uint16_t GiveAccess(const Place& place, FileHandle model) {
  uid_t owner = static_cast<uid_t>(-1);
  gid_t group = static_cast<gid_t>(-1);
  mode_t mode;
  if (place.Exists && S_ISREG(place.Info.st_mode)) {
    owner = place.Info.st_uid;
    group = place.Info.st_gid;
    mode = place.Info.st_mode & 0777;
  } else {
    struct stat collection;
    if (fstat(model, &collection) != 0) return FailureForErrno(errno, IoKind::kQuery, true);
    const mode_t readers = collection.st_mode & (S_IRGRP | S_IROTH);
    if ((readers & S_IRGRP) != 0) group = collection.st_gid;
    mode = S_IRUSR | S_IWUSR | readers;
  }
  if ((owner != static_cast<uid_t>(-1) || group != static_cast<gid_t>(-1)) &&
      fchown(Build.Fd, owner, group) != 0 && errno != EPERM) {
    return FailureForErrno(errno, IoKind::kWrite, true);
  }
  if (fchmod(Build.Fd, mode) != 0) return FailureForErrno(errno, IoKind::kWrite, true);
  return 0;
}

// Puts the build file at the place: over what stands there, or, where nothing stood, only as
// long as nothing stands there yet.
uint16_t RenameInto(const Place& place) {
  if (place.Exists) {
    if (renameat(Build.Directory, Build.Name, place.Directory, place.Name) != 0) {
      return FailureForErrno(errno, IoKind::kOpen, true);
    }
    return 0;
  }
  if (renameat2(Build.Directory, Build.Name, place.Directory, place.Name, RENAME_NOREPLACE) == 0) {
    return 0;
  }
  // Put there since the look: the entry is looked at again by the next run, not replaced.
  if (errno == EEXIST) return kAccessDenied;
  // A file system that cannot promise it takes the plain rename after one more look.
  if (errno != EINVAL) return FailureForErrno(errno, IoKind::kOpen, true);
  struct stat now;
  if (fstatat(place.Directory, place.Name, &now, AT_SYMLINK_NOFOLLOW) == 0) return kAccessDenied;
  if (renameat(Build.Directory, Build.Name, place.Directory, place.Name) != 0) {
    return FailureForErrno(errno, IoKind::kOpen, true);
  }
  return 0;
}

}  // namespace

void ReleaseBuildFileOf(int fd) {
  if (fd != Build.Fd || Build.Fd < 0) return;
  close(Build.Directory);
  Build = HeldBuildFile();
}

uint16_t PosixMayReplaceFile(const ShortString& target) {
  Place place;
  return FindPlaceToReplace(target, &place);
}

uint16_t PosixOpenBuildFile(const ShortString& name, FileHandle* handle) {
  HostPath path;
  TranslateName(name, &path);
  if (path.IsDevice) return kAccessDenied;
  // Held by this run already: in the way as much as one another run holds.
  if (Build.Fd >= 0) return kFileExists;
  const long deadline = MillisecondsNow() + kBuildWaitMilliseconds;
  for (;;) {
    Place place;
    if (const uint16_t code = WalkToPlace(path.Text, LinkRule::kForWriting,
                                          AtLastComponent::kTakeAsWritten, &place)) {
      return code;
    }
    if (place.Name[0] == '\0') return kAccessDenied;
    int fd = -1;
    struct stat identity;
    const TryResult tried = TryBuildFile(&place, &fd, &identity);
    if (tried.Outcome == Try::kFailed) return tried.Code;
    if (tried.Outcome == Try::kHeld) {
      // The build file's directory, held for as long as the file is.
      const int directory = KeepPlaceDirectory(&place);
      if (directory < 0) {
        const uint16_t code = FailureForErrno(errno, IoKind::kOpen, true);
        unlinkat(place.Directory, place.Name, 0);
        close(fd);
        return code;
      }
      if (const uint16_t code = StoreHandle(fd, handle)) {
        unlinkat(directory, place.Name, 0);
        close(directory);
        return code;
      }
      Build.Directory = directory;
      Build.Fd = fd;
      strcpy(Build.Name, place.Name);
      Build.Identity = identity;
      return 0;
    }
    // Another run holds it: it is building, or stopped; a few seconds, then it is not ours.
    if (tried.Outcome == Try::kBusy) {
      if (MillisecondsNow() >= deadline) return kFileExists;
      PosixPause(kBuildLookMilliseconds);
    }
  }
}

uint16_t PosixInstallBuildFile(FileHandle handle, FileHandle model, const ShortString& target) {
  if (Build.Fd < 0 || handle != Build.Fd) return kInvalidHandle;
  Place place;
  if (const uint16_t code = FindPlaceToReplace(target, &place)) return code;
  // Only this run's file goes in: never one that somebody put at its name meanwhile.
  if (!NameLeadsTo(Build.Directory, Build.Name, Build.Identity)) return kAccessDenied;
  if (const uint16_t code = GiveAccess(place, model)) return code;
  return RenameInto(place);
}

uint16_t PosixDiscardBuildFile(FileHandle handle) {
  if (Build.Fd < 0 || handle != Build.Fd) return kInvalidHandle;
  // While this run holds the build file, nobody else removes its name; a name that leads to
  // another file is left alone, and one that cannot be looked at is taken to lead to this one.
  bool leads = false;
  if (LookIfNameLeadsTo(Build.Directory, Build.Name, Build.Identity, &leads) == 0 && !leads) {
    return 0;
  }
  if (unlinkat(Build.Directory, Build.Name, 0) != 0 && errno != ENOENT) {
    return FailureForErrno(errno, IoKind::kOpen, true);
  }
  return 0;
}
