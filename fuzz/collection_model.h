// How QORL.DAT reads, written byte by byte from the collection's rules and kept apart from the
// program's reader (which fills a buffer of 65,536 bytes and scans it eight bytes at a time): a
// line ends at LF, CR is dropped wherever it stands, byte 26 ends a line and at the start of one
// ends the data, the last line needs no LF, a line is cut after its 255th character (the LF, CRs
// or byte 26 right behind it still end it), and a read at the end of the data gives the end
// marker line, one byte 26.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace model {

constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kEnd = '\x1a';
constexpr size_t kLongestLine = 255;
// The index covers lines 1 to 32,767, the largest 16-bit signed line number.
constexpr int kLastIndexedLine = 32767;

// Reads the line that starts at pos and moves pos behind what the line used.
inline std::string ReadLine(const std::string& data, size_t& pos) {
  std::string line;
  for (;;) {
    if (pos >= data.size()) break;
    const char c = data[pos];
    if (line.size() == kLongestLine) {
      if (c == kLineFeed || c == kEnd) {
        ++pos;
        return line;
      }
      if (c == kCarriageReturn) {
        ++pos;
        continue;
      }
      return line;
    }
    ++pos;
    if (c == kLineFeed) return line;
    if (c == kCarriageReturn) continue;
    if (c == kEnd) break;
    line += c;
  }
  if (line.empty()) line = std::string(1, kEnd);
  return line;
}

// True where no byte is left or the next one is 26.
inline bool AtEnd(const std::string& data, size_t pos) {
  return pos >= data.size() || data[pos] == kEnd;
}

// The little-endian 16-bit record of a line number.
inline std::string Record(int line) {
  const uint16_t v = static_cast<uint16_t>(line);
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// The index of a collection: the end tested before every line, one record per empty line,
// lines 1 to 32,767 at most.
inline std::string IndexOf(const std::string& data) {
  std::string records;
  size_t pos = 0;
  for (int line = 1; line <= kLastIndexedLine && !AtEnd(data, pos); ++line) {
    if (ReadLine(data, pos).empty()) records += Record(line);
  }
  return records;
}

// True when line n (from 1) of the collection is an empty line; the end marker line that a read
// past the end gives is not one.
inline bool IsEmptyLine(const std::string& data, int n) {
  size_t pos = 0;
  std::string line;
  for (int read = 1; read <= n; ++read) line = ReadLine(data, pos);
  return line.empty();
}

// The header block: an empty line, the text centred in 80 columns (the odd blank to the right,
// a text of 80 or more whole), an empty line.
inline std::string HeaderBlock(const std::string& text) {
  std::string field = text;
  if (text.size() < 80) {
    const size_t left = (80 - text.size()) / 2;
    field = std::string(left, ' ') + text + std::string(80 - text.size() - left, ' ');
  }
  return "\r\n" + field + "\r\n\r\n";
}

// What the selection writes for chosen line number n: lines 1 to n skipped (none when n is 0
// or less), then each line after two blanks with CR LF, up to and including the next empty
// line, or up to the end of the data.
inline std::string EntryAfter(const std::string& data, int n) {
  size_t pos = 0;
  for (int skipped = 1; skipped <= n; ++skipped) ReadLine(data, pos);
  std::string out;
  for (;;) {
    const std::string line = ReadLine(data, pos);
    out += "  " + line + "\r\n";
    if (line.empty() || AtEnd(data, pos)) return out;
  }
}

// The generator as documented: state * 134775813 + 1, the upper 16 bits modulo the bound.
struct Generator {
  uint32_t State;
  uint16_t Below(uint16_t bound) {
    State = State * 134775813u + 1u;
    return bound == 0 ? 0 : static_cast<uint16_t>((State >> 16) % bound);
  }
};

inline uint32_t SeedOf(uint16_t hour, uint16_t minute, uint16_t second, uint16_t hundredths) {
  return ((uint32_t{second} * 256u + hundredths) << 16) |
         ((uint32_t{hour} * 256u + minute) & 0xFFFFu);
}

inline uint32_t Fnv(const std::string& bytes) {
  uint32_t hash = 2166136261u;
  for (const char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  return hash;
}

}  // namespace model
