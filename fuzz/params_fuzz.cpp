// The parameter reader over arbitrary command tails. The first input byte picks the flags, the
// rest is the tail (cut at 255, as the tail is). For every tail:
// - nothing reads outside a text: each text handed to the reader lies in a buffer whose bytes
//   behind its length are poisoned for the address sanitizer, and every result is computed
//   twice, with two different fillings behind the length, and must not differ;
// - no result is longer than the text it came from, word positions stay inside the text plus
//   one, the parameter index only moves forward and never passes the larger of the parameter
//   count and the tail's word count, and a read with no parameter left gives the empty text;
// - ExpandCodes agrees with a model of the #nnn rule, and ParseCommandLine (on the in-memory
//   host) accepts exactly a second parameter that begins with /s or /S.
#include <cstdint>
#include <cstring>
#include <string>

#include "driver/command_line.h"
#include "fuzz_check.h"
#include "memory_host.h"
#include "support/params.h"
#include "support/short_string.h"

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace {

std::string Str(const ShortString& s) {
  return std::string(reinterpret_cast<const char*>(&s.Data[1]), s.Length());
}

// A text whose bytes behind its length hold fill and are poisoned.
class GuardedText {
 public:
  GuardedText(const std::string& bytes, uint8_t fill) : text_(new ShortString) {
    const size_t length = bytes.size() > 255 ? 255 : bytes.size();
    std::memset(text_->Data, fill, sizeof text_->Data);
    text_->Data[0] = static_cast<uint8_t>(length);
    std::memcpy(&text_->Data[1], bytes.data(), length);
    ASAN_POISON_MEMORY_REGION(&text_->Data[length + 1], 255 - length);
  }
  ~GuardedText() {
    ASAN_UNPOISON_MEMORY_REGION(text_->Data, sizeof text_->Data);
    delete text_;
  }
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;
  const ShortString& operator*() const { return *text_; }

 private:
  ShortString* text_;
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The #nnn rule: a # with a digit behind it and up to four digits give one character, the
// value modulo 256.
std::string ModelCodes(const std::string& s) {
  std::string r;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '#' && i + 1 < s.size() && IsDigit(s[i + 1])) {
      ++i;
      int value = 0;
      for (int digits = 0; digits < 4 && i < s.size() && IsDigit(s[i]); ++digits, ++i) {
        value = value * 10 + (s[i] - '0');
      }
      r += static_cast<char>(value % 256);
    } else {
      r += s[i++];
    }
  }
  return r;
}

int WordCount(const std::string& s) {
  int words = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!IsBlank(s[i]) && (i == 0 || IsBlank(s[i - 1]))) ++words;
  }
  return words;
}

std::string Num(long v) {
  return std::to_string(v);
}

// Every reader routine on the tail; the results in one text, checked as they come.
std::string Exercise(const std::string& bytes, uint8_t fill, uint8_t flags) {
  const GuardedText guarded(bytes, fill);
  const ShortString& tail = *guarded;
  const std::string t = Str(tail);
  const int length = tail.Length();
  std::string log;

  const int16_t count = ParamCount(tail);
  FUZZ_CHECK(count >= 0 && count <= (length + 1) / 2, "count " + Num(count));
  for (int16_t n = 0; n <= count + 1; ++n) {
    const std::string p = Str(ParamStr(tail, n));
    FUZZ_CHECK((n >= 1 && n <= count) == !p.empty(), "parameter " + Num(n));
    FUZZ_CHECK(static_cast<int>(p.size()) <= length, "parameter " + Num(n) + " too long");
    for (const char c : p) FUZZ_CHECK(static_cast<uint8_t>(c) > 32, "separator in a parameter");
    FUZZ_CHECK(t.find(p) != std::string::npos, "parameter " + Num(n) + " not from the tail");
    log += p + '\x01';
  }

  const int words = WordCount(t);
  for (int16_t n = 1; n <= words + 1; ++n) {
    int start = -1;
    const std::string w = Str(NthWord(tail, n, start));
    if (n <= words) {
      FUZZ_CHECK(start >= 1 && start <= length && !w.empty(),
                 "word " + Num(n) + " at " + Num(start));
      FUZZ_CHECK(t.compare(static_cast<size_t>(start - 1), w.size(), w) == 0,
                 "word " + Num(n) + " is not the text at its start");
      const size_t after = static_cast<size_t>(start - 1) + w.size();
      FUZZ_CHECK((start == 1 || IsBlank(t[static_cast<size_t>(start - 2)])) &&
                     (after == t.size() || IsBlank(t[after])),
                 "word " + Num(n) + " is not a whole word");
    } else {
      FUZZ_CHECK(w.empty() && start == length + 1, "word past the last: " + Num(start));
    }
    log += w + '\x02' + Num(start);
  }

  const std::string expanded = Str(ExpandCodes(tail, true));
  FUZZ_CHECK(expanded == ModelCodes(t), "ExpandCodes " + fuzzcheck::Shown(expanded) + "\nmodel " +
                                            fuzzcheck::Shown(ModelCodes(t)));
  FUZZ_CHECK(Str(ExpandCodes(tail, false)) == t, "ExpandCodes without codes changed the text");
  log += expanded + '\x03';

  for (int16_t start = 1; start <= count; ++start) {
    int16_t index = start;
    const std::string q = Str(QuotedParam(tail, index));
    // The index moves by words of the tail, which control bytes can make more than parameters.
    FUZZ_CHECK(static_cast<int>(q.size()) <= length && index >= start &&
                   index <= (start > words ? start : words),
               "QuotedParam from " + Num(start) + " gave index " + Num(index));
    log += q + '\x04' + Num(index);
  }

  // Reads one after another, from the index the caller uses (2) or from the flag's choice.
  const bool quotesOn = (flags & 1) != 0;
  const bool codesOn = (flags & 2) != 0;
  int16_t index = static_cast<int16_t>((flags & 4) != 0 ? 2 : (flags >> 3) % (count + 2));
  for (int reads = 0; reads <= count + 1; ++reads) {
    const int16_t before = index;
    const std::string r = Str(NextParam(tail, index, quotesOn, codesOn));
    FUZZ_CHECK(static_cast<int>(r.size()) <= length, "NextParam result longer than the tail");
    if (count <= before) {
      FUZZ_CHECK(r.empty() && index == before, "a read with no parameter left");
    } else {
      FUZZ_CHECK(index > before && index <= (count > words ? count : words),
                 "index " + Num(before) + " -> " + Num(index));
      if (!quotesOn) {
        const GuardedText p(Str(ParamStr(tail, index)), fill);
        FUZZ_CHECK(index == before + 1 && r == Str(ExpandCodes(*p, codesOn)),
                   "without quotes the read is the next parameter");
      }
    }
    log += r + '\x05' + Num(index);
  }
  return log;
}

// ParseCommandLine on the in-memory host: accepts the command line exactly when the second
// parameter begins with /s or /S; the header text is never longer than the tail.
void CheckCommandLine(const std::string& bytes) {
  memhost::Install();
  memhost::SetCommandTail(bytes);
  int status = -1;
  static TextChannel out;
  CommandLine decided{};
  try {
    decided = ParseCommandLine(out);
  } catch (const memhost::RunEnded& ended) {
    status = ended.Status;
  }
  const ShortString tail = TextOfBytes(bytes.data(), static_cast<int>(bytes.size()));
  const std::string second = Str(ParamStr(tail, 2));
  const bool isSwitch =
      second.size() >= 2 && second[0] == '/' && (second[1] == 's' || second[1] == 'S');
  if (ParamCount(tail) == 0) {
    FUZZ_CHECK(status == -1 && !decided.HeaderWanted, "no parameters: status " + Num(status));
  } else if (!isSwitch) {
    FUZZ_CHECK(status == 2, "not the switch: status " + Num(status));
    FUZZ_CHECK(memhost::ConsoleText() ==
                   "Correct syntax is QORL <filename> /S \"String to insert\" (With quotes) or\r\n"
                   "QORL for local display\r\n",
               fuzzcheck::Shown(memhost::ConsoleText()));
  } else {
    FUZZ_CHECK(status == -1 && decided.HeaderWanted && decided.HeaderText.Length() <= tail.Length(),
               "the switch: status " + Num(status));
    FUZZ_CHECK(memhost::ConsoleText().empty(), fuzzcheck::Shown(memhost::ConsoleText()));
  }
  memhost::Restore();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1 > 255 ? 255 : size - 1);
  const std::string withDigits = Exercise(bytes, '7', flags);
  const std::string withQuotes = Exercise(bytes, '"', flags);
  const std::string withBlanks = Exercise(bytes, ' ', flags);
  FUZZ_CHECK(withDigits == withQuotes && withQuotes == withBlanks,
             "a result depends on bytes behind the end of the tail");
  CheckCommandLine(bytes);
  return 0;
}
