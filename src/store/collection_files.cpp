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

void OpenCollection() {
  BindDataFile(PathBesideProgram(kDataFileName));
  OpenChannelForReading(DataFile);
}
