// Conversions between ShortString and std::string for the unit tests: expectations are written
// as string literals, and a failing comparison prints the bytes.
#pragma once

#include <string>

#include "support/short_string.h"

namespace unit {

// A text of the bytes of s; longer strings are cut at 255 as every text is.
inline ShortString Text(const std::string& s) {
  return TextOfBytes(s.data(), static_cast<int>(s.size()));
}

// The characters of s, as many as its length says.
inline std::string Str(const ShortString& s) {
  return std::string(reinterpret_cast<const char*>(&s.Data[1]), s.Length());
}

}  // namespace unit
