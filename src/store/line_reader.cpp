// The line reader, working directly on the channel's buffer: eight bytes at a time while none of
// them is one that the line rules treat apart, else byte by byte with at most three comparisons;
// one system read per buffer.
#include "store/line_reader.h"

#include <bit>
#include <cstring>

#include "platform/failure.h"
#include "support/characters.h"

TextChannel DataFile;
ShortString LineBuffer;

namespace {

// Every byte that the rules treat apart (LF, CR, byte 26) is below this; the bytes from it to
// 255 are text, whatever their neighbours.
constexpr uint64_t kFirstPlainByte = 27;
constexpr uint64_t kEachByte = 0x0101010101010101u;
constexpr uint64_t kHighBits = 0x8080808080808080u;
constexpr uint32_t kWordBytes = 8;

// The words are loaded from memory with the first byte lowest, as on both hosts.
static_assert(std::endian::native == std::endian::little, "the word scan assumes little-endian");

uint8_t DataBlock[kDataBlockSize];

// 0 when no byte of the word is below 27; otherwise the lowest set bit is the high bit of the
// first such byte. (The borrow of a byte below 27 may flag bytes after it as well, but never a
// byte before it, and a byte of 27 or more borrows nothing.)
uint64_t BytesBelowPlain(uint64_t word) {
  return (word - kEachByte * kFirstPlainByte) & ~word & kHighBits;
}

}  // namespace

void BindDataFile(const ShortString& name) {
  BindReadingChannel(DataFile, name, DataBlock, kDataBlockSize);
}

void ReadLineRaw(TextChannel& channel, ShortString& line) {
  uint32_t count = 0;
  uint32_t pos = channel.BufferPos;
  for (;;) {
    if (pos >= channel.BufferEnd) {
      // A fill that fails leaves the buffer empty, which ends the line as the data's end does.
      FillChannel(channel);
      pos = 0;
      if (channel.BufferEnd == 0) break;
    }
    const uint8_t* buffer = channel.Buffer;
    if (count == kShortStringMax) {
      // The line is full: only a line end or a dropped CR may still be taken into it.
      const uint8_t c = buffer[pos];
      if (c == kLineFeed) {
        ++pos;
        goto done;
      }
      if (c == kCarriageReturn) {
        ++pos;
        continue;
      }
      if (c == kEndMarker) {
        ++pos;
        break;
      }
      goto done;
    }
    // Stop where the buffer ends or where the line would be full, whichever comes first. Each
    // step below takes as many characters into the line as bytes from the buffer, or fewer, so
    // the line keeps room for every byte up to the limit.
    uint32_t limit = channel.BufferEnd;
    if (limit - pos > kShortStringMax - count) limit = pos + kShortStringMax - count;
    while (pos < limit) {
      // Eight bytes at a time while there are eight before the limit. Each word goes into the
      // line whole; what lies behind its plain bytes is overwritten or left beyond the line's
      // length, where it has no meaning.
      if (limit - pos >= kWordBytes) {
        const uint8_t* in = buffer + pos;
        const uint8_t* const lastWord = buffer + limit - kWordBytes;
        uint8_t* out = &line.Data[count + 1];
        for (;;) {
          uint64_t word;
          std::memcpy(&word, in, sizeof word);
          std::memcpy(out, &word, sizeof word);
          const uint64_t special = BytesBelowPlain(word);
          if (special != 0) {
            const uint32_t plain = static_cast<uint32_t>(std::countr_zero(special)) / 8;
            in += plain;
            out += plain;
            break;
          }
          in += kWordBytes;
          out += kWordBytes;
          if (in > lastWord) break;
        }
        count = static_cast<uint32_t>(out - &line.Data[1]);
        pos = static_cast<uint32_t>(in - buffer);
      }
      if (pos == limit) break;
      const uint8_t c = buffer[pos++];
      if (c == kLineFeed) goto done;
      if (c == kCarriageReturn) {
        // The LF of a CR LF pair ends the line straight away.
        if (pos < limit && buffer[pos] == kLineFeed) {
          ++pos;
          goto done;
        }
        continue;
      }
      if (c == kEndMarker) goto end_of_data;
      line.Data[++count] = c;
    }
  }
end_of_data:
  if (count == 0) {
    line.Data[1] = kEndMarker;
    count = 1;
  }
done:
  channel.BufferPos = pos;
  line.Data[0] = static_cast<uint8_t>(count);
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
