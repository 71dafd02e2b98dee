// The synthetic collection and an independent reading of it.
#include "collection.h"

#include <array>
#include <cstdio>

namespace qorlbench {
namespace {

// Syllables of no language; words are two or three of them.
constexpr std::array<const char*, 24> kSyllables = {
    "ka",  "lo", "mir", "tes", "van", "qu",  "el", "dor", "si", "pa",  "nuk", "ra",
    "fen", "o",  "bli", "zat", "mu",  "gre", "ti", "hal", "wo", "sep", "ix",  "ban"};

struct Generator {
  uint32_t State;
  uint32_t Next(uint32_t bound) {
    State = State * 1664525u + 1013904223u;
    return (State >> 8) % bound;
  }
};

std::string Word(Generator& random) {
  std::string word;
  const uint32_t parts = 2 + random.Next(2);
  for (uint32_t i = 0; i < parts; ++i) word += kSyllables[random.Next(kSyllables.size())];
  return word;
}

// A text line of about width characters; the first line of an entry carries its number, so
// every entry is told apart by its first line.
std::string TextLine(Generator& random, int width, int entry, bool first) {
  std::string line;
  if (first) {
    char number[24];
    std::snprintf(number, sizeof number, "%d. ", entry);
    line = number;
  }
  const int target = width - 4 + static_cast<int>(random.Next(9));
  while (static_cast<int>(line.size()) < target) {
    if (!line.empty() && line.back() != ' ') line += ' ';
    line += Word(random);
  }
  if (line.size() > 255) line.resize(255);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace

std::string MakeCollection(const CollectionShape& shape) {
  Generator random{shape.Seed};
  std::string data;
  int written = 0;
  int entry = 1;
  while (written < shape.Lines) {
    const int remaining = shape.Lines - written;
    int lines = 1 + static_cast<int>(random.Next(4));
    if (lines > remaining) lines = remaining;
    // Never leave room for a lone separator: the data ends with a text line.
    if (remaining - lines == 1) lines = lines > 1 ? lines - 1 : lines + 1;
    for (int i = 0; i < lines; ++i) {
      data += TextLine(random, shape.Width, entry, i == 0);
      data += "\r\n";
    }
    written += lines;
    if (written < shape.Lines) {
      data += "\r\n";
      ++written;
    }
    ++entry;
  }
  return data;
}

std::string IndexFor(const std::string& data) {
  std::string index;
  int line = 0;
  size_t pos = 0;
  while (pos < data.size() && line < 32767) {
    if (data[pos] == 26) break;
    size_t characters = 0;
    while (pos < data.size() && data[pos] != '\n' && data[pos] != 26) {
      if (data[pos] != '\r') ++characters;
      ++pos;
    }
    if (pos < data.size()) ++pos;  // the LF or 26 that ended it
    ++line;
    if (characters == 0) {
      index += static_cast<char>(line & 0xFF);
      index += static_cast<char>(line >> 8);
    }
  }
  return index;
}

std::string PlantedIndex(const std::string& realIndex, int16_t line) {
  std::string index(realIndex.size(), '\0');
  for (size_t i = 0; i + 1 < index.size(); i += 2) {
    index[i] = static_cast<char>(line & 0xFF);
    index[i + 1] = static_cast<char>((line >> 8) & 0xFF);
  }
  return index;
}

int16_t LastEmptyLine(const std::string& realIndex) {
  if (realIndex.size() < 2) return 0;
  const size_t at = realIndex.size() - 2;
  return static_cast<int16_t>(static_cast<uint8_t>(realIndex[at]) |
                              (static_cast<uint8_t>(realIndex[at + 1]) << 8));
}

std::string ExpectedEntry(const std::string& data, int16_t line) {
  // Skip line lines: each ends at its LF.
  size_t pos = 0;
  for (int i = 0; i < line && pos < data.size(); ++i) {
    const size_t lf = data.find('\n', pos);
    pos = lf == std::string::npos ? data.size() : lf + 1;
  }
  std::string out;
  while (pos < data.size()) {
    const size_t lf = data.find('\n', pos);
    const size_t end = lf == std::string::npos ? data.size() : lf;
    std::string text;
    for (size_t i = pos; i < end; ++i) {
      if (data[i] != '\r') text += data[i];
    }
    out += "  " + text + "\r\n";
    pos = lf == std::string::npos ? data.size() : lf + 1;
    if (text.empty()) break;
  }
  return out;
}

}  // namespace qorlbench
