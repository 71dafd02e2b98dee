// The system calls of a run where they decide its speed, seen with strace: QORL.DAT read in
// blocks of 65,536 bytes, and names in capitals found without reading the directory.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "trace.h"

namespace e2e {
namespace {

constexpr char kTraceName[] = "trace.log";

// Lines of 63 letters and LF, then an empty line and the last entry; the index names that
// empty line, so the run reads QORL.DAT to its end.
struct Collection {
  std::string Data;
  int LastEmptyLine;
};

Collection Lines(int count) {
  Collection c;
  for (int line = 0; line < count; ++line) {
    c.Data += std::string(63, static_cast<char>('a' + line % 26)) + "\n";
  }
  c.Data += "\nlast\n";
  c.LastEmptyLine = count + 1;
  return c;
}

std::vector<Call> TracedRun(const Sandbox& sandbox, const std::string& calls) {
  const RunResult run = sandbox.Run(Invocation{
      .Prefix = {"strace", "-f", "-qq", "-s", "0", "-o", sandbox.Path(kTraceName), "-e",
                 "trace=" + calls},
  });
  EXPECT_EQ(0, run.Status);
  EXPECT_BYTES(Indented({"last"}), run.Out);
  return ParseTrace(sandbox.Read(kTraceName).value_or(""));
}

bool NamesTheData(const Call& call) {
  const std::string path = call.QuotedPath();
  return path.size() >= 8 && path.compare(path.size() - 8, 8, "QORL.DAT") == 0;
}

// The counts asked of every read of QORL.DAT, from its opens to its close.
std::vector<long> DataReads(const std::vector<Call>& calls) {
  std::vector<long> asked;
  int dataHandle = -1;
  for (const Call& call : calls) {
    if (call.Name == "openat" && !call.Failed && NamesTheData(call)) {
      dataHandle = static_cast<int>(call.Value);
    } else if (call.Name == "close" && call.FirstArgument() == dataHandle) {
      dataHandle = -1;
    } else if (call.Name == "read" && call.FirstArgument() == dataHandle) {
      asked.push_back(std::atol(call.Args.substr(call.Args.rfind(',') + 1).c_str()));
    }
  }
  return asked;
}

// A warm run on 2,100 lines (134,406 bytes): the selection's pass reads two full blocks and
// then the rest, and asks nothing more once the size taken at the open is reached.
TEST(SystemCalls, CollectionIsReadInBlocksOf64KiB) {
  REQUIRE_STRACE();
  Sandbox sandbox;
  const Collection c = Lines(2100);
  sandbox.WriteData(c.Data);
  sandbox.PlantIndex(Records({c.LastEmptyLine}));
  const std::vector<long> reads = DataReads(TracedRun(sandbox, "openat,read,close"));
  const long rest = static_cast<long>(c.Data.size()) - 2 * 65536;
  EXPECT_EQ(reads, (std::vector<long>{65536, 65536, rest}));
}

// QORL.DAT and QORL.IDX in capitals, as users' collections name them: no directory is read to
// find them, and each open of one goes to its name in capitals and succeeds, after at most two
// looks at a name (the name as the program builds it, then in capitals). QORL.DAT is opened
// once and read again through the same handle.
TEST(SystemCalls, NamesInCapitalsAreFoundWithoutReadingTheDirectory) {
  REQUIRE_STRACE();
  Sandbox sandbox;
  const Collection c = Lines(10);
  sandbox.WriteData(c.Data);
  sandbox.PlantIndex(Records({c.LastEmptyLine}));
  const std::vector<Call> calls = TracedRun(sandbox, "openat,newfstatat,getdents64");
  EXPECT_EQ(0, std::count_if(calls.begin(), calls.end(),
                             [](const Call& call) { return call.Name == "getdents64"; }));
  int dataOpens = 0;
  int indexOpens = 0;
  int looks = 0;  // since the last open of either file
  for (const Call& call : calls) {
    const std::string path = call.QuotedPath();
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string upper = name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (upper != "QORL.DAT" && upper != "QORL.IDX") continue;
    if (call.Name != "openat") {
      ++looks;
      continue;
    }
    SCOPED_TRACE("open " + name);
    EXPECT_EQ(upper, name) << "opened by a name not in capitals";
    EXPECT_FALSE(call.Failed) << call.Errno;
    EXPECT_LE(looks, 2) << "looks at names before the open";
    looks = 0;
    ++(upper == "QORL.DAT" ? dataOpens : indexOpens);
  }
  EXPECT_EQ(1, dataOpens);
  EXPECT_GE(indexOpens, 1);
}

}  // namespace
}  // namespace e2e
