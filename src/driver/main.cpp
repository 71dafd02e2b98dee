// The program's entry point.
#include "driver/run.h"
#include "host/host.h"
#include "store/collection_files.h"

int main(int argc, char** argv) {
  StartHost(argc, argv, kRoomBesideProgramDirectory);
  RunProgram();
}
