// Collections for measuring the program: the synthetic one (entries of 1 to 4 lines of made-up
// words, separated by empty lines, CR LF line ends; the same arguments always give the same
// bytes), one converted at run time from fortune-mod's %-separated cookie files, and what the
// benchmark needs to know of any collection: its index, its entries as the program prints them,
// and a %-separated copy of the same entries for fortune-mod.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qorlbench {

// The most lines the index covers, and the most characters a line may hold.
constexpr int kMostLines = 32767;
constexpr int kMostCharacters = 255;

struct CollectionShape {
  int Lines = kMostLines;  // lines in all, empty separator lines included
  int Width = 40;          // typical characters per text line (at most 255)
  uint32_t Seed = 1;
};

std::string MakeCollection(const CollectionShape& shape);

// QORL.IDX for data, worked out on its own from the line rules (LF ends a line, CR is dropped,
// byte 26 at a line start ends the data), covering the first 32,767 lines.
std::string IndexFor(const std::string& data);

// An index of the one record of line (none for a collection without an empty line), so that
// every run chooses the entry after that line: an index no build makes (a record repeated) is
// rebuilt, so the real index's size cannot be kept.
std::string PlantedIndex(const std::string& realIndex, int16_t line);

// The line number of the last empty line of data, 0 when there is none.
int16_t LastEmptyLine(const std::string& realIndex);

// What the program writes for the entry after the empty line numbered line: each line after two
// blanks, CR LF, up to and including the next empty line or the end of the data.
std::string ExpectedEntry(const std::string& data, int16_t line);

// One entry the index offers: the empty line before it, what the program prints for it, where
// its reading ends, and its text as fortune-mod prints it (LF line ends; empty when the entry
// has no text line, as after the first of two empty lines in a row).
struct OfferedEntry {
  int16_t SeparatorLine;
  std::string Output;
  size_t ReadEnd;  // offset after the empty line behind the entry, or the data's size
  std::string FortuneText;
};

// Every entry the index of data offers, in the order of the index, in one pass over data.
std::vector<OfferedEntry> OfferedEntries(const std::string& data, const std::string& index);

// The same entries (those with text) %-separated, as strfile reads them.
std::string PercentCopy(const std::vector<OfferedEntry>& entries);

// Converts fortune-mod's cookie files, in the order given, into a collection: an empty line
// first, so that the first entry is offered; CR LF line ends; an empty line between entries.
// A cookie's empty lines become a line of one blank, so that the cookie stays one entry; a line
// of more than 255 characters is split, at the last blank that leaves a piece of at least half
// the width, else after 255 characters; a cookie holding byte 0, CR or byte 26 is dropped, as is
// every cookie from the first that would pass the 32,767th line on. Report says what was changed
// and left out, with the names of the files and the cookies' numbers in them.
std::string ConvertCookies(const std::vector<std::string>& paths, std::string* report);

}  // namespace qorlbench
