// The end of every run, and the runtime failure report.
#include "platform/run_end.h"

#include <cstdlib>

#include "host/host.h"
#include "platform/failure.h"
#include "platform/utf8_lines.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// FNV-1a of the file's own name, folded to 16 bits: stable wherever the tree is built.
uint16_t UnitNumberOf(const char* path) {
  const char* name = path;
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\') name = c + 1;
  }
  uint32_t hash = 2166136261u;
  for (const char* c = name; *c != '\0'; ++c) hash = (hash ^ uint8_t(*c)) * 16777619u;
  return static_cast<uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
}

void PutHex(uint8_t* out, uint16_t value) {
  for (int i = 3; i >= 0; --i) {
    out[i] = kHexDigits[value & 0xF];
    value >>= 4;
  }
}

void WriteFailureReport(uint16_t failure, const CheckSite& site) {
  static constexpr char kPrefix[] = "Runtime error ";
  uint8_t line[64];
  int n = 0;
  for (const char* c = kPrefix; *c != '\0'; ++c) line[n++] = uint8_t(*c);
  line[n++] = uint8_t('0' + failure / 100 % 10);
  line[n++] = uint8_t('0' + failure / 10 % 10);
  line[n++] = uint8_t('0' + failure % 10);
  for (const char* c = " at "; *c != '\0'; ++c) line[n++] = uint8_t(*c);
  PutHex(line + n, UnitNumberOf(site.File));
  n += 4;
  line[n++] = ':';
  PutHex(line + n, static_cast<uint16_t>(site.Line));
  n += 4;
  line[n++] = '.';
  line[n++] = '\r';
  line[n++] = '\n';
  // Nothing is left to report a failure of the report to.
  Host.WriteFile(kStandardOutput, line, static_cast<uint16_t>(n));
}

// Every end of a run: text held for a screen shown (it came before any failure, and on a screen
// before the report), the Console closed and the break key given back, then the failure report
// when a check failed (site given), then the end of the process with status.
[[noreturn]] void EndProcess(uint8_t status, uint16_t failure, const CheckSite* site) {
  // The run ends either way: a screen that failed to take the held text changes no status.
  const uint16_t ignoredShowFailure = ShowAllHeldForUtf8();
  (void)ignoredShowFailure;
  Host.CloseConsole();
  Host.ReleaseEvents();
  if (site != nullptr) WriteFailureReport(failure, *site);
  Host.ExitProcess(status);
  std::abort();  // a host's exit never comes back
}

}  // namespace

void EndRun(uint8_t status) {
  EndProcess(status, 0, nullptr);
}

void EndRunWithFailure(uint16_t failure, const CheckSite& site) {
  EndProcess(static_cast<uint8_t>(failure & 0xFF), failure, &site);
}

void EndRunOnFailure(const CheckSite& site) {
  if (FailurePending()) EndRunWithFailure(FetchFailure(), site);
}

void EndRunUnlessInRange(int32_t value, int32_t low, int32_t high, const CheckSite& site) {
  if (value < low || value > high) EndRunWithFailure(kRangeCheckError, site);
}
