// The line reader, working directly on the channel's buffer: per byte one fetch and at most
// three comparisons, one system read per buffer.
#include "store/line_reader.h"

#include "platform/failure.h"

TextChannel DataFile;
ShortString LineBuffer;

namespace {

constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCarriageReturn = 13;

uint8_t DataBlock[kDataBlockSize];

}  // namespace

void BindDataFile(const ShortString& name) {
  BindReadingChannel(DataFile, name, DataBlock, kDataBlockSize);
}

void ReadLineRaw(TextChannel& channel, ShortString& line) {
  int count = 0;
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
    // Stop where the buffer ends or where the line would be full, whichever comes first.
    uint32_t limit = channel.BufferEnd;
    if (limit - pos > static_cast<uint32_t>(kShortStringMax - count))
      limit = pos + static_cast<uint32_t>(kShortStringMax - count);
    while (pos < limit) {
      const uint8_t c = buffer[pos++];
      if (c == kLineFeed) goto done;
      if (c == kCarriageReturn) continue;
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
  if (channel.Mode != kModeClosed) CloseChannel(channel);
  OpenChannelForReading(channel);
}
