// The lookup of every name: each component opened with O_NOFOLLOW from the descriptor of the
// directory before it; a link spliced into the path only after its own descriptor showed an
// owner the rule allows, its target read from that same descriptor. Links of /proc are the
// kernel's (some lead to no path at all, as a pipe's): there the kernel follows them itself.
#include "host/posix/walker.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/failure_codes.h"
#include "host/posix/dos_names.h"
#include "host/posix/errno_map.h"
#include "support/text_utils.h"

namespace {

// As many links in one lookup as Linux follows.
constexpr int kMostLinks = 40;
constexpr long kProcFileSystem = 0x9fa0;
// What is left of a path while it is walked: a starting path may be as long as the system's
// paths, and each link's target, as long again, goes in front of the rest.
constexpr size_t kPendingCapacity = 2 * PATH_MAX + 2;

// Module-level: too large for the run's small stack. A lookup runs to its end before another.
char Pending[kPendingCapacity];

// The program's directory, held from the start of the run.
int ProgramDirectory = -1;
char ProgramDirectoryPath[kPlacePathCapacity];
size_t ProgramDirectoryLength = 0;

// The effective user, asked each time rather than kept: a process that becomes another user
// after a first lookup (a test's child, say) must be judged as the user it is now.
uid_t RunningUser() {
  return geteuid();
}

bool LinkAllowed(uid_t owner, const struct stat& holder, LinkRule rule) {
  if (owner == RunningUser() || owner == 0) return true;
  return rule == LinkRule::kForReading && owner == holder.st_uid;
}

// A directory where users may not replace each other's files: sticky, and writable by more than
// its owner.
bool SharedSticky(const struct stat& directory) {
  return (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool InProcFileSystem(int directory) {
  struct statfs info;
  return fstatfs(directory, &info) == 0 && info.f_type == kProcFileSystem;
}

// Makes fd (with its description) the place's directory, closing the one before where the place
// owned it.
void SetPlaceDirectory(Place* place, int fd, const struct stat& info, bool owned = true) {
  if (place->Directory >= 0 && place->OwnsDirectory) close(place->Directory);
  place->Directory = fd;
  place->OwnsDirectory = owned;
  place->DirectoryInfo = info;
}

void AppendToPath(Place* place, const char* component) {
  if (strcmp(component, "..") == 0 && place->Path[0] == '/') {
    char* slash = strrchr(place->Path, '/');
    if (strcmp(slash + 1, "..") != 0) {
      *slash = '\0';
      return;
    }
  }
  const size_t used = strlen(place->Path);
  const size_t length = strlen(component);
  if (used + 1 + length >= sizeof place->Path) {
    place->PathKnown = false;
    return;
  }
  place->Path[used] = '/';
  memcpy(place->Path + used + 1, component, length + 1);
}

// Starts the walk at the root, the current directory or the program's directory; *at is where
// the rest of Pending begins.
uint16_t StartWalk(Place* place, size_t* at) {
  *at = 0;
  const char* start = Pending[0] == '/' ? "/" : ".";
  strcpy(place->Path, Pending[0] == '/' ? "" : ".");
  struct stat info;
  // The program's directory is used as it is held, looked at anew: its owner and modes decide
  // what may be done there.
  if (ProgramDirectory >= 0 &&
      strncmp(Pending, ProgramDirectoryPath, ProgramDirectoryLength) == 0 &&
      Pending[ProgramDirectoryLength] == '/') {
    if (fstat(ProgramDirectory, &info) != 0) return FailureForErrno(errno, IoKind::kOpen, false);
    strcpy(place->Path, ProgramDirectoryPath);
    *at = ProgramDirectoryLength;
    SetPlaceDirectory(place, ProgramDirectory, info, false);
    return 0;
  }
  const int fd = open(start, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FailureForErrno(errno, IoKind::kOpen, false);
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    close(fd);
    return FailureForErrno(error, IoKind::kOpen, false);
  }
  SetPlaceDirectory(place, fd, info);
  return 0;
}

// Puts the target of the link open on link in front of the rest of Pending, which begins at
// *at, once the link's owner shows that the rule allows it. An absolute target starts again at
// the root.
uint16_t SpliceLink(int link, const struct stat& linkInfo, LinkRule rule, int* links, size_t* at,
                    Place* place) {
  if (!LinkAllowed(linkInfo.st_uid, place->DirectoryInfo, rule)) return kAccessDenied;
  if (++*links > kMostLinks) return kPathNotFound;
  char target[PATH_MAX + 1];
  const ssize_t got = readlinkat(link, "", target, sizeof target);
  if (got <= 0 || size_t(got) >= sizeof target) return kPathNotFound;
  const size_t rest = strlen(Pending + *at);
  if (size_t(got) + rest + 1 > sizeof Pending) return kPathNotFound;
  memmove(Pending + got, Pending + *at, rest + 1);
  memcpy(Pending, target, size_t(got));
  *at = 0;
  if (target[0] != '/') return 0;
  const int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return FailureForErrno(errno, IoKind::kOpen, false);
  struct stat info;
  if (fstat(root, &info) != 0) {
    const int error = errno;
    close(root);
    return FailureForErrno(error, IoKind::kOpen, false);
  }
  SetPlaceDirectory(place, root, info);
  place->Path[0] = '\0';
  place->PathKnown = true;
  return 0;
}

// Puts in capitals the ASCII letters of name; false when it holds no small letter.
bool PutInCapitals(char* name) {
  bool changed = false;
  for (char* c = name; *c != '\0'; ++c) {
    const char upper = static_cast<char>(UpCaseAscii(uint8_t(*c)));
    changed = changed || upper != *c;
    *c = upper;
  }
  return changed;
}

bool TrustedEntry(const Place& place) {
  return place.Exists && OwnerTrusted(place.Info.st_uid, place.DirectoryInfo);
}

// One record of getdents64, as the kernel lays it out.
struct DirectoryRecord {
  uint64_t Inode;
  int64_t Next;
  unsigned short Length;
  unsigned char Type;
  char Name[1];
};

// Finds the entry of the place's directory that Name names whatever its case, and puts its
// spelling in Name: the name as written, else its capitals form, else the first match in byte
// order of a scan of the directory. A trusted one comes before any other; the capitals form
// comes first in byte order among a name's forms, so where it exists and is trusted it is the
// scan's answer, had from one look. The directory is read with getdents64 into a buffer of our
// own, so that no memory is allocated.
void MatchLastComponent(Place* place) {
  LookAtEntry(place);
  if (TrustedEntry(*place)) return;
  char written[NAME_MAX + 1];
  strcpy(written, place->Name);
  const bool writtenExists = place->Exists;
  if (PutInCapitals(place->Name)) {
    LookAtEntry(place);
    if (TrustedEntry(*place)) return;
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
  LookAtEntry(place);
}

// Takes the next component of Pending from *at into component; false when none is left (the
// path ended, or ended in '/'). *last tells whether it is the final one.
bool NextComponent(size_t* at, char* component, bool* last, uint16_t* code) {
  while (Pending[*at] == '/') ++*at;
  size_t length = 0;
  while (Pending[*at + length] != '\0' && Pending[*at + length] != '/') ++length;
  if (length == 0) return false;
  if (length > NAME_MAX) {
    *code = kPathNotFound;
    return false;
  }
  memcpy(component, Pending + *at, length);
  component[length] = '\0';
  *at += length;
  *last = Pending[*at] == '\0';
  return true;
}

// Goes into the directory component of the place's directory, or splices the link found there.
uint16_t PassInnerComponent(const char* component, LinkRule rule, int* links, size_t* at,
                            Place* place) {
  int next = openat(place->Directory, component, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (next < 0) return FailureForErrno(errno, IoKind::kOpen, false);
  struct stat info;
  if (fstat(next, &info) != 0) {
    const int error = errno;
    close(next);
    return FailureForErrno(error, IoKind::kOpen, false);
  }
  if (S_ISLNK(info.st_mode) && InProcFileSystem(place->Directory)) {
    close(next);
    if (++*links > kMostLinks) return kPathNotFound;
    next = openat(place->Directory, component, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (next < 0 || fstat(next, &info) != 0) {
      const int error = errno;
      if (next >= 0) close(next);
      return FailureForErrno(error, IoKind::kOpen, false);
    }
  } else if (S_ISLNK(info.st_mode)) {
    const uint16_t code = SpliceLink(next, info, rule, links, at, place);
    close(next);
    return code;
  }
  if (!S_ISDIR(info.st_mode)) {
    close(next);
    return kPathNotFound;
  }
  SetPlaceDirectory(place, next, info);
  AppendToPath(place, component);
  return 0;
}

// Follows the link at the place's Name, which MatchLastComponent found: from its own descriptor.
uint16_t FollowLastLink(LinkRule rule, int* links, size_t* at, Place* place) {
  if (InProcFileSystem(place->Directory)) {
    place->KernelLink = true;
    return 0;
  }
  const int link = openat(place->Directory, place->Name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (link < 0) return FailureForErrno(errno, IoKind::kOpen, true);
  struct stat info;
  uint16_t code = 0;
  if (fstat(link, &info) != 0) {
    code = FailureForErrno(errno, IoKind::kQuery, true);
  } else if (!S_ISLNK(info.st_mode)) {
    place->Info = info;  // replaced since the look: the entry it is now
  } else {
    place->Followed = true;
    code = SpliceLink(link, info, rule, links, at, place);
  }
  close(link);
  return code;
}

}  // namespace

Place::~Place() {
  if (Directory >= 0 && OwnsDirectory) close(Directory);
}

int KeepPlaceDirectory(Place* place) {
  if (!place->OwnsDirectory) return fcntl(place->Directory, F_DUPFD_CLOEXEC, 0);
  const int directory = place->Directory;
  place->Directory = -1;
  return directory;
}

bool OwnerTrusted(uid_t owner, const struct stat& directory) {
  return owner == RunningUser() || owner == directory.st_uid || owner == 0;
}

bool KeptFromWriting(const Place& place, const struct stat& entry) {
  return SharedSticky(place.DirectoryInfo) && !OwnerTrusted(entry.st_uid, place.DirectoryInfo);
}

bool KeptFromReplacing(const Place& place, const struct stat& entry) {
  if (!SharedSticky(place.DirectoryInfo)) return false;
  // As the kernel keeps users apart there, root bound by it too: one's own entries, and for the
  // directory's owner any; for root, the directory owner's as well, never another user's (root
  // owns /tmp).
  const uid_t owner = entry.st_uid;
  const uid_t user = RunningUser();
  const uid_t directoryOwner = place.DirectoryInfo.st_uid;
  if (owner == user) return false;
  if (user != 0) return user != directoryOwner;
  return owner != directoryOwner;
}

void HoldProgramDirectory(int directory, const char* reportedPath) {
  ReleaseProgramDirectory();
  const size_t length = strlen(reportedPath);
  if (length >= sizeof ProgramDirectoryPath) return;
  memcpy(ProgramDirectoryPath, reportedPath, length + 1);
  ProgramDirectoryLength = length;
  ProgramDirectory = directory;
}

void ReleaseProgramDirectory() {
  if (ProgramDirectory >= 0) close(ProgramDirectory);
  ProgramDirectory = -1;
  ProgramDirectoryLength = 0;
}

void LookAtEntry(Place* place) {
  place->Exists = fstatat(place->Directory, place->Name, &place->Info, AT_SYMLINK_NOFOLLOW) == 0;
}

uint16_t WalkToPlace(const char* path, LinkRule rule, AtLastComponent last, Place* place) {
  place->Name[0] = '\0';
  place->Exists = false;
  place->KernelLink = false;
  place->Followed = false;
  place->PathKnown = true;
  const size_t length = strlen(path);
  if (length >= sizeof Pending) return kPathNotFound;
  memcpy(Pending, path, length + 1);
  size_t at = 0;
  if (const uint16_t code = StartWalk(place, &at)) return code;
  int links = 0;
  for (;;) {
    char component[NAME_MAX + 1];
    bool isLast = false;
    uint16_t code = 0;
    if (!NextComponent(&at, component, &isLast, &code)) {
      // The end, or a name ending in '/': the directory itself, never a file.
      place->Name[0] = '\0';
      place->Exists = false;
      return code;
    }
    if (!isLast) {
      if (strcmp(component, ".") == 0) continue;
      if (const uint16_t stepped = PassInnerComponent(component, rule, &links, &at, place))
        return stepped;
      continue;
    }
    strcpy(place->Name, component);
    if (last == AtLastComponent::kTakeAsWritten) {
      LookAtEntry(place);
      return 0;
    }
    MatchLastComponent(place);
    if (last == AtLastComponent::kMatch || !place->Exists || !S_ISLNK(place->Info.st_mode))
      return 0;
    if (const uint16_t followed = FollowLastLink(rule, &links, &at, place)) return followed;
    if (place->KernelLink || !S_ISLNK(place->Info.st_mode) || !place->Followed) return 0;
    place->Followed = true;
  }
}
