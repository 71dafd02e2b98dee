// The paths of QORL.DAT and QORL.IDX, and the opening of the collection.
#include "store/collection_files.h"

#include "platform/channel.h"
#include "platform/host.h"
#include "store/line_reader.h"
#include "support/text_utils.h"

ShortString PathBesideProgram(const char* name) {
  ShortString programPath;
  Host.GetProgramPath(&programPath);
  return Concat(DirectoryOf(programPath), TextOf(name));
}

namespace {

bool SameFileAs(const ShortString& name, const ShortString& other) {
  bool same = false;
  return Host.NameSameFile(name, other, &same) == 0 && same;
}

}  // namespace

bool NamesCollectionFile(const ShortString& name) {
  const ShortString indexPath = PathBesideProgram(kIndexFileName);
  ShortString indexName;
  if (Host.GetTrueName(indexPath, &indexName) != 0) indexName = indexPath;
  return SameFileAs(name, PathBesideProgram(kDataFileName)) || SameFileAs(name, indexPath) ||
         SameFileAs(name, Concat(indexName, TextOf(kBuildFileSuffix)));
}

void OpenCollection() {
  BindDataFile(PathBesideProgram(kDataFileName));
  OpenChannelForReading(DataFile);
}
