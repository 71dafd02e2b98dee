// The collections of the benchmark and an independent reading of them.
#include "collection.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace qorlbench {
namespace {

// Syllables of no language; words are two or three of them.
constexpr std::array<const char*, 24> kSyllables = {
    "ka",  "lo", "mir", "tes", "van", "qu",  "el", "dor", "si", "pa",  "nuk", "ra",
    "fen", "o",  "bli", "zat", "mu",  "gre", "ti", "hal", "wo", "sep", "ix",  "ban"};

// Each draw moves State on, so adding, dropping or reordering a call to Next changes the bytes
// that follow for the same seed.
struct Generator {
  uint32_t State;
  uint32_t Next(uint32_t bound) {
    // Unsigned arithmetic wraps modulo 2^32, so a seed replays the same sequence everywhere. The
    // low eight bits are shifted out because the low bits of such a generator repeat after short
    // periods. The bound must not be 0.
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
  // Width 40 gives a target of 36 to 44, and the last word may run past it. A width of at least 5
  // keeps the target at 1 or more, so no text line comes out empty and reads as a separator.
  const int target = width - 4 + static_cast<int>(random.Next(9));
  while (static_cast<int>(line.size()) < target) {
    if (!line.empty() && line.back() != ' ') line += ' ';
    line += Word(random);
  }
  // Width 255 can aim at up to 259 characters, hence the cut. It comes before the trailing blanks
  // are dropped because it can itself leave one at the end.
  if (line.size() > kMostCharacters) line.resize(kMostCharacters);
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
    // With 5 lines remaining and a draw of 4, one line would be left over, so the entry shrinks to
    // 3, followed by a separator and one text line. With 2 remaining and a draw of 1 it grows to
    // 2.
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
  while (pos < data.size() && line < kMostLines) {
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
  if (realIndex.size() < 2) return std::string();
  // The two characters are listed one by one because a small line number has a zero high byte,
  // which would end a C string.
  return std::string{static_cast<char>(line & 0xFF), static_cast<char>((line >> 8) & 0xFF)};
}

int16_t LastEmptyLine(const std::string& realIndex) {
  if (realIndex.size() < 2) return 0;
  // IndexFor writes its records in rising order, so the last one names the last empty line.
  const size_t at = realIndex.size() - 2;
  // Without the uint8_t casts a signed char of 0xFF would widen to -1 and spoil the other byte.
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
    // The line is added before the test for an empty one, so the closing empty line is written
    // too: for an entry "ab" the result is "  ab", then a line of two blanks.
    out += "  " + text + "\r\n";
    pos = lf == std::string::npos ? data.size() : lf + 1;
    if (text.empty()) break;
  }
  return out;
}

namespace {

// A line of data: where it starts, where its LF stands (or the data's size), and its text with
// the CR bytes dropped.
struct Line {
  size_t Start;
  size_t End;
  size_t Next;  // offset after the LF, or the data's size
};

// Lines are cut at LF alone, so their numbers match those of IndexFor as long as data holds no
// byte 26. Data ending in LF gets no extra empty line: "a\n" gives one Line of 0, 1, 2.
std::vector<Line> LinesOf(const std::string& data) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < data.size()) {
    const size_t lf = data.find('\n', pos);
    const size_t end = lf == std::string::npos ? data.size() : lf;
    lines.push_back(Line{pos, end, lf == std::string::npos ? data.size() : lf + 1});
    pos = lines.back().Next;
  }
  return lines;
}

std::string TextOf(const std::string& data, const Line& line) {
  std::string text;
  for (size_t i = line.Start; i < line.End; ++i) {
    if (data[i] != '\r') text += data[i];
  }
  return text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Splits text at LF; a last piece without LF counts when it is not empty.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t lf = text.find('\n', pos);
    if (lf == std::string::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, lf - pos));
    pos = lf + 1;
  }
  return lines;
}

// Pieces of at most 255 characters: each ends after the last blank that leaves at least half the
// width in it, else after 255 characters, moved back off the inside of a UTF-8 sequence. Joined
// again, the pieces give the line.
std::vector<std::string> SplitLong(const std::string& line) {
  std::vector<std::string> pieces;
  std::string rest = line;
  constexpr size_t kHalf = kMostCharacters / 2;
  while (rest.size() > kMostCharacters) {
    // The search starts at index 254, so a piece that keeps its blank has at most 255 characters.
    // In a line of 300 whose last blank in reach is at 200, the pieces hold 201 and 99.
    size_t cut = rest.rfind(' ', kMostCharacters - 1);
    if (cut != std::string::npos && cut + 1 >= kHalf) {
      ++cut;
    } else {
      // The byte at cut would begin the next piece, so the cut moves back while that is a UTF-8
      // continuation byte. Stopping at kHalf bounds the walk when the bytes are not UTF-8.
      cut = kMostCharacters;
      while (cut > kHalf && (static_cast<uint8_t>(rest[cut]) & 0xC0) == 0x80) --cut;
    }
    pieces.push_back(rest.substr(0, cut));
    rest.erase(0, cut);
  }
  pieces.push_back(rest);
  return pieces;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "name #3, name #17, ... (and N more)": the first few of a list of places.
std::string FirstFew(const std::vector<std::string>& places) {
  constexpr size_t kShown = 6;
  std::string text;
  for (size_t i = 0; i < places.size() && i < kShown; ++i) text += (i > 0 ? ", " : "") + places[i];
  if (places.size() > kShown) text += ", and " + std::to_string(places.size() - kShown) + " more";
  return text;
}

}  // namespace

std::vector<OfferedEntry> OfferedEntries(const std::string& data, const std::string& index) {
  const std::vector<Line> lines = LinesOf(data);
  std::vector<OfferedEntry> entries;
  for (size_t r = 0; r + 1 < index.size(); r += 2) {
    const int16_t separator = static_cast<int16_t>(static_cast<uint8_t>(index[r]) |
                                                   (static_cast<uint8_t>(index[r + 1]) << 8));
    OfferedEntry entry{separator, "", data.size(), ""};
    // Separators count from 1 and lines from 0, so the separator's number is already the index of
    // the line behind it.
    size_t at = static_cast<size_t>(separator);  // the entry's first line, counted from 0
    if (at >= lines.size()) entry.Output = "  \x1a\r\n";
    for (; at < lines.size(); ++at) {
      const std::string text = TextOf(data, lines[at]);
      entry.Output += "  " + text + "\r\n";
      entry.ReadEnd = lines[at].Next;
      // Output and ReadEnd already include the empty line here, while FortuneText is left without
      // it.
      if (text.empty()) break;
      entry.FortuneText += text + "\n";
      if (lines[at].Next == data.size()) break;
    }
    entries.push_back(entry);
  }
  return entries;
}

std::string PercentCopy(const std::vector<OfferedEntry>& entries) {
  std::string copy;
  bool first = true;
  for (const OfferedEntry& entry : entries) {
    if (entry.FortuneText.empty()) continue;
    // The mark goes only between entries with text: "a\n", "" and "b\n" give "a\n%\nb\n".
    if (!first) copy += "%\n";
    copy += entry.FortuneText;
    first = false;
  }
  return copy;
}

std::string ConvertCookies(const std::vector<std::string>& paths, std::string* report) {
  std::string data = "\r\n";
  int used = 1;  // the empty line in front of the first entry
  int taken = 0;
  int blankLines = 0;
  int leftOutCookies = 0;
  std::vector<std::string> split, dropped, whole, leftOutFiles;
  // The place of the first cookie that did not fit; once set, it also serves as the flag that
  // nothing more is taken.
  std::string cut;
  for (const std::string& path : paths) {
    const std::string name = BaseName(path);
    std::vector<std::vector<std::string>> cookies(1);
    for (const std::string& line : SplitLines(ReadFile(path))) {
      if (line == "%") {
        cookies.emplace_back();
      } else {
        cookies.back().push_back(line);
      }
    }
    const bool fullBefore = !cut.empty();
    int number = 0;
    for (std::vector<std::string>& cookie : cookies) {
      // Counted before any skip, so a number in the report matches the cookie's position between
      // the % lines, empty ones included.
      ++number;
      while (!cookie.empty() && cookie.back().empty()) cookie.pop_back();
      size_t first = 0;
      while (first < cookie.size() && cookie[first].empty()) ++first;
      cookie.erase(cookie.begin(), cookie.begin() + static_cast<long>(first));
      if (cookie.empty()) continue;
      // Later cookies are left out even if short enough to fit, so the collection stays an
      // unbroken run of the input apart from the dropped ones.
      if (!cut.empty()) {
        ++leftOutCookies;
        continue;
      }
      const std::string place = name + " #" + std::to_string(number);
      bool control = false;
      bool wasSplit = false;
      int blanks = 0;
      std::vector<std::string> converted;
      for (const std::string& line : cookie) {
        // The length 3 is given because the set begins with a zero byte.
        if (line.find_first_of(std::string("\0\r\x1a", 3)) != std::string::npos) control = true;
        if (line.empty()) {
          converted.push_back(" ");
          ++blanks;
          continue;
        }
        const std::vector<std::string> pieces = SplitLong(line);
        wasSplit = wasSplit || pieces.size() > 1;
        converted.insert(converted.end(), pieces.begin(), pieces.end());
      }
      if (control) {
        dropped.push_back(place);
        continue;
      }
      // The extra line is the separator, which the first cookie already has in the opening empty
      // line. Cookies of 3 and 2 lines need 3 and 3, taking used from 1 to 4 to 7. The test on
      // taken must match the one that writes the separator.
      const int needed = static_cast<int>(converted.size()) + (taken > 0 ? 1 : 0);
      if (used + needed > kMostLines) {
        cut = place;
        ++leftOutCookies;
        continue;
      }
      if (taken > 0) data += "\r\n";
      for (const std::string& line : converted) data += line + "\r\n";
      used += needed;
      ++taken;
      blankLines += blanks;
      if (wasSplit) split.push_back(place);
    }
    // The file in which the cut falls goes into neither list; the report names it through cut.
    if (cut.empty()) {
      whole.push_back(name);
    } else if (fullBefore) {
      leftOutFiles.push_back(name);
    }
  }
  std::string text = std::to_string(taken) + " cookies in " + std::to_string(used) + " lines, " +
                     std::to_string(data.size()) +
                     " bytes. Taken whole: " + std::to_string(whole.size()) + " files (" +
                     FirstFew(whole) + ").";
  if (!cut.empty()) {
    text += "\n  Cut at " + cut + ", which would pass line 32,767: left out " +
            std::to_string(leftOutCookies) + " cookies, the rest of that file and " +
            std::to_string(leftOutFiles.size()) + " more files (" + FirstFew(leftOutFiles) + ").";
  }
  text += "\n  " + std::to_string(blankLines) +
          " empty lines inside cookies written as one blank, so that each cookie stays one entry.";
  text += "\n  Lines of more than 255 characters split: " +
          (split.empty() ? std::string("none") : FirstFew(split)) + ".";
  text += "\n  Cookies dropped for byte 0, CR or byte 26: " +
          (dropped.empty() ? std::string("none") : FirstFew(dropped)) + ".";
  *report = text;
  return data;
}

}  // namespace qorlbench
