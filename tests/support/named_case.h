// Table cases printed by their name: a failing case shows as "GetParam() = <its name>" rather
// than as the bytes of its record. A test file takes the printer into its own namespace with
// `using testsupport::PrintTo;`, where GoogleTest looks for it beside the case types; a case
// type with a printer of its own keeps that one.
#pragma once

#include <ostream>

namespace testsupport {

template <typename Case>
requires requires(const Case& c, std::ostream& os) {
  os << c.Name;
}
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.Name;
}

}  // namespace testsupport
