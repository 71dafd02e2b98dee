// Writes a synthetic collection, and optionally its index or a planted index, for measuring runs.
//   qorl_bench_generate [--lines N] [--width W] [--seed S] [--index FILE] [--planted FILE] OUT
// --index writes the index the program would build; --planted writes an index of one record
// naming the last empty line, so every run prints the last entry.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "collection.h"

namespace {

bool WriteFile(const char* path, const std::string& bytes) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

int Usage() {
  std::fprintf(stderr,
               "usage: qorl_bench_generate [--lines N] [--width W] [--seed S] [--index FILE] "
               "[--planted FILE] OUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  qorlbench::CollectionShape shape;
  const char* out = nullptr;
  const char* indexPath = nullptr;
  const char* plantedPath = nullptr;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--lines") == 0 && hasValue) {
      shape.Lines = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--width") == 0 && hasValue) {
      shape.Width = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--seed") == 0 && hasValue) {
      shape.Seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--index") == 0 && hasValue) {
      indexPath = argv[++i];
    } else if (std::strcmp(argv[i], "--planted") == 0 && hasValue) {
      plantedPath = argv[++i];
    } else if (argv[i][0] != '-' && out == nullptr) {
      out = argv[i];
    } else {
      return Usage();
    }
  }
  if (out == nullptr || shape.Lines < 1 || shape.Width < 5 || shape.Width > 255) return Usage();

  const std::string data = qorlbench::MakeCollection(shape);
  const std::string index = qorlbench::IndexFor(data);
  if (!WriteFile(out, data) || (indexPath != nullptr && !WriteFile(indexPath, index)) ||
      (plantedPath != nullptr &&
       !WriteFile(plantedPath, qorlbench::PlantedIndex(index, qorlbench::LastEmptyLine(index))))) {
    std::perror("qorl_bench_generate");
    return 1;
  }
  std::printf("%s: %d lines, %zu bytes, %zu empty lines\n", out, shape.Lines, data.size(),
              index.size() / 2);
  return 0;
}
