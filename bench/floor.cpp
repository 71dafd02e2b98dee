// The floors: the least a run of the program could do with the same files, for the benchmark to
// set the program against.
//   qorl_bench_floor show DATA LINE
//   qorl_bench_floor build DATA INDEX SYNC LINE        SYNC: none, fsync, fdatasync, plus "+dir"
// show: opens DATA, reads it with 64 KiB reads up to the end of the entry after line LINE (an
// empty line) and writes that entry to standard output as the program does (two blanks before
// each line, CR dropped, CR LF after it) in one write.
// build: reads DATA whole with 64 KiB reads, writes a record for each empty line of the first
// 32,767 lines to INDEX.new in one write, syncs it as SYNC says, renames it to INDEX (and syncs
// the directory with "+dir"), then does what show does.
// It knows only what the benchmark's collections hold: no byte 26, no line of more than 255
// characters. It allocates nothing and uses no stdio, so that it costs what the system does.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kReadSize = 65536;
constexpr long kMostLines = 32767;
constexpr size_t kIndexCapacity = 2 * kMostLines;
constexpr char kIndent[] = "  ";
constexpr char kLineEnd[] = "\r\n";
constexpr char kEndMarkerLine[] = "  \x1a\r\n";
constexpr size_t kOutputCapacity = kReadSize;

unsigned char Block[kReadSize];
unsigned char Records[kIndexCapacity];
char Output[kOutputCapacity];
size_t OutputUsed = 0;
char PathText[4096];

[[noreturn]] void Fail(const char* what) {
  const ssize_t ignored = write(2, what, strlen(what));
  (void)ignored;
  _exit(1);
}

void WriteAll(int fd, const void* bytes, size_t count) {
  const char* at = static_cast<const char*>(bytes);
  while (count > 0) {
    const ssize_t done = write(fd, at, count);
    if (done <= 0) Fail("qorl_bench_floor: write failed\n");
    at += done;
    count -= static_cast<size_t>(done);
  }
}

// Output gathers the entry; it goes out in one write unless an entry is larger than a block.
void Put(const char* bytes, size_t count) {
  if (OutputUsed + count > kOutputCapacity) {
    WriteAll(1, Output, OutputUsed);
    OutputUsed = 0;
  }
  memcpy(Output + OutputUsed, bytes, count);
  OutputUsed += count;
}

size_t ReadBlock(int fd) {
  const ssize_t got = read(fd, Block, sizeof Block);
  if (got < 0) Fail("qorl_bench_floor: read failed\n");
  return static_cast<size_t>(got);
}

// Skips line lines, then writes the entry behind them, up to and including the next empty line
// or to the end of the data; the end marker line when nothing follows the skipped lines.
void ShowEntry(const char* dataPath, long line) {
  const int fd = open(dataPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("qorl_bench_floor: cannot open the data\n");
  size_t got = ReadBlock(fd);
  size_t pos = 0;
  for (long skipped = 0; skipped < line && got > 0;) {
    const void* lf = memchr(Block + pos, '\n', got - pos);
    if (lf == nullptr) {
      got = ReadBlock(fd);
      pos = 0;
      continue;
    }
    pos = static_cast<size_t>(static_cast<const unsigned char*>(lf) - Block) + 1;
    ++skipped;
    if (pos == got) {
      got = ReadBlock(fd);
      pos = 0;
    }
  }
  bool lineOpen = false;  // two blanks written, the line's end not yet
  bool textInLine = false;
  bool anyLine = false;
  for (;;) {
    if (pos == got) {
      got = ReadBlock(fd);
      pos = 0;
      if (got == 0) break;
    }
    if (!lineOpen) {
      Put(kIndent, 2);
      lineOpen = true;
      textInLine = false;
    }
    const unsigned char* start = Block + pos;
    const void* found = memchr(start, '\n', got - pos);
    const size_t end = found == nullptr
                           ? got
                           : static_cast<size_t>(static_cast<const unsigned char*>(found) - Block);
    // The text between the CR bytes, a run at a time.
    while (pos < end) {
      const void* cr = memchr(Block + pos, '\r', end - pos);
      const size_t stop =
          cr == nullptr ? end : static_cast<size_t>(static_cast<const unsigned char*>(cr) - Block);
      if (stop > pos) {
        Put(reinterpret_cast<const char*>(Block) + pos, stop - pos);
        textInLine = true;
      }
      pos = stop == end ? end : stop + 1;
    }
    if (found == nullptr) continue;
    ++pos;
    Put(kLineEnd, 2);
    lineOpen = false;
    anyLine = true;
    if (!textInLine) break;
  }
  if (lineOpen) {
    // A last line without LF; when it held only CR bytes, the end marker stands in it.
    if (!textInLine) Put(kEndMarkerLine + 2, 1);
    Put(kLineEnd, 2);
  } else if (!anyLine) {
    Put(kEndMarkerLine, sizeof kEndMarkerLine - 1);
  }
  WriteAll(1, Output, OutputUsed);
  OutputUsed = 0;
  close(fd);
}

// The index of the first 32,767 lines: a record for each line ended by LF whose bytes are all CR.
size_t BuildRecords(const char* dataPath) {
  const int fd = open(dataPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("qorl_bench_floor: cannot open the data\n");
  long lines = 0;
  size_t records = 0;
  bool textInLine = false;
  while (lines < kMostLines) {
    const size_t got = ReadBlock(fd);
    if (got == 0) break;
    size_t pos = 0;
    while (pos < got && lines < kMostLines) {
      const void* found = memchr(Block + pos, '\n', got - pos);
      const size_t end =
          found == nullptr ? got
                           : static_cast<size_t>(static_cast<const unsigned char*>(found) - Block);
      for (size_t i = pos; i < end && !textInLine; ++i) textInLine = Block[i] != '\r';
      if (found == nullptr) break;
      ++lines;
      if (!textInLine) {
        Records[records++] = static_cast<unsigned char>(lines & 0xFF);
        Records[records++] = static_cast<unsigned char>(lines >> 8);
      }
      textInLine = false;
      pos = end + 1;
    }
  }
  close(fd);
  return records;
}

void Sync(int fd, const char* how) {
  if (strncmp(how, "fsync", 5) == 0) {
    if (fsync(fd) != 0) Fail("qorl_bench_floor: fsync failed\n");
  } else if (strncmp(how, "fdatasync", 9) == 0) {
    if (fdatasync(fd) != 0) Fail("qorl_bench_floor: fdatasync failed\n");
  } else if (strncmp(how, "none", 4) != 0) {
    Fail("qorl_bench_floor: SYNC is none, fsync or fdatasync, optionally with +dir\n");
  }
}

void BuildIndex(const char* dataPath, const char* indexPath, const char* sync) {
  const size_t size = BuildRecords(dataPath);
  const size_t length = strlen(indexPath);
  if (length + 5 > sizeof PathText) Fail("qorl_bench_floor: index path too long\n");
  memcpy(PathText, indexPath, length);
  memcpy(PathText + length, ".new", 5);
  const int fd = open(PathText, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("qorl_bench_floor: cannot create the new index\n");
  WriteAll(fd, Records, size);
  Sync(fd, sync);
  if (close(fd) != 0) Fail("qorl_bench_floor: close failed\n");
  if (std::rename(PathText, indexPath) != 0) Fail("qorl_bench_floor: rename failed\n");
  if (strstr(sync, "+dir") != nullptr) {
    char* slash = strrchr(PathText, '/');
    if (slash == nullptr) {
      PathText[0] = '.';
      PathText[1] = '\0';
    } else {
      slash[slash == PathText ? 1 : 0] = '\0';
    }
    const int directory = open(PathText, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0 || fsync(directory) != 0) Fail("qorl_bench_floor: directory sync failed\n");
    close(directory);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "show") == 0) {
    ShowEntry(argv[2], atol(argv[3]));
    return 0;
  }
  if (argc == 6 && strcmp(argv[1], "build") == 0) {
    BuildIndex(argv[2], argv[3], argv[4]);
    ShowEntry(argv[2], atol(argv[5]));
    return 0;
  }
  Fail(
      "usage: qorl_bench_floor show DATA LINE\n"
      "       qorl_bench_floor build DATA INDEX none|fsync|fdatasync[+dir] LINE\n");
}
