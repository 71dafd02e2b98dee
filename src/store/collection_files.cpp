// The paths of QORL.DAT and QORL.IDX, and the opening of the collection.
#include "store/collection_files.h"

#include "host/host.h"
#include "platform/channel.h"
#include "platform/failure.h"
#include "store/line_reader.h"
#include "support/text_utils.h"

ShortString PathBesideProgram(const char* name) {
  ShortString programPath;
  Host.GetProgramPath(&programPath);
  return Concat(DirectoryOf(programPath), TextOf(name));
}

namespace {

// True when the two names lead to one file, and when that cannot be told: a guard that cannot
// make its check refuses.
bool MaySameFileAs(const ShortString& name, const ShortString& other) {
  bool same = false;
  return Host.NameSameFile(name, other, &same) != 0 || same;
}

}  // namespace

bool NamesCollectionFile(const ShortString& name) {
  const ShortString indexPath = PathBesideProgram(kIndexFileName);
  ShortString indexName;
  if (Host.GetTrueName(indexPath, &indexName) != 0) return true;
  return MaySameFileAs(name, PathBesideProgram(kDataFileName)) || MaySameFileAs(name, indexPath) ||
         MaySameFileAs(name, Concat(indexName, TextOf(kBuildFileSuffix)));
}

void OpenCollection() {
  ShortString programPath;
  Host.GetProgramPath(&programPath);
  // Without the program's own path there is no directory of its own to look in; any other (the
  // root directory, the current one) would hold another's collection.
  if (programPath.Length() == 0) {
    RecordFailure(kPathNotFound);
    return;
  }
  BindDataFile(PathBesideProgram(kDataFileName));
  OpenChannelForReading(DataFile);
}
