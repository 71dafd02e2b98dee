// The program's entry point.
#include "driver/run.h"
#include "platform/host.h"
#include "store/collection_files.h"

int main(int argc, char** argv) {
  StartHost(argc, argv, kRoomBesideProgramDirectory);
  RunProgram();
}
