// The line reader, working directly on the channel's buffer: eight bytes at a time while none of
// them is one that the line rules treat apart, else byte by byte with at most three comparisons;
// one system read per buffer.
#include "store/line_reader.h"

#include <bit>
#include <cstring>

#include "platform/failure.h"
#include "support/characters.h"

namespace {

// Every byte that the rules treat apart (LF, CR, byte 26) is below this; the bytes from it to
// 255 are text, whatever their neighbours.
constexpr uint64_t kFirstPlainByte = 27;
constexpr uint64_t kEachByte = 0x0101010101010101u;
constexpr uint64_t kHighBits = 0x8080808080808080u;
constexpr uint32_t kWordBytes = 8;

// The words are loaded from memory with the first byte lowest, as on both hosts.
static_assert(std::endian::native == std::endian::little, "the word scan assumes little-endian");

// The data channel's buffer, in static storage: 64 KiB is no size for the stack.
uint8_t DataBlock[kDataBlockSize];

// 0 when no byte of the word is below 27; otherwise the lowest set bit is the high bit of the
// first such byte. (The borrow of a byte below 27 may flag bytes after it as well, but never a
// byte before it, and a byte of 27 or more borrows nothing.)
uint64_t BytesBelowPlain(uint64_t word) {
  return (word - kEachByte * kFirstPlainByte) & ~word & kHighBits;
}

// Copies the plain bytes from buffer[pos] on into the line after its count characters, up to
// limit or the first byte the rules treat apart, and moves pos and count past them. Eight bytes
// go at a time while eight lie before limit; each word is stored whole, and what lands behind
// its plain bytes is overwritten later or left beyond the line's length.
// Relied on: limit - pos <= kShortStringMax - count, so the last store of a word, at
// Data[count + 8] with pos + 8 <= limit, stays inside Data[1..kShortStringMax].
void CopyPlainBytes(const uint8_t* buffer, uint32_t& pos, uint32_t limit, ShortString& line,
                    uint32_t& count) {
  const uint8_t* in = buffer + pos;
  const uint8_t* const end = buffer + limit;
  uint8_t* out = &line.Data[count + 1];
  while (end - in >= kWordBytes) {
    uint64_t word;
    std::memcpy(&word, in, sizeof word);
    std::memcpy(out, &word, sizeof word);
    const uint64_t special = BytesBelowPlain(word);
    if (special != 0) {
      const uint32_t plain = static_cast<uint32_t>(std::countr_zero(special)) / 8;
      in += plain;
      out += plain;
      count = static_cast<uint32_t>(out - &line.Data[1]);
      pos = static_cast<uint32_t>(in - buffer);
      return;
    }
    in += kWordBytes;
    out += kWordBytes;
  }
  while (in < end && *in >= kFirstPlainByte) *out++ = *in++;
  count = static_cast<uint32_t>(out - &line.Data[1]);
  pos = static_cast<uint32_t>(in - buffer);
}

// Where taking a line's characters out of the buffer stopped.
enum class Stop : uint8_t {
  kLineFeed,   // its LF, consumed
  kEndMarker,  // byte 26, consumed
  kFull,       // the line holds kShortStringMax characters
  kBufferEnd,  // every byte of the buffer taken
};

// Takes characters from the buffer at pos into the line, dropping CR, until one of the stops.
Stop TakeCharacters(const uint8_t* buffer, uint32_t bufferEnd, uint32_t& pos, ShortString& line,
                    uint32_t& count) {
  for (;;) {
    if (count == kShortStringMax) return Stop::kFull;
    if (pos == bufferEnd) return Stop::kBufferEnd;
    // No further than the line has room for: the bound CopyPlainBytes relies on.
    uint32_t limit = bufferEnd;
    if (limit - pos > kShortStringMax - count) limit = pos + kShortStringMax - count;
    CopyPlainBytes(buffer, pos, limit, line, count);
    if (pos == limit) continue;
    const uint8_t c = buffer[pos++];
    if (c == kLineFeed) return Stop::kLineFeed;
    if (c == kEndMarker) return Stop::kEndMarker;
    if (c == kCarriageReturn) {
      // Dropped. The LF of a CR LF pair ends the line at once, when it is in this buffer.
      if (pos < bufferEnd && buffer[pos] == kLineFeed) {
        ++pos;
        return Stop::kLineFeed;
      }
      continue;
    }
    line.Data[++count] = c;  // a byte below 27 that the rules do not treat apart
  }
}

// True when a byte is there at the channel's pos, after a fill where the buffer was used up;
// false at the end of the data (or a failed fill).
bool ByteAvailable(TextChannel& channel, uint32_t& pos) {
  if (pos < channel.BufferEnd) return true;
  // A fill that fails leaves the buffer empty, which ends the line as the data's end does.
  FillChannel(channel);
  pos = 0;
  return channel.BufferEnd != 0;
}

// Ends the line read: the channel goes on after it, the line takes its length, and a line that
// is the data's end with no character before it is the end marker line.
LineEnd FinishLine(TextChannel& channel, uint32_t pos, ShortString& line, uint32_t count,
                   LineEnd end) {
  if (end == LineEnd::kEndOfData && count == 0) {
    line.Data[1] = kEndMarker;
    count = 1;
  }
  channel.BufferPos = pos;
  line.Data[0] = static_cast<uint8_t>(count);
  return end;
}

}  // namespace

void BindDataFile(TextChannel& data, const ShortString& name) {
  BindReadingChannel(data, name, DataBlock, kDataBlockSize);
}

LineEnd ReadLineRaw(TextChannel& channel, ShortString& line) {
  uint32_t count = 0;
  uint32_t pos = channel.BufferPos;
  Stop stop = Stop::kBufferEnd;
  while (stop != Stop::kFull) {
    if (!ByteAvailable(channel, pos))
      return FinishLine(channel, pos, line, count, LineEnd::kEndOfData);
    stop = TakeCharacters(channel.Buffer, channel.BufferEnd, pos, line, count);
    if (stop == Stop::kLineFeed) return FinishLine(channel, pos, line, count, LineEnd::kBreak);
    if (stop == Stop::kEndMarker) return FinishLine(channel, pos, line, count, LineEnd::kEndOfData);
  }
  // The line is full: only its LF, a dropped CR or byte 26 may still be taken into it; any other
  // byte begins the next line.
  for (;;) {
    if (!ByteAvailable(channel, pos))
      return FinishLine(channel, pos, line, count, LineEnd::kEndOfData);
    const uint8_t c = channel.Buffer[pos];
    if (c == kCarriageReturn) {
      ++pos;
    } else if (c == kLineFeed) {
      return FinishLine(channel, pos + 1, line, count, LineEnd::kBreak);
    } else if (c == kEndMarker) {
      return FinishLine(channel, pos + 1, line, count, LineEnd::kEndOfData);
    } else {
      return FinishLine(channel, pos, line, count, LineEnd::kCut);
    }
  }
}

bool EndOfData(TextChannel& channel) {
  if (channel.BufferPos == channel.BufferEnd) FillChannel(channel);
  if (channel.BufferPos == channel.BufferEnd) return true;
  return channel.Buffer[channel.BufferPos] == kEndMarker;
}

void ResetChannel(TextChannel& channel) {
  if (FailurePending()) return;
  // A file on disk is read again through the same handle: the index built from it, and the
  // entry drawn from that index, must come from the same file, whatever was put under its name
  // since. A device or a pipe is opened anew, which is all that starts it over.
  if (channel.Mode == kModeInput && channel.ReadToSize) {
    RewindChannel(channel);
    return;
  }
  if (channel.Mode != kModeClosed) CloseChannel(channel);
  OpenChannelForReading(channel);
}
