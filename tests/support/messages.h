// The program's console messages as the tests expect them, each with the CR LF that ends its
// line, written once for every test that holds a run to them.
#pragma once

#include <string_view>

namespace messages {

inline constexpr char kBuilding[] = "Building Index File...\r\n";
inline constexpr char kRebuilding[] = "Rebuilding Index File...\r\n";
inline constexpr char kMissingData[] = "QORL.DAT is not in the same directory as QORL.EXE!\r\n";
inline constexpr char kBadOutput[] = "You must supply a valid filename!\r\n";
// The two syntax lines of a wrong switch.
inline constexpr char kSyntax[] =
    "Correct syntax is QORL <filename> /S \"String to insert\" (With quotes) or\r\n"
    "QORL for local display\r\n";
// Before the name of a build file that is in the way, on a line of its own.
inline constexpr char kHeldByAnother[] = "Held by another run, or not ours to remove:\r\n";

// A message as it stands on a screen, without its line end.
constexpr std::string_view WithoutLineEnd(std::string_view line) {
  return line.substr(0, line.size() - 2);
}

}  // namespace messages
