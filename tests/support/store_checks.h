// Helpers for the entry-store tests: exact byte comparison with a hex dump of both sides, a
// readable rendering of lines, whole runs on the in-memory host, and an independent model of the
// random generator to predict draws with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "driver/run.h"
#include "memory_host.h"
#include "printable_bytes.h"

namespace storecheck {

// The program's files as the in-memory host names them.
inline const std::string kDataPath = "C:\\QORL\\qorl.dat";
inline const std::string kIndexPath = "C:\\QORL\\qorl.idx";

// Sixteen bytes a row: offset, hex, then the printable characters.
inline std::string HexDump(const std::string& bytes) {
  std::string out;
  char cell[16];
  for (size_t row = 0; row < bytes.size() || (row == 0 && bytes.empty()); row += 16) {
    std::snprintf(cell, sizeof cell, "  %06zx ", row);
    out += cell;
    std::string shown;
    for (size_t i = row; i < row + 16; ++i) {
      if (i < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        std::snprintf(cell, sizeof cell, " %02x", c);
        out += cell;
        shown += (c >= 32 && c < 127) ? static_cast<char>(c) : '.';
      } else {
        out += "   ";
      }
    }
    out += "  |" + shown + "|\n";
    if (bytes.empty()) break;
  }
  return out;
}

// For EXPECT_TRUE(SameBytes(actual, expected)): on a mismatch, both sides as hex dumps and the
// offset of the first difference.
inline ::testing::AssertionResult SameBytes(const std::string& actual,
                                            const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t first = 0;
  while (first < actual.size() && first < expected.size() && actual[first] == expected[first]) {
    ++first;
  }
  return ::testing::AssertionFailure()
         << "bytes differ at offset " << first << " (actual " << actual.size()
         << " bytes, expected " << expected.size() << ")\nactual:\n"
         << HexDump(actual) << "expected:\n"
         << HexDump(expected);
}

// A line with every byte outside printable ASCII shown as <XX>.
inline std::string Printable(const std::string& bytes) {
  return PrintableBytes(bytes);
}

// Runs one of the program's routines on the in-memory host: -1 when it returned, else the
// status the run ended with.
inline int StatusOf(void (*routine)()) {
  try {
    routine();
  } catch (const memhost::RunEnded& ended) {
    return ended.Status;
  }
  return -1;
}

// Runs the whole program once on the in-memory host.
inline int RunOnce() {
  return StatusOf(RunProgram);
}

// The generator as documented, kept apart from the program's own code: every draw steps the
// state to state * 134775813 + 1 and yields the upper 16 bits modulo the bound (0 for bound 0).
struct ModelGenerator {
  uint32_t State;

  uint16_t Below(uint16_t bound) {
    State = State * 134775813u + 1u;
    return bound == 0 ? 0 : static_cast<uint16_t>((State >> 16) % bound);
  }

  // The first odd value drawn below size, as the selection draws its position.
  uint32_t OddPosition(uint16_t size) {
    for (;;) {
      const uint32_t p = Below(size);
      if (p % 2 == 1) return p;
    }
  }
};

// The seed the program takes from a clock reading.
inline uint32_t SeedOfClock(uint16_t hour, uint16_t minute, uint16_t second, uint16_t hundredths) {
  return ((uint32_t{second} * 256u + hundredths) << 16) |
         ((uint32_t{hour} * 256u + minute) & 0xFFFFu);
}

// A packed file stamp: date word (years from 1980, month, day) high, time word (hour, minute,
// two-second units) low.
inline uint32_t PackedStamp(int year, int month, int day, int hour, int minute, int second) {
  const uint32_t date = (uint32_t(year - 1980) << 9) | (uint32_t(month) << 5) | uint32_t(day);
  const uint32_t time = (uint32_t(hour) << 11) | (uint32_t(minute) << 5) | uint32_t(second / 2);
  return (date << 16) | time;
}

// A 16-bit little-endian record.
inline std::string Record(int line) {
  const uint16_t v = static_cast<uint16_t>(line);
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// The records of an index, in order.
inline std::string Records(const std::vector<int>& lines) {
  std::string out;
  for (const int line : lines) out += Record(line);
  return out;
}

// Lines of text that take up exactly n bytes (n of 65 or more, or a multiple of 64), each ended
// by LF, none empty and none longer than 64 characters: what follows them starts a line at
// offset n, at a chosen place before or after a boundary of the reader's 65,536-byte fills.
// Every line differs from the one before it, so that a line lost or read twice shows.
inline std::vector<std::string> FillerLines(size_t n) {
  constexpr size_t kLine = 64;  // bytes of a line, its LF included
  std::vector<std::string> lines;
  size_t first = n % kLine;
  if (first == 1) first += kLine;  // a line of its LF alone would be empty
  if (first > 0) lines.push_back(std::string(first - 1, '#'));
  for (size_t at = first; at < n; at += kLine)
    lines.push_back(std::string(kLine - 1, static_cast<char>('A' + lines.size() % 26)));
  return lines;
}

inline std::string Filler(size_t n) {
  std::string bytes;
  for (const std::string& line : FillerLines(n)) bytes += line + "\n";
  return bytes;
}

// For EXPECT_TRUE(IsFailureReport(output, 101)): output is exactly one runtime failure report
// with that failure number, "Runtime error NNN at XXXX:XXXX." and CR LF.
inline ::testing::AssertionResult IsFailureReport(const std::string& output, int failure) {
  char number[8];
  std::snprintf(number, sizeof number, "%03d", failure);
  const std::regex form(std::string("Runtime error ") + number +
                        " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
  if (std::regex_match(output, form)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not the report of failure " << number << ":\n"
                                       << HexDump(output);
}

}  // namespace storecheck
