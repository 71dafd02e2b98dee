// A synthetic collection for measuring the program: entries of 1 to 4 lines of made-up words,
// separated by empty lines, CR LF line ends. The same arguments always give the same bytes.
#pragma once

#include <cstdint>
#include <string>

namespace qorlbench {

struct CollectionShape {
  int Lines = 32767;  // lines in all, empty separator lines included
  int Width = 40;     // typical characters per text line (at most 255)
  uint32_t Seed = 1;
};

std::string MakeCollection(const CollectionShape& shape);

// QORL.IDX for data, worked out on its own from the line rules (LF ends a line, CR is dropped,
// byte 26 at a line start ends the data), covering the first 32,767 lines.
std::string IndexFor(const std::string& data);

// An index as large as the real one whose every record names the same line, so that every run
// chooses the entry after that line.
std::string PlantedIndex(const std::string& realIndex, int16_t line);

// The line number of the last empty line of data, 0 when there is none.
int16_t LastEmptyLine(const std::string& realIndex);

// What the program writes for the entry after the empty line numbered line: each line after two
// blanks, CR LF, up to and including the next empty line or the end of the data.
std::string ExpectedEntry(const std::string& data, int16_t line);

}  // namespace qorlbench
