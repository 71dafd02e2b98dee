// The program's entry point.
#include "driver/run.h"
#include "platform/process.h"
#include "store/collection_files.h"

// RunProgram ends the process itself, so main returns no status.
int main(int argc, char** argv) {
  StartProcess(argc, argv, kRoomBesideProgramDirectory);
  RunProgram();
}
