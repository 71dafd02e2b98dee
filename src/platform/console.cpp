// Console writes over the host's calls.
#include "platform/console.h"

#include "platform/failure.h"
#include "platform/host.h"

void WriteConsoleText(const ShortString& text) {
  if (FailurePending()) return;
  const uint16_t code = Host.WriteConsole(&text.Data[1], text.Length());
  if (code != 0) RecordFailure(code);
}

void WriteConsoleLine(const ShortString& text) {
  if (FailurePending()) return;
  uint8_t line[kShortStringMax + 2];
  const uint16_t length = text.Length();
  for (uint16_t i = 0; i < length; ++i) line[i] = text[i + 1];
  line[length] = '\r';
  line[length + 1] = '\n';
  const uint16_t code = Host.WriteConsole(line, static_cast<uint16_t>(length + 2));
  if (code != 0) RecordFailure(code);
}
