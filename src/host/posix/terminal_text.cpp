// The locale's character set, read once (the environment does not change during a run), and
// whether a handle is the screen that shows it.
#include "host/posix/terminal_text.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "host/posix/dos_names.h"

namespace {

// Kept here rather than in a function's static, whose guard would make the program load the
// C++ runtime library.
enum class LocaleRead : uint8_t { kNotYet, kUtf8, kOther };
LocaleRead Locale = LocaleRead::kNotYet;

// A mismatch at the end of text stops each comparison there, so nothing past it is read.
bool HoldsIgnoringCase(const char* text, const char* part) {
  const size_t length = strlen(part);
  for (const char* start = text; *start != '\0'; ++start) {
    if (SameIgnoringCase(start, part, length)) return true;
  }
  return false;
}

}  // namespace

bool IsSet(const char* value) {
  return value != nullptr && value[0] != '\0';
}

bool LocaleNamesUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  for (const char* value : {lcAll, lcCtype, lang}) {
    if (IsSet(value)) return HoldsIgnoringCase(value, "UTF-8") || HoldsIgnoringCase(value, "UTF8");
  }
  return false;
}

bool PosixLocaleIsUtf8() {
  if (Locale == LocaleRead::kNotYet) {
    Locale = LocaleNamesUtf8(getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG"))
                 ? LocaleRead::kUtf8
                 : LocaleRead::kOther;
  }
  return Locale == LocaleRead::kUtf8;
}

// The user's screen is the controlling terminal: the locale tells its character set, and no
// other device's.
bool PosixShowsUtf8(FileHandle handle) {
  return PosixLocaleIsUtf8() && tcgetsid(handle) != -1;
}
