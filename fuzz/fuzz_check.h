// Checks for the fuzz targets: a broken promise prints what was expected and aborts, which
// libFuzzer records as a crash with the input, and the replay driver turns into a failed test.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "printable_bytes.h"

namespace fuzzcheck {

[[noreturn]] inline void Fail(const char* file, int line, const char* condition,
                              const std::string& detail) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n%s\n", file, line, condition, detail.c_str());
  std::abort();
}

// Bytes with everything outside printable ASCII as <XX>; the first 400 bytes of a long text.
inline std::string Shown(const std::string& bytes) {
  constexpr size_t kShownBytes = 400;
  std::string out = PrintableBytes(bytes.substr(0, kShownBytes));
  if (bytes.size() > kShownBytes) out += "... (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

}  // namespace fuzzcheck

#define FUZZ_CHECK(condition, detail)                                            \
  do {                                                                           \
    if (!(condition)) fuzzcheck::Fail(__FILE__, __LINE__, #condition, (detail)); \
  } while (0)
