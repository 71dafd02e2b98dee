// Runs of the program under strace: whether strace can inject here, and the calls of a trace
// written with -o, one per line (with -f, each after the process id).
#pragma once

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

inline bool StraceWorks() {
  static const bool works =
      std::system("strace -f -o /dev/null -e inject=getpid:error=EIO true >/dev/null 2>&1") == 0;
  return works;
}

// The launcher variable runs another build through an emulator: the traced calls would be the
// emulator's.
inline bool NativeProgram() {
  const char* launcher = std::getenv("QORL_E2E_LAUNCHER");
  return launcher == nullptr || launcher[0] == '\0';
}

#define REQUIRE_STRACE()                                                                           \
  do {                                                                                             \
    if (!::e2e::NativeProgram())                                                                   \
      GTEST_SKIP() << "QORL_E2E_LAUNCHER is set: system calls not ours";                           \
    if (!::e2e::StraceWorks()) FAIL() << "strace with inject= does not work here; install strace"; \
  } while (false)

// One system call of the trace. A call that a signal ended before it ran has the result "?".
struct Call {
  std::string Name;
  std::string Args;
  std::string Result;
  bool Injected = false;
  bool Failed = false;
  std::string Errno;
  long Value = 0;

  int FirstArgument() const { return std::atoi(Args.c_str()); }
  // The first quoted argument, unescaped only as far as paths in a sandbox need.
  std::string QuotedPath() const {
    const size_t open = Args.find('"');
    if (open == std::string::npos) return "";
    const size_t close = Args.find('"', open + 1);
    return Args.substr(open + 1, close - open - 1);
  }
  bool HasFlag(const char* flag) const { return Args.find(flag) != std::string::npos; }
};

inline std::vector<Call> ParseTrace(const std::string& text) {
  static const std::regex line(R"(^(?:\d+ +)?([a-z0-9_]+)\((.*)\) += (.*)$)");
  std::vector<Call> calls;
  std::istringstream in(text);
  for (std::string row; std::getline(in, row);) {
    std::smatch m;
    if (!std::regex_match(row, m, line)) continue;
    Call call;
    call.Name = m[1];
    call.Args = m[2];
    call.Result = m[3];
    call.Injected = call.Result.find("(INJECTED)") != std::string::npos;
    call.Failed = call.Result.rfind("-1 ", 0) == 0;
    if (call.Failed) {
      const size_t end = call.Result.find(' ', 3);
      call.Errno = call.Result.substr(3, end - 3);
    } else {
      call.Value = std::atol(call.Result.c_str());
    }
    calls.push_back(call);
  }
  return calls;
}

}  // namespace e2e
