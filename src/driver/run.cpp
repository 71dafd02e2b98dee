// Start-up, the banner, the phases of a run and its normal end.
#include "driver/run.h"

#include "driver/command_line.h"
#include "host/host.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/run_end.h"
#include "store/collection_files.h"
#include "store/index_file.h"
#include "store/line_reader.h"
#include "store/selection.h"
#include "support/params.h"

namespace {

constexpr char kTitleLine[] =
    "QORL 1.0 - an entry at random from QORL.DAT. By the QORL developers.";
constexpr char kBannerSecondLine[] = "                         ";  // 25 blanks
constexpr char kMissingDataMessage[] = "QORL.DAT is not in the same directory as QORL.EXE!";
constexpr uint8_t kColourAttribute = 14;  // yellow on black
constexpr uint8_t kPlainAttribute = 15;   // bright white on black
constexpr uint8_t kMissingDataStatus = 3;

// The index the selection draws from, handed from the index upkeep to the selection.
HeldIndex Index;

void StartUp() {
  Host.TakeOverEvents();
  ParamError = 0;
  Host.OpenConsole();
  Host.SetConsoleAttribute(Host.ConsoleIsColour() ? kColourAttribute : kPlainAttribute);
}

void WriteBanner() {
  WriteConsoleLine(TextOf(kTitleLine));
  EndRunOnFailure();
  WriteConsoleLine(TextOf(kBannerSecondLine));
  EndRunOnFailure();
}

// Writes the chosen entry, then closes DataFile (the selection has closed the byte view of
// IndexFile already).
void ShowAndClose() {
  ShowEntry(OutChannel, HeaderWanted, HeaderText, Index);
  CloseChannel(DataFile);
  EndRunOnFailure();
}

}  // namespace

void OpenDataFileAndRefreshIndex() {
  OpenCollection();
  if (FetchFailure() != 0) {
    WriteConsoleLine(TextOf(kMissingDataMessage));
    EndRunOnFailure();
    EndRun(kMissingDataStatus);
  }
  RefreshIndex(Index);
}

void RunProgram() {
  StartUp();
  WriteBanner();
  ParseCommandLine();
  OpenDataFileAndRefreshIndex();
  StirGenerator();
  ShowAndClose();
  FlushChannel(OutChannel);
  EndRunOnFailure();
  CloseChannel(OutChannel);
  EndRunOnFailure();
  EndRun(0);
}
