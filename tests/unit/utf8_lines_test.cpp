// Lines on a screen that shows UTF-8, through an output channel on the in-memory host: each line
// held to its end and shown as it is when the file's line is UTF-8, else in code page 437, the
// pieces of a cut line as one; and a channel on anything else passes the exact bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "memory_host.h"
#include "named_case.h"
#include "platform/channel.h"
#include "platform/failure.h"
#include "platform/run_end.h"
#include "support/code_page_437.h"
#include "support/utf8.h"
#include "text_bytes.h"

namespace {

using testsupport::PrintTo;

using unit::Text;

// What a screen that shows UTF-8 is given for code page 437 text.
std::string As437(const std::string& bytes) {
  std::string out(kLongestUtf8OfCodePage437 * bytes.size(), '\0');
  out.resize(ShowCodePage437AsUtf8(reinterpret_cast<const uint8_t*>(bytes.data()),
                                   static_cast<uint32_t>(bytes.size()),
                                   reinterpret_cast<uint8_t*>(out.data())));
  return out;
}

// One operation on the channel, as the selection makes them.
struct Op {
  enum Kind { kText, kEnd, kPiece, kPieceGoesOn, kFlush } What;
  std::string Bytes = {};
};
Op T(std::string s) {
  return Op{Op::kText, std::move(s)};
}
Op Piece(std::string s) {
  return Op{Op::kPiece, std::move(s)};
}
Op PieceGoesOn(std::string s) {
  return Op{Op::kPieceGoesOn, std::move(s)};
}
const Op kEnd{Op::kEnd};
const Op kFlush{Op::kFlush};

std::vector<std::string> Written;
decltype(HostCalls::WriteFile) MemoryWrite = nullptr;

uint16_t RecordingWrite(FileHandle handle, const uint8_t* data, uint16_t count) {
  Written.emplace_back(reinterpret_cast<const char*>(data), count);
  return MemoryWrite(handle, data, count);
}

class Utf8Lines : public ::testing::Test {
 protected:
  void SetUp() override {
    memhost::Install();
    memhost::SetLocale(true, true);
    MemoryWrite = Host.WriteFile;
    Host.WriteFile = RecordingWrite;
    Written.clear();
    BindChannel(out_, EmptyText());
    CreateChannel(out_);
    ASSERT_FALSE(FailurePending());
    ASSERT_TRUE(out_.ShowsUtf8);
  }
  void TearDown() override { memhost::Restore(); }

  void Apply(const Op& op) {
    switch (op.What) {
      case Op::kText:
        WriteText(out_, Text(op.Bytes));
        break;
      case Op::kEnd:
        EndLine(out_);
        break;
      case Op::kPiece:
      case Op::kPieceGoesOn:
        WriteLinePiece(out_, Text(op.Bytes), op.What == Op::kPieceGoesOn);
        break;
      case Op::kFlush:
        FlushChannel(out_);
        break;
    }
  }

  TextChannel out_{};
};

struct ShownCase {
  const char* Name;
  std::vector<Op> Ops;
  std::string Shown;
};

class Utf8LinesShown : public Utf8Lines, public ::testing::WithParamInterface<ShownCase> {};

// Each line reaches the screen in one write, at its end.
TEST_P(Utf8LinesShown, AsTheFilesLineDecides) {
  const ShownCase& c = GetParam();
  for (const Op& op : c.Ops) Apply(op);
  FlushChannel(out_);
  EXPECT_EQ(FetchFailure(), 0);
  EXPECT_EQ(::testing::PrintToString(memhost::StandardOutput()), ::testing::PrintToString(c.Shown));
}

// Cyrillic, two bytes a letter: "Mir" split after its first byte, and after its first letter.
const std::string kEm = "\xd0\x9c";
const std::string kI = "\xd0\xb8";
const std::string kEr = "\xd1\x80";
const std::string kSmile = "\xf0\x9f\x98\x80";

INSTANTIATE_TEST_SUITE_P(
    Lines, Utf8LinesShown,
    ::testing::Values(
        ShownCase{"CodePage437Line", {T("  "), Piece("caf\x82")}, "  caf\xc3\xa9\r\n"},
        ShownCase{"Utf8Line", {T("  "), Piece("na\xc3\xafve")}, "  na\xc3\xafve\r\n"},
        ShownCase{"HeaderInParts",
                  {T("   "), T("\xce\x95\xce\xbb"), T("   "), kEnd},
                  "   \xce\x95\xce\xbb   \r\n"},
        ShownCase{"HeaderInCodePage437",
                  {T(" "), T("\x82t\x82"), T(" "), kEnd},
                  " \xc3\xa9t\xc3\xa9 \r\n"},
        ShownCase{"EachLineDecidedApart",
                  {T("  "), Piece("caf\x82"), T("  "), Piece(kEm + kI + kEr)},
                  "  caf\xc3\xa9\r\n  " + kEm + kI + kEr + "\r\n"},
        // A character cut in two goes whole to the later piece.
        ShownCase{"CutInsideACharacter",
                  {T("  "), PieceGoesOn("ab" + kEm + kI.substr(0, 1)), T("  "),
                   Piece(kI.substr(1) + kEr)},
                  "  ab" + kEm + "\r\n  " + kI + kEr + "\r\n"},
        ShownCase{"CutBetweenCharacters",
                  {T("  "), PieceGoesOn("ab" + kEm), T("  "), Piece(kI + kEr)},
                  "  ab" + kEm + "\r\n  " + kI + kEr + "\r\n"},
        ShownCase{"CutAfterTwoBytesOfFour",
                  {PieceGoesOn("a" + kSmile.substr(0, 2)), Piece(kSmile.substr(2) + "b")},
                  "a\r\n" + kSmile + "b\r\n"},
        ShownCase{"CutTwiceIntoThreePieces",
                  {T("  "), PieceGoesOn("x" + kEm.substr(0, 1)), T("  "),
                   PieceGoesOn(kEm.substr(1) + kSmile.substr(0, 3)), T("  "),
                   Piece(kSmile.substr(3) + "y")},
                  "  x\r\n  " + kEm + "\r\n  " + kSmile + "y\r\n"},
        ShownCase{"APieceFullOfTwoByteCharacters",
                  {T("  "),
                   PieceGoesOn("a" +
                               [] {
                                 std::string s;
                                 for (int i = 0; i < 127; ++i) s += kEm;
                                 return s;
                               }()),
                   T("  "), Piece(kI)},
                  "  a" +
                      [] {
                        std::string s;
                        for (int i = 0; i < 127; ++i) s += kEm;
                        return s;
                      }() +
                      "\r\n  " + kI + "\r\n"},
        // The line as it stood in the file is not UTF-8: every piece in code page 437, the cut
        // character's bytes where they stood.
        ShownCase{
            "OnePieceNotUtf8",
            {T("  "), PieceGoesOn(kEm + kI.substr(0, 1)), T("  "), Piece(kI.substr(1) + "\x82")},
            As437("  " + kEm + kI.substr(0, 1) + "\r\n  " + kI.substr(1) + "\x82\r\n")},
        ShownCase{"PiecesThatDoNotJoin",
                  {T("  "), PieceGoesOn("a" + kEm.substr(0, 1)), T("  "), Piece("b")},
                  As437("  a" + kEm.substr(0, 1) + "\r\n  b\r\n")},
        ShownCase{"ACharacterOpenAtTheEnd",
                  {T("  "), Piece("a" + kEm.substr(0, 1))},
                  As437("  a" + kEm.substr(0, 1) + "\r\n")},
        // A piece that goes on but is followed by a line of its own: decided on what came.
        ShownCase{"PieceFollowedByAWholeLine",
                  {PieceGoesOn("a" + kEm), T("b"), kEnd},
                  "a" + kEm + "\r\nb\r\n"},
        // Flushed before its line end: shown as it stands.
        ShownCase{"FlushedMidLine", {T("  caf\x82"), kFlush, T("x"), kEnd}, "  caf\xc3\xa9x\r\n"}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.Name); });

// Nothing reaches the screen before the line's end, and then the line in one write.
TEST_F(Utf8Lines, EachLineInOneWriteAtItsEnd) {
  WriteText(out_, Text("  "));
  WriteLinePiece(out_, Text(std::string(255, 'a')), true);
  WriteText(out_, Text("  "));
  EXPECT_TRUE(Written.empty()) << "a write before the line's end";
  WriteLinePiece(out_, Text("b"), false);
  ASSERT_EQ(Written.size(), 1u);
  EXPECT_EQ(Written[0], "  " + std::string(255, 'a') + "\r\n  b\r\n");
  WriteText(out_, Text("c"));
  EndLine(out_);
  ASSERT_EQ(Written.size(), 2u);
  EXPECT_EQ(Written[1], "c\r\n");
  CloseChannel(out_);
  EXPECT_EQ(Written.size(), 2u) << "nothing left to show at the close";
}

// A line that fills the room to its last byte is still shown in one write, at its end: fifteen
// pieces of 255 characters that go on, and a last of 207, each behind its indent.
TEST_F(Utf8Lines, ALineThatFillsTheRoomExactlyInOneWrite) {
  std::string expected;
  for (int i = 0; i < 16; ++i) {
    const std::string text(i < 15 ? 255 : 207, static_cast<char>('a' + i));
    WriteText(out_, Text("  "));
    WriteLinePiece(out_, Text(text), i < 15);
    expected += "  " + text + "\r\n";
  }
  ASSERT_EQ(expected.size(), 4096u);
  ASSERT_EQ(Written.size(), 1u);
  EXPECT_TRUE(Written[0] == expected);
}

// A line longer than the room (16 pieces of 255 characters) is shown in parts, each as its first
// part decided: well-formed UTF-8 there keeps a later byte as it is; code page 437 there converts
// the rest too.
class Utf8LinesLong : public Utf8Lines, public ::testing::WithParamInterface<bool> {};

TEST_P(Utf8LinesLong, FollowItsFirstPart) {
  const bool utf8First = GetParam();
  const std::string cutAfter = std::string(253, 'a') + "\xc3";  // a character cut at each piece
  std::string raw;
  for (int i = 0; i < 20; ++i) {
    std::string text = i == 0 ? (utf8First ? "a" : "\x82") + cutAfter : "\xa9" + cutAfter;
    if (i == 19) text = "\xa9\x82";
    WriteText(out_, Text("  "));
    WriteLinePiece(out_, Text(text), i < 19);
    raw += "  " + text + "\r\n";
  }
  FlushChannel(out_);
  EXPECT_EQ(FetchFailure(), 0);
  EXPECT_GE(Written.size(), 2u) << "shown in one write: the room did not fill";
  const std::string shown = memhost::StandardOutput();
  if (utf8First) {
    // The same bytes, the cut characters' first bytes moved behind the indents; none converted.
    EXPECT_EQ(shown.size(), raw.size());
    EXPECT_EQ(shown.find("\xe2\x94\x9c"), std::string::npos) << "a byte was converted";
    EXPECT_EQ(shown.substr(shown.size() - 4), "\xa9\x82\r\n");
    const std::string start = "  a" + std::string(253, 'a') + "\r\n  \xc3\xa9";
    EXPECT_EQ(shown.substr(0, start.size()), start) << "the first character cut, whole";
  } else {
    EXPECT_EQ(::testing::PrintToString(shown), ::testing::PrintToString(As437(raw)));
  }
}

INSTANTIATE_TEST_SUITE_P(Room, Utf8LinesLong, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Utf8First" : "CodePage437First");
                         });

// A valid UTF-8 line of any length, cut into pieces of 255 bytes as the reader gives them: every
// character is shown whole, on the row of the piece where it ends, whatever the room holds. The
// rows, their indents left out, give back the line; each is well-formed UTF-8 on its own; there
// is one row per piece. Lengths around the room's 4,096 bytes (and 15 x 255 + 208, where a piece
// and its line end just overfill it), and beyond it; 2-, 3- and 4-byte characters, behind 0 to 3
// ASCII bytes, so that the cuts fall at every place inside a character.
struct LongLineCase {
  uint32_t Length;
  int CharacterBytes;
  int Lead;  // ASCII bytes in front
};

void PrintTo(const LongLineCase& c, std::ostream* os) {
  *os << c.Length << " bytes, " << c.CharacterBytes << "-byte characters behind " << c.Lead;
}

class Utf8LinesOfAnyLength : public Utf8Lines,
                             public ::testing::WithParamInterface<LongLineCase> {};

std::vector<std::string> RowsOf(const std::string& shown) {
  std::vector<std::string> rows;
  size_t at = 0;
  for (size_t end = shown.find("\r\n"); end != std::string::npos; end = shown.find("\r\n", at)) {
    rows.push_back(shown.substr(at, end - at));
    at = end + 2;
  }
  EXPECT_EQ(at, shown.size()) << "text after the last line end";
  return rows;
}

TEST_P(Utf8LinesOfAnyLength, EveryCharacterWhole) {
  const LongLineCase& c = GetParam();
  static const char* const kCharacters[] = {nullptr, nullptr, "\xd0\x96", "\xe4\xb8\xad",
                                            "\xf0\x9f\x98\x80"};
  std::string line(static_cast<size_t>(c.Lead), 'a');
  while (line.size() + static_cast<size_t>(c.CharacterBytes) <= c.Length) {
    line += kCharacters[c.CharacterBytes];
  }
  line.resize(c.Length, 'z');
  size_t pieces = 0;
  for (size_t at = 0; at < line.size(); at += 255, ++pieces) {
    WriteText(out_, Text("  "));
    WriteLinePiece(out_, Text(line.substr(at, 255)), at + 255 < line.size());
  }
  FlushChannel(out_);
  EXPECT_EQ(FetchFailure(), 0);
  const std::vector<std::string> rows = RowsOf(memhost::StandardOutput());
  EXPECT_EQ(rows.size(), pieces);
  std::string joined;
  for (size_t r = 0; r < rows.size(); ++r) {
    ASSERT_EQ(rows[r].substr(0, 2), "  ") << "row " << r;
    const std::string text = rows[r].substr(2);
    EXPECT_TRUE(IsValidUtf8(reinterpret_cast<const uint8_t*>(text.data()),
                            static_cast<uint32_t>(text.size())))
        << "row " << r << " splits a character";
    joined += text;
  }
  EXPECT_TRUE(joined == line) << "the rows do not give back the line";
}

std::vector<LongLineCase> LongLineCases() {
  std::vector<LongLineCase> cases;
  for (const uint32_t length : {4095u, 4096u, 15u * 255 + 208, 8000u}) {
    for (const int bytes : {2, 3, 4}) {
      for (int lead = 0; lead < bytes; ++lead) cases.push_back(LongLineCase{length, bytes, lead});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cuts, Utf8LinesOfAnyLength, ::testing::ValuesIn(LongLineCases()));

// A line well-formed over the room's first fill, so shown as written, that fails later: from
// the failure on, no byte is taken for a character split at a cut, neither at a cut held
// together nor at the one open when the room fills again, and each piece stays on its row as it
// came.
TEST_F(Utf8Lines, AFailureAfterTheFirstFillMovesNoByteAcrossACut) {
  std::vector<std::string> pieces(35, std::string(255, 'a'));
  pieces[17].replace(100, 3,
                     "\xe3\x81"
                     "A");                 // a character broken off
  pieces[17].replace(253, 2, "\xd0\x96");  // a whole one right before the cut
  pieces[18].replace(253, 2, "\xd0\x96");
  for (size_t i = 0; i < pieces.size(); ++i) {
    WriteText(out_, Text("  "));
    WriteLinePiece(out_, Text(pieces[i]), i + 1 < pieces.size());
  }
  FlushChannel(out_);
  EXPECT_EQ(FetchFailure(), 0);
  const std::vector<std::string> rows = RowsOf(memhost::StandardOutput());
  ASSERT_EQ(rows.size(), pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_TRUE(rows[i] == "  " + pieces[i]) << "row " << i;
  }
}

// The exact bytes wherever the screen is not one that shows UTF-8: a file, or standard output in
// another locale.
TEST(Utf8LinesElsewhere, ExactBytes) {
  for (const bool toFile : {true, false}) {
    SCOPED_TRACE(toFile ? "a file" : "standard output, not shown as UTF-8");
    memhost::Install();
    memhost::SetLocale(true, !toFile);
    TextChannel out{};
    BindChannel(out, Text(toFile ? "C:\\OUT.TXT" : ""));
    if (!toFile) memhost::SetLocale(false, false);
    CreateChannel(out);
    EXPECT_FALSE(out.ShowsUtf8);
    WriteText(out, Text("  "));
    WriteLinePiece(out, Text("caf\x82\xd0"), true);
    WriteText(out, Text("  "));
    WriteLinePiece(out, Text("\x9c"), false);
    CloseChannel(out);
    EXPECT_EQ(FetchFailure(), 0);
    const std::string bytes =
        toFile ? memhost::FileBytes("C:\\OUT.TXT") : memhost::StandardOutput();
    EXPECT_EQ(bytes, "  caf\x82\xd0\r\n  \x9c\r\n");
    memhost::Restore();
  }
}

// The screen is a device, which shows each write at once: a run that ends with its failure
// report shows what is held first, the indent before the report, a piece of a cut line as it
// stands; a run that ends with a status alone shows it too.
TEST(Utf8LinesAtTheEnd, WhatIsHeldShows) {
  struct EndCase {
    const char* Name;
    std::vector<Op> Ops;
    bool Failure;
    std::string Shown;
  };
  const EndCase cases[] = {
      {"the indent", {T("  ")}, true, "  Runtime error 161 at "},
      {"a piece of a cut line",
       {T("  "), PieceGoesOn("caf\x82")},
       true,
       "  caf\xc3\xa9\r\nRuntime error 161 at "},
      {"a status alone", {T("  "), PieceGoesOn("a" + kEm)}, false, "  a" + kEm + "\r\n"},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.Name);
    memhost::Install();
    memhost::SetLocale(true, true);
    TextChannel out{};
    BindChannel(out, EmptyText());
    CreateChannel(out);
    ASSERT_TRUE(out.ShowsUtf8);
    for (const Op& op : c.Ops) {
      if (op.What == Op::kText) WriteText(out, Text(op.Bytes));
      if (op.What == Op::kPieceGoesOn) WriteLinePiece(out, Text(op.Bytes), true);
    }
    EXPECT_EQ(memhost::StandardOutput(), "") << "shown before the end";
    try {
      if (c.Failure) {
        EndRunWithFailure(kReadFault, CheckSite{"x.cpp", 1});
      } else {
        EndRun(3);
      }
    } catch (const memhost::RunEnded& ended) {
      EXPECT_EQ(ended.Status, c.Failure ? 161 : 3);
    }
    const std::string shown = memhost::StandardOutput();
    EXPECT_EQ(::testing::PrintToString(shown.substr(0, c.Shown.size())),
              ::testing::PrintToString(c.Shown));
    if (!c.Failure) {
      EXPECT_EQ(shown.size(), c.Shown.size());
    }
    memhost::Restore();
  }
}

// A failed write is recorded, and what follows is not passed on.
TEST_F(Utf8Lines, AFailedWriteIsRecordedAndNothingFollows) {
  memhost::FailCall(memhost::Call::kWrite, 1, kDiskWriteError);
  WriteText(out_, Text("  "));
  WriteLinePiece(out_, Text("one"), false);
  EXPECT_TRUE(FailurePending());
  WriteText(out_, Text("  "));
  WriteLinePiece(out_, Text("two"), false);
  EXPECT_EQ(FetchFailure(), kDiskWriteError);
  EXPECT_EQ(memhost::StandardOutput(), "");
  EXPECT_EQ(Written.size(), 1u);
}

}  // namespace
