// The floor: the least a run of the program could do with the same file. It opens the file,
// reads it with 128-byte reads as the program's data channel does, once per pass, optionally
// writes 2-byte records one system write each, and writes one line.
//   qorl_bench_floor FILE LIMIT... [--records N RECORDFILE]
// Each LIMIT is one pass: the bytes to read from the start ("all" for the whole file), rounded up
// to whole 128-byte reads, the file opened afresh for each pass.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qorl_bench_floor FILE LIMIT... [--records N RECORDFILE]\n");
    return 2;
  }
  unsigned char buffer[128];
  long total = 0;
  long records = 0;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--records") == 0 && i + 2 < argc) {
      records = std::atol(argv[i + 1]);
      const int out = open(argv[i + 2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0) return 1;
      const unsigned char record[2] = {1, 0};
      for (long r = 0; r < records; ++r) {
        if (write(out, record, 2) != 2) return 1;
      }
      if (close(out) != 0) return 1;
      i += 2;
      continue;
    }
    const long limit = std::strcmp(argv[i], "all") == 0 ? -1 : std::atol(argv[i]);
    const int fd = open(argv[1], O_RDONLY);
    if (fd < 0) return 1;
    long passBytes = 0;
    while (limit < 0 || passBytes < limit) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got < 0) return 1;
      if (got == 0) break;
      passBytes += got;
    }
    close(fd);
    total += passBytes;
  }
  std::printf("%ld bytes read, %ld records written\n", total, records);
  return 0;
}
