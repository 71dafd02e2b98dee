// The program's character set in Unicode against the system's own code page 437.
#include <gtest/gtest.h>

#include "host/windows/win.h"
#include "support/code_page_437.h"

namespace {

TEST(WinCodePage437, UnicodeOfEveryByteIsTheSystems) {
  for (int byte = 0; byte <= 0xFF; ++byte) {
    const char in = static_cast<char>(byte);
    wchar_t out = 0;
    ASSERT_EQ(MultiByteToWideChar(437, 0, &in, 1, &out, 1), 1) << byte;
    EXPECT_EQ(UnicodeOf(static_cast<uint8_t>(byte)), static_cast<uint16_t>(out)) << "byte " << byte;
  }
}

}  // namespace
