// The program's own column table against the C library's wcwidth in C.UTF-8, over every code
// point the C library gives a width for.
#include <clocale>
#include <cwchar>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/utf8.h"

namespace {

TEST(DisplayColumns, AgreesWithTheCLibraryForEveryCodePoint) {
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale here";
  long compared = 0;
  long differing = 0;
  std::ostringstream first;
  // U+0000 is left out: the C library counts it 0, the table 1, as every control code counts.
  for (uint32_t codePoint = 1; codePoint <= 0x10FFFF; ++codePoint) {
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) continue;
    const int width = wcwidth(static_cast<wchar_t>(codePoint));
    if (width < 0) continue;  // a control code, or unassigned: no width to compare
    ++compared;
    if (width == ColumnsOf(codePoint)) continue;
    if (++differing <= 20) {
      first << std::hex << " U+" << codePoint << " (" << width << " there, "
            << int(ColumnsOf(codePoint)) << " here)";
    }
  }
  std::setlocale(LC_CTYPE, before.c_str());
  EXPECT_GT(compared, 200000) << "the C library gave too few widths to compare";
  EXPECT_EQ(differing, 0) << "first differences:" << first.str();
}

}  // namespace
