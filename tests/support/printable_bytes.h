// Bytes made readable in a failure message: every byte outside printable ASCII (and '<') as
// <XX>, so that a byte 26 or a NUL stays visible.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

inline std::string PrintableBytes(const std::string& bytes) {
  std::string out;
  char cell[8];
  for (const char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 32 && c < 127 && c != '<') {
      out += ch;
    } else {
      std::snprintf(cell, sizeof cell, "<%02X>", c);
      out += cell;
    }
  }
  return out;
}
