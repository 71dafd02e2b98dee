// Lines for a UTF-8 terminal: held whole, since a line reaches the host in pieces (the indent,
// the text in 128-byte parts, the line end) and only the whole line tells whether it is UTF-8.
#include "platform/posix/terminal_text.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/posix/files.h"
#include "support/code_page_437.h"
#include "support/utf8.h"

namespace {

constexpr uint8_t kLineFeed = 10;
// A line of the entry is at most two blanks, 255 characters and CR LF; a longer run without a
// line end is shown when the holder is full.
constexpr uint16_t kHeldCapacity = 512;
// Handles below this keep what they were found to be until they are closed (every handle the
// program closes goes through PosixCloseHandle, which forgets it); others are looked at on every
// write.
constexpr FileHandle kKnownHandles = 64;

enum class Showing : uint8_t { kNotLookedAt, kExactBytes, kUtf8Lines };

struct HeldLine {
  FileHandle Handle = 0;
  uint16_t Count = 0;
  uint8_t Bytes[kHeldCapacity];
};

HeldLine Held;
uint8_t Shown[kLongestUtf8OfCodePage437 * kHeldCapacity];
Showing Handles[kKnownHandles];

// The locale is read once: the environment does not change during a run. (Kept here rather than
// in a function's static, whose guard would make the program load the C++ runtime library.)
enum class LocaleRead : uint8_t { kNotYet, kUtf8, kOther };
LocaleRead Locale = LocaleRead::kNotYet;

bool LocaleIsUtf8() {
  if (Locale == LocaleRead::kNotYet) {
    Locale = LocaleNamesUtf8(getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG"))
                 ? LocaleRead::kUtf8
                 : LocaleRead::kOther;
  }
  return Locale == LocaleRead::kUtf8;
}

bool IsSet(const char* value) {
  return value != nullptr && value[0] != '\0';
}

// A mismatch at the end of text stops each comparison there, so nothing past it is read.
bool HoldsIgnoringCase(const char* text, const char* part) {
  const size_t length = strlen(part);
  for (const char* start = text; *start != '\0'; ++start) {
    if (SameIgnoringCase(start, part, length)) return true;
  }
  return false;
}

// The user's screen is the controlling terminal: the locale tells its character set, and no
// other device's (a serial printer on COM1 gets the exact bytes).
bool ShowsUtf8Lines(FileHandle handle) {
  if (!LocaleIsUtf8()) return false;
  if (handle < kKnownHandles && Handles[handle] != Showing::kNotLookedAt) {
    return Handles[handle] == Showing::kUtf8Lines;
  }
  const bool shows = tcgetsid(handle) != -1;
  if (handle < kKnownHandles) Handles[handle] = shows ? Showing::kUtf8Lines : Showing::kExactBytes;
  return shows;
}

// Shows the held bytes and empties the holder; what the system took stays taken on a failure.
uint16_t ShowHeld() {
  const uint16_t count = Held.Count;
  Held.Count = 0;
  if (count == 0) return 0;
  if (IsValidUtf8(Held.Bytes, count)) return PosixWriteFile(Held.Handle, Held.Bytes, count);
  return PosixWriteFile(Held.Handle, Shown,
                        static_cast<uint16_t>(ShowCodePage437AsUtf8(Held.Bytes, count, Shown)));
}

}  // namespace

bool LocaleNamesUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  for (const char* value : {lcAll, lcCtype, lang}) {
    if (IsSet(value)) return HoldsIgnoringCase(value, "UTF-8") || HoldsIgnoringCase(value, "UTF8");
  }
  return false;
}

uint16_t PassOnHeldLine() {
  return ShowHeld();
}

uint16_t PosixWriteHandle(FileHandle handle, const uint8_t* data, uint16_t count) {
  if (Held.Count > 0 && Held.Handle != handle) {
    if (const uint16_t code = ShowHeld()) return code;
  }
  if (!ShowsUtf8Lines(handle)) return PosixWriteFile(handle, data, count);
  Held.Handle = handle;
  for (uint16_t i = 0; i < count; ++i) {
    Held.Bytes[Held.Count++] = data[i];
    if (data[i] == kLineFeed || Held.Count == kHeldCapacity) {
      // A failed line stops the write: the rest is not passed on.
      if (const uint16_t code = ShowHeld()) return code;
    }
  }
  return 0;
}

uint16_t PosixCloseHandle(FileHandle handle) {
  const uint16_t shown = Held.Count > 0 && Held.Handle == handle ? ShowHeld() : 0;
  if (handle < kKnownHandles) Handles[handle] = Showing::kNotLookedAt;
  const uint16_t closed = PosixCloseFile(handle);
  return shown != 0 ? shown : closed;
}
