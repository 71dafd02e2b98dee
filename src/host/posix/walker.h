// The one way this host looks up a name: component by component on directory descriptors,
// never by the kernel, so that a name another user planted or swapped is never followed where
// the program's rules do not allow it.
#pragma once

#include <limits.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

// The longest directory path a lookup keeps as text, for a true name.
inline constexpr size_t kPlacePathCapacity = 1024;

// Which links a lookup follows. For reading, a link of the running user, of root or of the
// owner of the directory that holds it; for writing (creating, replacing, renaming, emptying),
// only one of the running user or of root, at every component of the path: whoever owns a
// directory must not steer a privileged write elsewhere.
enum class LinkRule : uint8_t { kForReading, kForWriting };

// What is done with the last component: matched whatever its case and, when it is a link that
// the rule allows, followed to what it leads to (which need not exist); matched and never
// followed; or taken as written, whatever it is.
enum class AtLastComponent : uint8_t { kMatchAndFollow, kMatch, kTakeAsWritten };

// Where a lookup ended: the directory that holds the last component, open (O_PATH) for as long
// as the place lives, and the entry there.
struct Place {
  int Directory = -1;
  bool OwnsDirectory = true;  // false for the program's own, held for the run
  struct stat DirectoryInfo;
  char Path[kPlacePathCapacity];  // the directory as reached: "" for the root, "." for the current
  bool PathKnown = true;          // false when it did not fit in Path
  char Name[NAME_MAX + 1];        // the last component, as the directory spells it when found;
                                  // "" when the name ends in '/', naming a directory
  bool Exists = false;
  struct stat Info;         // of the entry at Name, not followed, when it exists
  bool KernelLink = false;  // Name is a link of /proc, which only the kernel can follow
  bool Followed = false;    // a link was followed at the last component

  Place() = default;
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  ~Place();
};

// Looks path up (a POSIX path: absolute, or from the current directory; one that begins with the
// program's directory as the host reports it starts from that directory's descriptor). Links are
// counted for the whole lookup, 40 at most, as the kernel counts them. 0, or the failure: a link
// the rule does not allow is 5; a missing directory, a chain too long or a path too long is 3.
uint16_t WalkToPlace(const char* path, LinkRule rule, AtLastComponent last, Place* place);

// Looks at the entry Name of the place's directory (again), not following it.
void LookAtEntry(Place* place);
// The place's directory as a descriptor of the caller's own, to keep when the place is gone; -1
// and errno when none can be had.
int KeepPlaceDirectory(Place* place);

// The program's directory, held for the run, and its path as the host reports it: a name
// beginning with that path and a '/' is looked up from the descriptor, never by the text.
void HoldProgramDirectory(int directory, const char* reportedPath);
void ReleaseProgramDirectory();

// An entry's owner the program may use the entry of, in the directory described: the running
// user, the directory's owner or root. In a sticky directory that others may write, any other
// owner's entry is read at most; where several spellings match, these come first.
bool OwnerTrusted(uid_t owner, const struct stat& directory);
// True when the entry at place is another owner's (not the running user's, the directory
// owner's or root's) in a sticky directory that others may write: it is never written through
// an open or emptied, whatever kind of file it is.
bool KeptFromWriting(const Place& place, const struct stat& entry);
// True when, in such a directory, the entry is not the running user's to replace by a rename:
// another owner's, unless the running user owns the directory (root excepted: it owns /tmp), or
// is root and the entry is the directory owner's.
bool KeptFromReplacing(const Place& place, const struct stat& entry);
