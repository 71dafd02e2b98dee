// Writing to a text channel when the system refuses a write part-way through one text: nothing
// after the failed write may reach the system, so the file holds exactly what was passed on
// before the failure.
#include <gtest/gtest.h>

#include <string>

#include "memory_host.h"
#include "platform/channel.h"
#include "platform/failure.h"
#include "text_bytes.h"

namespace {

class ChannelWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    memhost::Install();
    BindChannel(channel_, unit::Text("OUT.TXT"));
    CreateChannel(channel_);
    ASSERT_EQ(FetchFailure(), 0);
  }
  void TearDown() override { memhost::Restore(); }

  TextChannel channel_;
};

// A text of 255 characters fills the 128-byte buffer once and a half: the first block's write
// fails, and the rest of the text must not be written after it.
TEST_F(ChannelWrite, NothingPassesOnAfterAFailedWriteInsideAText) {
  std::string text;
  for (int i = 0; i < 255; ++i) text += static_cast<char>('a' + i % 26);
  memhost::FailCall(memhost::Call::kWrite, 2, kDiskWriteError);
  WriteText(channel_, unit::Text(text));  // writes bytes 0-127
  WriteText(channel_, unit::Text(text));  // bytes 128-255 fail, then 256-383 must not follow
  EXPECT_EQ(FetchFailure(), kDiskWriteError);
  EXPECT_EQ(memhost::FileBytes("OUT.TXT"), text.substr(0, 128));
}

int WriteCalls = 0;
uint16_t (*MemoryWrite)(FileHandle, const uint8_t*, uint16_t) = nullptr;

uint16_t CountedWrite(FileHandle handle, const uint8_t* data, uint16_t count) {
  ++WriteCalls;
  return MemoryWrite(handle, data, count);
}

// A device gets every text at once: a text of 200 characters is passed on as its first 128 and
// then the rest. When the first write fails, the rest must not follow.
TEST(ChannelWriteToDevice, NothingPassesOnAfterAFailedWrite) {
  memhost::Install();
  memhost::PutFile("PRN", "");
  memhost::FindFile("PRN")->IsDevice = true;
  TextChannel device;
  BindChannel(device, unit::Text("PRN"));
  CreateChannel(device);
  ASSERT_EQ(FetchFailure(), 0);
  ASSERT_TRUE(device.PassOnEachWrite);
  MemoryWrite = Host.WriteFile;
  Host.WriteFile = CountedWrite;
  memhost::FailCall(memhost::Call::kWrite, 1, kWriteFault);
  WriteText(device, unit::Text(std::string(200, 'x')));
  EXPECT_EQ(FetchFailure(), kWriteFault);
  EXPECT_EQ(WriteCalls, 1);
  memhost::Restore();
}

}  // namespace
