// The paths of QORL.DAT and QORL.IDX, and the opening of the collection.
#include "store/collection_files.h"

#include "platform/channel.h"
#include "platform/failure.h"
#include "platform/process.h"
#include "platform/run_end.h"
#include "store/line_reader.h"
#include "support/text_utils.h"

ShortString PathBesideProgram(const char* name) {
  return Concat(DirectoryOf(ProgramPath()), TextOf(name));
}

namespace {

// True when the two names lead to one file, and when that cannot be told: a guard that cannot
// make its check refuses.
bool MaySameFileAs(const ShortString& name, const ShortString& other) {
  bool same = false;
  return TestSameFile(name, other, same) != 0 || same;
}

}  // namespace

bool NamesCollectionFile(const ShortString& name) {
  const ShortString indexPath = PathBesideProgram(kIndexFileName);
  ShortString indexName;
  if (GetTrueFileName(indexPath, indexName) != 0) return true;
  return MaySameFileAs(name, PathBesideProgram(kDataFileName)) || MaySameFileAs(name, indexPath) ||
         MaySameFileAs(name, Concat(indexName, TextOf(kBuildFileSuffix)));
}

uint16_t OpenCollection(TextChannel& data) {
  // Without the program's own path there is no directory of its own to look in; any other (the
  // root directory, the current one) would hold another's collection.
  if (ProgramPath().Length() == 0) return kPathNotFound;
  BindDataFile(data, PathBesideProgram(kDataFileName));
  return TestInPlace([&data] { OpenChannelForReading(data); });
}
