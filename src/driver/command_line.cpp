// The command line and the output channel.
#include "driver/command_line.h"

#include "platform/console.h"
#include "platform/failure.h"
#include "platform/process.h"
#include "platform/run_end.h"
#include "store/collection_files.h"
#include "support/params.h"
#include "support/text_utils.h"

namespace {

constexpr uint8_t kSyntaxStatus = 2;
constexpr uint8_t kBadOutputStatus = 1;
constexpr char kSyntaxLine1[] =
    "Correct syntax is QORL <filename> /S \"String to insert\" (With quotes) or";
constexpr char kSyntaxLine2[] = "QORL for local display";
constexpr char kBadOutputMessage[] = "You must supply a valid filename!";

// Characters count from 1, so the length test must come first; only two are looked at, and /s, /S
// and /Sample all pass.
bool IsHeaderSwitch(const ShortString& parameter) {
  return parameter.Length() >= 2 && parameter[1] == '/' && UpCaseIntl(parameter[2]) == 'S';
}

// A failed console write ends the run first, before status is used.
[[noreturn]] void EndRunWithMessage(const char* message, uint8_t status) {
  WriteConsoleLine(TextOf(message));
  EndRunOnFailure();
  EndRun(status);
}

}  // namespace

CommandLine ParseCommandLine(TextChannel& out) {
  const ShortString tail = CommandTail();
  if (ParamCount(tail) == 0) {
    BindChannel(out, EmptyText());
    CreateChannel(out);
    EndRunOnFailure();
    return CommandLine{false, EmptyText()};
  }
  // Checked before anything is created, so wrong syntax leaves the named file untouched; a lone
  // filename fails here too.
  if (!IsHeaderSwitch(ParamStr(tail, 2))) {
    WriteConsoleLine(TextOf(kSyntaxLine1));
    EndRunOnFailure();
    EndRunWithMessage(kSyntaxLine2, kSyntaxStatus);
  }
  int16_t index = 2;
  const CommandLine decided{true, NextParam(tail, index, true, true)};
  // The collection and its index are the program's own, never a place to write the entry to.
  const ShortString outputName = ParamStr(tail, 1);
  // Must stay ahead of CreateChannel: creating a file empties one that exists, and the collection
  // would be lost.
  if (NamesCollectionFile(outputName)) EndRunWithMessage(kBadOutputMessage, kBadOutputStatus);
  BindChannel(out, outputName);
  // Taking the failure as a value lets a name that cannot be created end with status 1.
  if (TestInPlace([&out] { CreateChannel(out); }) != 0) {
    EndRunWithMessage(kBadOutputMessage, kBadOutputStatus);
  }
  return decided;
}
