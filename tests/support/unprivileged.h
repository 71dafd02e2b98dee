// Work done as another user, for the tests that need a second party (a neighbour who plants
// names, the plain user whom permissions bind): a child process drops to that user's ids and
// groups, does the work, and its exit status comes back.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <initializer_list>
#include <vector>

namespace testsupport {

// The user nobody, whom no file of the tests belongs to.
inline constexpr uid_t kNobody = 65534;

struct User {
  uid_t Uid = kNobody;
  gid_t Gid = kNobody;
  std::vector<gid_t> Groups;  // the supplementary groups; none by default
};

// The exit status of a child that could not become the user.
inline constexpr int kCouldNotBecomeUser = 255;

// Turns this process into the user: groups first, while it still may set them. Only in a child.
inline bool BecomeUser(const User& who) {
  return setgroups(who.Groups.size(), who.Groups.data()) == 0 && setgid(who.Gid) == 0 &&
         setuid(who.Uid) == 0;
}

// Runs work in a child process that has become the user; the child's exit status, which is
// work's result (0 to 254), kCouldNotBecomeUser, or -1 when the child did not exit.
inline int AsUnprivileged(const User& who, const std::function<int()>& work) {
  const pid_t child = fork();
  if (child == 0) _exit(BecomeUser(who) ? work() & 0xFF : kCouldNotBecomeUser);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace testsupport
