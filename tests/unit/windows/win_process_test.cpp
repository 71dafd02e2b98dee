// The program path and the Console of the Windows host; the Console here is standard error, as
// it is whenever the process has no console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "host/windows/win.h"
#include "store/collection_files.h"
#include "support/text_utils.h"
#include "text_bytes.h"

namespace {

using unit::Str;

std::string Upper(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  return s;
}

TEST(WinProgramPath, TheFullPathInDosForm) {
  StartHost(0, nullptr, kRoomBesideProgramDirectory);
  ShortString path;
  kNativeHost.GetProgramPath(&path);
  const std::string text = Str(path);
  ASSERT_GE(text.size(), 4u) << text;
  const bool drive = (text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z');
  EXPECT_TRUE(drive && text[1] == ':' && text[2] == '\\') << text;
  EXPECT_EQ(text.find('/'), std::string::npos) << text;
  const std::string tail = "\\QORL_UNIT_TESTS.EXE";
  ASSERT_GT(text.size(), tail.size());
  EXPECT_EQ(Upper(text.substr(text.size() - tail.size())), tail) << text;
  // The data file is looked for in the directory that holds the program.
  EXPECT_EQ(Str(DirectoryOf(path)), text.substr(0, text.size() - tail.size()));
}

// Standard error swapped for a file for the length of a test.
class WinConsoleOnStandardError : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t base[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, base), 0u);
    path_ = std::wstring(base) + L"qorl-console-" + std::to_wstring(GetCurrentProcessId());
    file_ = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 7, nullptr, CREATE_ALWAYS, 0,
                        nullptr);
    ASSERT_NE(file_, INVALID_HANDLE_VALUE);
    saved_ = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, file_);
  }
  void TearDown() override {
    kNativeHost.CloseConsole();
    SetStdHandle(STD_ERROR_HANDLE, saved_);
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    DeleteFileW(path_.c_str());
  }
  std::string Written() const {
    char buffer[1024];
    DWORD got = 0;
    SetFilePointer(file_, 0, nullptr, FILE_BEGIN);
    ReadFile(file_, buffer, sizeof buffer, &got, nullptr);
    return std::string(buffer, got);
  }
  void Write(const std::string& text) {
    EXPECT_EQ(kNativeHost.WriteConsole(reinterpret_cast<const uint8_t*>(text.data()),
                                       static_cast<uint16_t>(text.size())),
              0);
  }
  void ExpectCursor(int column, int row, const char* what) {
    EXPECT_EQ(kNativeHost.ConsoleWhereX(), column) << what;
    EXPECT_EQ(kNativeHost.ConsoleWhereY(), row) << what;
  }

  std::wstring path_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  HANDLE saved_ = nullptr;
};

TEST_F(WinConsoleOnStandardError, BytesAsTheyAreAndATrackedCursor) {
  kNativeHost.OpenConsole();
  if (kNativeHost.ConsoleIsColour()) GTEST_SKIP() << "a console is attached: the Console is it";
  kNativeHost.SetConsoleAttribute(15);
  ExpectCursor(1, 25, "a fresh Console: the prompt's row is taken as the bottom");
  Write("abc");
  ExpectCursor(4, 25, "after three characters");
  Write("\r\n");
  ExpectCursor(1, 25, "at the bottom a line end scrolls");
  EXPECT_EQ(kNativeHost.ConsoleColumns(), 80);
  // Nothing can move a cursor on standard error, nor clear a row: the host says so.
  for (const auto& [column, row] : {std::pair{10, 3}, {1, 24}, {0, 5}, {5, 0}, {81, 1}, {1, 26}}) {
    EXPECT_FALSE(kNativeHost.ConsoleGotoXY(static_cast<uint8_t>(column), static_cast<uint8_t>(row)))
        << column << ", " << row;
    ExpectCursor(1, 25, "not moved");
  }
  kNativeHost.ConsoleClrEol();
  Write("x\x82\xff");
  ExpectCursor(4, 25, "three characters on");
  kNativeHost.CloseConsole();
  EXPECT_EQ(Written(), "abc\r\nx\x82\xff") << "no attribute, no escape, no conversion";
}

// Standard error may be closed or read by nobody; the run's status is the entry's.
TEST_F(WinConsoleOnStandardError, AFailedWriteIsNotTheRunsFailure) {
  kNativeHost.OpenConsole();
  if (kNativeHost.ConsoleIsColour()) GTEST_SKIP() << "a console is attached: the Console is it";
  HANDLE reader = CreateFileW(path_.c_str(), GENERIC_READ, 7, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  kNativeHost.CloseConsole();
  SetStdHandle(STD_ERROR_HANDLE, reader);  // a handle that may not be written
  kNativeHost.OpenConsole();
  const uint8_t text[] = {'a', '\r', '\n'};
  DWORD put = 0;
  ASSERT_FALSE(WriteFile(reader, text, 1, &put, nullptr)) << "the handle takes writes after all";
  EXPECT_EQ(kNativeHost.WriteConsole(text, 3), 0);
  EXPECT_EQ(kNativeHost.ConsoleWhereX(), 1) << "the cursor is followed all the same";
  kNativeHost.CloseConsole();
  CloseHandle(reader);
  EXPECT_EQ(Written(), "") << "nothing reached standard error";
  SetStdHandle(STD_ERROR_HANDLE, nullptr);  // closed
  kNativeHost.OpenConsole();
  EXPECT_EQ(kNativeHost.WriteConsole(text, 3), 0);
}

// On a console screen buffer: the program's attribute on the text it writes and the console's
// own everywhere else, the cursor read and moved within the window, the console's attribute
// back after the Console is closed. Runs where the process has a console (Windows, or wine in
// a terminal).
TEST(WinConsoleScreen, AttributeAroundEachWriteAndTheCursorInTheWindow) {
  HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, 3, nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO before;
  if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &before)) {
    if (screen != INVALID_HANDLE_VALUE) CloseHandle(screen);
    GTEST_SKIP() << "no console window: the Console is standard error here";
  }
  kNativeHost.OpenConsole();
  ASSERT_TRUE(kNativeHost.ConsoleIsColour()) << "every console shows colour";
  kNativeHost.SetConsoleAttribute(14);
  const std::string text = "ab\x82\r\n";
  ASSERT_EQ(kNativeHost.WriteConsole(reinterpret_cast<const uint8_t*>(text.data()),
                                     static_cast<uint16_t>(text.size())),
            0);
  CONSOLE_SCREEN_BUFFER_INFO after;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &after));
  EXPECT_EQ(after.wAttributes, before.wAttributes) << "the console's own attribute between writes";
  EXPECT_EQ(after.dwCursorPosition.X, 0);
  // The row just written: three cells in attribute 14, showing a, b and e-acute.
  const COORD row = {0, static_cast<SHORT>(after.dwCursorPosition.Y - 1)};
  WORD attributes[4] = {};
  wchar_t cells[3] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadConsoleOutputAttribute(screen, attributes, 4, row, &got));
  EXPECT_EQ(attributes[0], 14);
  EXPECT_EQ(attributes[2], 14);
  ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, cells, 3, row, &got));
  EXPECT_EQ(std::wstring(cells, 3), L"ab\u00e9");
  const int top = after.srWindow.Top;
  EXPECT_EQ(kNativeHost.ConsoleWhereX(), 1);
  EXPECT_EQ(kNativeHost.ConsoleWhereY(), after.dwCursorPosition.Y - top + 1);
  EXPECT_TRUE(kNativeHost.ConsoleGotoXY(3, 2));
  EXPECT_EQ(kNativeHost.ConsoleWhereX(), 3);
  EXPECT_EQ(kNativeHost.ConsoleWhereY(), 2);
  EXPECT_FALSE(kNativeHost.ConsoleGotoXY(3, 0));
  EXPECT_FALSE(kNativeHost.ConsoleGotoXY(0, 1));
  EXPECT_FALSE(kNativeHost.ConsoleGotoXY(3, static_cast<uint8_t>(after.srWindow.Bottom - top + 2)));
  EXPECT_EQ(kNativeHost.ConsoleWhereX(), 3) << "moves outside the window are ignored";
  EXPECT_EQ(kNativeHost.ConsoleWhereY(), 2);
  kNativeHost.CloseConsole();
  CONSOLE_SCREEN_BUFFER_INFO closed;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &closed));
  EXPECT_EQ(closed.wAttributes, before.wAttributes);
  SetConsoleCursorPosition(screen, after.dwCursorPosition);
  CloseHandle(screen);
}

// The console screen buffer, or nothing when the process has none.
HANDLE OpenScreen(CONSOLE_SCREEN_BUFFER_INFO* info) {
  HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, 3, nullptr, OPEN_EXISTING, 0, nullptr);
  if (screen != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(screen, info)) return screen;
  if (screen != INVALID_HANDLE_VALUE) CloseHandle(screen);
  return nullptr;
}

// The attributes and characters of the n cells of the buffer from a cell on.
std::vector<WORD> Attributes(HANDLE screen, SHORT y, DWORD n, SHORT x = 0) {
  std::vector<WORD> attributes(n);
  DWORD got = 0;
  ReadConsoleOutputAttribute(screen, attributes.data(), n, COORD{x, y}, &got);
  attributes.resize(got);
  return attributes;
}
std::wstring Cells(HANDLE screen, SHORT y, DWORD n) {
  std::wstring cells(n, L'\0');
  DWORD got = 0;
  ReadConsoleOutputCharacterW(screen, cells.data(), n, COORD{0, y}, &got);
  cells.resize(got);
  return cells;
}

// A row cleared from the cursor to the window's right edge: blanks in the console's own
// attribute, the cursor where it was; the window's width is the Console's.
TEST(WinConsoleScreen, ClrEolBlanksTheRestOfTheRow) {
  CONSOLE_SCREEN_BUFFER_INFO before;
  HANDLE screen = OpenScreen(&before);
  if (screen == nullptr) GTEST_SKIP() << "no console window: the Console is standard error here";
  kNativeHost.OpenConsole();
  kNativeHost.SetConsoleAttribute(14);
  const int width = before.srWindow.Right - before.srWindow.Left + 1;
  EXPECT_EQ(kNativeHost.ConsoleColumns(), width > 255 ? 255 : width);
  const std::string text = "abcdef\r\n";
  ASSERT_EQ(kNativeHost.WriteConsole(reinterpret_cast<const uint8_t*>(text.data()),
                                     static_cast<uint16_t>(text.size())),
            0);
  const uint8_t row = static_cast<uint8_t>(kNativeHost.ConsoleWhereY() - 1);
  ASSERT_TRUE(kNativeHost.ConsoleGotoXY(3, row));
  kNativeHost.ConsoleClrEol();
  EXPECT_EQ(kNativeHost.ConsoleWhereX(), 3);
  EXPECT_EQ(kNativeHost.ConsoleWhereY(), row);
  CONSOLE_SCREEN_BUFFER_INFO after;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &after));
  const SHORT y = after.dwCursorPosition.Y;
  EXPECT_EQ(Cells(screen, y, 6), L"ab    ");
  const std::vector<WORD> attributes = Attributes(screen, y, 6);
  ASSERT_EQ(attributes.size(), 6u);
  EXPECT_EQ(attributes[0], 14);
  for (int i = 2; i < 6; ++i) EXPECT_EQ(attributes[i], before.wAttributes) << i;
  kNativeHost.CloseConsole();
  CloseHandle(screen);
}

// NO_COLOR set and not empty: no attribute is ever set, the text has the console's own; set but
// empty it counts as unset.
TEST(WinConsoleScreen, NoColorSetsNoAttribute) {
  CONSOLE_SCREEN_BUFFER_INFO before;
  HANDLE screen = OpenScreen(&before);
  if (screen == nullptr) GTEST_SKIP() << "no console window: the Console is standard error here";
  for (const wchar_t* value : {L"1", L""}) {
    const bool refused = value[0] != L'\0';
    SCOPED_TRACE(refused ? "NO_COLOR=1" : "NO_COLOR=");
    ASSERT_TRUE(SetEnvironmentVariableW(L"NO_COLOR", value));
    kNativeHost.OpenConsole();
    EXPECT_EQ(kNativeHost.ConsoleIsColour(), !refused);
    kNativeHost.SetConsoleAttribute(14);
    CONSOLE_SCREEN_BUFFER_INFO start;
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &start));
    const std::string text = "xy\r\n";
    ASSERT_EQ(kNativeHost.WriteConsole(reinterpret_cast<const uint8_t*>(text.data()),
                                       static_cast<uint16_t>(text.size())),
              0);
    CONSOLE_SCREEN_BUFFER_INFO after;
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &after));
    EXPECT_EQ(after.wAttributes, before.wAttributes);
    const std::vector<WORD> attributes =
        Attributes(screen, start.dwCursorPosition.Y, 2, start.dwCursorPosition.X);
    ASSERT_EQ(attributes.size(), 2u);
    for (WORD attribute : attributes) {
      EXPECT_EQ(attribute, refused ? before.wAttributes : WORD{14});
    }
    kNativeHost.CloseConsole();
  }
  SetEnvironmentVariableW(L"NO_COLOR", nullptr);
  CloseHandle(screen);
}

// CON on a console shows UTF-8 text: the host says so, and what is written to it is shown as the
// characters it encodes, a character across the host's parts of 1,024 bytes included. (Standard
// output on a console is checked with the whole program in a terminal; files and pipes keep the
// exact bytes, as the end-to-end suites check under wine.)
TEST(WinConsoleScreen, Utf8OnTheConsoleShowsAsCharacters) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  HANDLE screen = OpenScreen(&info);
  if (screen == nullptr) GTEST_SKIP() << "no console window: CON is standard error here";
  FileHandle con = 0;
  ASSERT_EQ(kNativeHost.CreateFile(TextOf("CON"), &con), 0);
  EXPECT_TRUE(kNativeHost.ShowsUtf8(con));
  const SHORT width = info.dwSize.X;
  struct Shown {
    std::string Utf8;
    std::wstring LastRow;  // the last row the text took
  };
  std::string longText(1023, 'a');
  longText += "\xc3\xa9x";  // e-acute in bytes 1,024 and 1,025
  const size_t longCells = 1023 + 2;
  const std::wstring longRow = std::wstring(longCells % width - 2, L'a') + L"\u00e9x";
  std::string longerText(1022, 'a');
  longerText += "\xe2\x95\x94x";  // a box corner in bytes 1,023 to 1,025
  const size_t longerCells = 1022 + 2;
  const std::wstring longerRow = std::wstring(longerCells % width - 2, L'a') + L"\u2554x";
  const Shown cases[] = {
      {"caf\xc3\xa9 \xe2\x95\x94\xe2\x95\x90\xe2\x95\x97", L"caf\u00e9 \u2554\u2550\u2557"},
      {"\xd0\x9c\xd0\xb8\xd1\x80", L"\u041c\u0438\u0440"},
      {longText, longRow},
      {longerText, longerRow},
  };
  for (const Shown& c : cases) {
    const std::string line = c.Utf8 + "\r\n";
    ASSERT_EQ(kNativeHost.WriteFile(con, reinterpret_cast<const uint8_t*>(line.data()),
                                    static_cast<uint16_t>(line.size())),
              0);
    CONSOLE_SCREEN_BUFFER_INFO after;
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &after));
    std::wstring row = Cells(screen, static_cast<SHORT>(after.dwCursorPosition.Y - 1), width);
    while (!row.empty() && row.back() == L' ') row.pop_back();
    EXPECT_TRUE(row == c.LastRow) << c.Utf8.substr(0, 16);
  }
  EXPECT_EQ(kNativeHost.CloseFile(con), 0);
  CloseHandle(screen);
}

// Standard output on a console shows the entry in code page 437 for the run, and the console
// has its own code page back at the end.
TEST(WinConsoleScreen, OutputCodePage437ForTheRun) {
  DWORD mode;
  if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
    GTEST_SKIP() << "standard output is no console";
  }
  const UINT own = GetConsoleOutputCP();
  if (own == 437) {
    ASSERT_TRUE(SetConsoleOutputCP(850));
  }
  const UINT start = GetConsoleOutputCP();
  kNativeHost.TakeOverEvents();
  EXPECT_EQ(GetConsoleOutputCP(), 437u);
  kNativeHost.ReleaseEvents();
  EXPECT_EQ(GetConsoleOutputCP(), start);
  SetConsoleOutputCP(own);
}

}  // namespace
