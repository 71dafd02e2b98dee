// The pending failure number.
#include "platform/failure.h"

namespace {
// Zero means nothing is pending, so recording code 0 has no effect.
uint16_t PendingFailure = 0;
}

void RecordFailure(uint16_t code) {
  if (PendingFailure == 0) PendingFailure = code;
}

bool FailurePending() {
  return PendingFailure != 0;
}

uint16_t FetchFailure() {
  const uint16_t code = PendingFailure;
  // Until this reset, RecordFailure drops every later number.
  PendingFailure = 0;
  return code;
}
