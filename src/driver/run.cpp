// Start-up, the banner, the phases of a run and its normal end.
#include "driver/run.h"

#include "driver/command_line.h"
#include "platform/channel.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/run_end.h"
#include "store/collection_files.h"
#include "store/index_file.h"
#include "store/selection.h"

namespace {

constexpr char kTitleLine[] =
    "QORL 1.0 - an entry at random from QORL.DAT. By the QORL developers.";
constexpr char kBannerSecondLine[] = "                         ";  // 25 blanks
constexpr char kMissingDataMessage[] = "QORL.DAT is not in the same directory as QORL.EXE!";
constexpr uint8_t kColourAttribute = 14;  // yellow on black
constexpr uint8_t kPlainAttribute = 15;   // bright white on black
constexpr uint8_t kMissingDataStatus = 3;

// What one phase hands to the next: QORL.DAT, where the entry goes, the index the selection
// draws from, and the selection's byte view of QORL.IDX.
TextChannel DataFile;
TextChannel Output;
HeldIndex Index;
RecordFile IndexView;

void StartUp() {
  TakeOverEvents();
  OpenConsole();
  EndRunOnFailure();
  SetConsoleAttribute(ConsoleIsColour() ? kColourAttribute : kPlainAttribute);
}

void WriteBanner() {
  WriteConsoleLine(TextOf(kTitleLine));
  EndRunOnFailure();
  WriteConsoleLine(TextOf(kBannerSecondLine));
  EndRunOnFailure();
}

// Writes the chosen entry, then closes DataFile (the selection has closed its byte view of
// QORL.IDX already).
void ShowAndClose(const CommandLine& line) {
  ShowEntry(DataFile, IndexView, Index, Output, line.HeaderWanted, line.HeaderText);
  CloseChannel(DataFile);
  EndRunOnFailure();
}

}  // namespace

void OpenDataFileAndRefreshIndex(TextChannel& data, HeldIndex& index) {
  if (OpenCollection(data) != 0) {
    WriteConsoleLine(TextOf(kMissingDataMessage));
    EndRunOnFailure();
    EndRun(kMissingDataStatus);
  }
  RefreshIndex(data, index);
}

void RunProgram() {
  StartUp();
  WriteBanner();
  SeedGeneratorFromClock();
  const CommandLine line = ParseCommandLine(Output);
  OpenDataFileAndRefreshIndex(DataFile, Index);
  StirGenerator();
  ShowAndClose(line);
  FlushChannel(Output);
  EndRunOnFailure();
  CloseChannel(Output);
  EndRunOnFailure();
  EndRun(0);
}
