// The run's end, for every unit: a status of the program's own, or the runtime failure report
// when a checked operation failed or a value went out of range. The automatic check, the test in
// place and the range check live here, beside the pending failure they fetch, so that the driver
// and the store both call down to them.
#pragma once

#include <cstdint>

#include "platform/failure.h"

// Where a check stands: the source file's name and line, taken at the call through default
// arguments. (The compiler's builtins, not std::source_location, which clang 14 lacks.)
struct CheckSite {
  const char* File;
  unsigned Line;

  static constexpr CheckSite Here(const char* file = __builtin_FILE(),
                                  unsigned line = __builtin_LINE()) {
    return CheckSite{file, line};
  }
};

// Closes the Console, gives back the break key and ends the process with status.
[[noreturn]] void EndRun(uint8_t status);

// Ends the run with the report "Runtime error NNN at XXXX:XXXX." on standard output and the
// failure number as status. The location is the source file (a 16-bit hash of its name) and line.
[[noreturn]] void EndRunWithFailure(uint16_t failure, const CheckSite& site);

// The automatic check that follows every file and console operation: when a failure is pending,
// the run ends with its report.
void EndRunOnFailure(const CheckSite& site = CheckSite::Here());

// The range check: a value outside low to high ends the run with failure 201.
void EndRunUnlessInRange(int32_t value, int32_t low, int32_t high,
                         const CheckSite& site = CheckSite::Here());

// An operation tested in place rather than by the automatic check: runs step and gives the
// failure it recorded, cleared, for the caller to act on. The step is judged alone: a failure
// pending before it is not its own, and ends the run here as the automatic check would.
template <typename Step>
[[nodiscard]] uint16_t TestInPlace(Step step, const CheckSite& site = CheckSite::Here()) {
  EndRunOnFailure(site);
  step();
  return FetchFailure();
}
