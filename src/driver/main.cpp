// The program's entry point.
#include "driver/run.h"
#include "platform/host.h"

int main(int argc, char** argv) {
  StartHost(argc, argv);
  RunProgram();
}
