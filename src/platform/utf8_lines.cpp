// Lines held for a screen that shows UTF-8, decided as the file's lines they came from, and
// written in one system write each.
#include "platform/utf8_lines.h"

#include <cstring>

#include "support/characters.h"
#include "support/code_page_437.h"
#include "support/utf8.h"

namespace {

// Room for about sixteen pieces of 255 characters with their indents and line ends. A join
// follows each piece of a line but its last, and such a piece fills 255 characters: with its
// line end, fewer than kMostJoins of them fit the room, so the room fills first.
constexpr uint32_t kHeldRoom = 4096;
constexpr uint8_t kMostJoins = 16;
static_assert(kMostJoins * (kShortStringMax + sizeof kLineEnd) > kHeldRoom);

enum class Showing : uint8_t { kUndecided, kAsWritten, kAsCodePage437 };

// Where one piece of a file's line ends and the next begins; between them lie the line end and
// the indent, which are not part of the file's line.
struct Join {
  uint32_t From;
  uint32_t To;
  uint8_t Split;  // bytes of a character begun before From, found when the line is decided
};

struct Holder {
  FileHandle Handle = 0;
  uint32_t Count = 0;
  uint8_t JoinCount = 0;  // closed joins, Joins[0] to Joins[JoinCount - 1]
  bool JoinOpen = false;  // the last piece goes on: Joins[JoinCount].From is where it ended
  // Set when what was held had to be shown before the line's end: the rest of the line follows.
  Showing Decided = Showing::kUndecided;
  Join Joins[kMostJoins];
  uint8_t Bytes[kHeldRoom];
};

Holder Held;
uint8_t Shown[kLongestUtf8OfCodePage437 * kHeldRoom];

// Well-formed UTF-8 as the file held it, the joins' bytes left out; each join learns the bytes
// of a character split there, the open one too (in *openSplit). A line that goes on past an open
// join may end inside a character, which the next piece completes.
Showing Decide(uint8_t* openSplit) {
  Utf8Check check;
  uint32_t at = 0;
  for (uint8_t j = 0; j < Held.JoinCount; ++j) {
    Join& join = Held.Joins[j];
    FeedUtf8(check, Held.Bytes + at, join.From - at);
    join.Split = check.Failed ? 0 : check.Taken;
    at = join.To;
  }
  const uint32_t end = Held.JoinOpen ? Held.Joins[Held.JoinCount].From : Held.Count;
  FeedUtf8(check, Held.Bytes + at, end - at);
  *openSplit = Held.JoinOpen && !check.Failed ? check.Taken : 0;
  if (Held.Decided != Showing::kUndecided) return Held.Decided;
  const bool wellFormed = Held.JoinOpen ? !check.Failed : EndsWellFormed(check);
  return wellFormed ? Showing::kAsWritten : Showing::kAsCodePage437;
}

uint32_t Copy(uint32_t n, uint32_t from, uint32_t to) {
  memcpy(Shown + n, Held.Bytes + from, to - from);
  return n + (to - from);
}

// Shows what is held and empties the holder; with lineGoesOn the decision stays for the rest of
// the line, and a character that the open join splits is held back with what follows it, to be
// shown whole with the rest of it. What the system took stays taken on a failure.
uint16_t ShowHeld(bool lineGoesOn) {
  if (Held.Count == 0) return 0;
  uint8_t openSplit = 0;
  const Showing showing = Decide(&openSplit);
  uint32_t kept = Held.Count;  // from here on, bytes stay held
  if (lineGoesOn && Held.JoinOpen) kept = Held.Joins[Held.JoinCount].From - openSplit;
  uint32_t n = 0;
  if (showing == Showing::kAsCodePage437) {
    n = ShowCodePage437AsUtf8(Held.Bytes, kept, Shown);
  } else {
    // A character split by a cut goes whole to the later piece, behind the line end and indent.
    uint32_t at = 0;
    for (uint8_t j = 0; j < Held.JoinCount; ++j) {
      const Join& join = Held.Joins[j];
      const uint32_t split = join.From - join.Split;
      n = Copy(n, at, split);
      n = Copy(n, join.From, join.To);
      n = Copy(n, split, join.From);
      at = join.To;
    }
    n = Copy(n, at, kept);
  }
  const bool joinStaysOpen = kept < Held.Count && Held.JoinOpen;
  memmove(Held.Bytes, Held.Bytes + kept, Held.Count - kept);
  Held.Count -= kept;
  Held.JoinCount = 0;
  Held.JoinOpen = joinStaysOpen;
  if (joinStaysOpen) Held.Joins[0].From = openSplit;
  Held.Decided = lineGoesOn ? showing : Showing::kUndecided;
  return Host.WriteFile(Held.Handle, Shown, static_cast<uint16_t>(n));
}

// Makes the holder the handle's, with room for count more bytes.
uint16_t MakeRoom(FileHandle handle, uint32_t count) {
  if (Held.Count > 0 && Held.Handle != handle) {
    if (const uint16_t code = ShowHeld(false)) return code;
  }
  Held.Handle = handle;
  if (Held.Count + count > kHeldRoom) return ShowHeld(true);
  return 0;
}

void Append(const uint8_t* bytes, uint32_t count) {
  memcpy(Held.Bytes + Held.Count, bytes, count);
  Held.Count += count;
}

}  // namespace

uint16_t HoldForUtf8(FileHandle handle, const uint8_t* bytes, uint16_t count) {
  if (const uint16_t code = MakeRoom(handle, count)) return code;
  Append(bytes, count);
  return 0;
}

uint16_t HoldLinePieceForUtf8(FileHandle handle, const uint8_t* text, uint16_t count, bool goesOn) {
  if (const uint16_t code = MakeRoom(handle, uint32_t{count} + sizeof kLineEnd)) return code;
  if (Held.JoinOpen) {
    Held.Joins[Held.JoinCount].To = Held.Count;
    ++Held.JoinCount;
    Held.JoinOpen = false;
  }
  Append(text, count);
  if (goesOn) {
    Held.Joins[Held.JoinCount].From = Held.Count;
    Held.JoinOpen = true;
  }
  Append(kLineEnd, sizeof kLineEnd);
  return goesOn ? 0 : ShowHeld(false);
}

uint16_t ShowHeldForUtf8(FileHandle handle) {
  if (Held.Handle != handle) return 0;
  return ShowHeld(false);
}

uint16_t ShowAllHeldForUtf8() {
  return ShowHeld(false);
}
