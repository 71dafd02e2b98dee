// DOS names on this host: '\' and '/' both separate directories, the names are not cut to 79
// characters (a deep directory must still work), and the device names map to /dev.
#include "host/posix/dos_names.h"

#include <sys/stat.h>

#include <cstring>

#include "support/text_utils.h"

namespace {

struct DeviceName {
  const char* DosName;
  const char* Paths[2];  // the first that exists is used
};

constexpr char kConsoleDevice[] = "CON";
constexpr char kTerminalPath[] = "/dev/tty";

constexpr DeviceName kDevices[] = {
    {"NUL", {"/dev/null", nullptr}},        {"PRN", {"/dev/lp0", "/dev/usb/lp0"}},
    {"LPT1", {"/dev/lp0", "/dev/usb/lp0"}}, {"LPT2", {"/dev/lp1", "/dev/usb/lp1"}},
    {"LPT3", {"/dev/lp2", "/dev/usb/lp2"}}, {"AUX", {"/dev/ttyS0", nullptr}},
    {"COM1", {"/dev/ttyS0", nullptr}},      {"COM2", {"/dev/ttyS1", nullptr}},
    {"COM3", {"/dev/ttyS2", nullptr}},      {"COM4", {"/dev/ttyS3", nullptr}},
};

bool Exists(const char* path) {
  struct stat info;
  return stat(path, &info) == 0;
}

// The device that the last component names: its name up to an extension or a colon that ends
// it, whatever its case.
const DeviceName* DeviceOf(const char* path, bool* isConsole) {
  const char* slash = strrchr(path, '/');
  const char* base = slash != nullptr ? slash + 1 : path;
  size_t length = 0;
  while (base[length] != '\0' && base[length] != '.' && base[length] != ':') ++length;
  if (base[length] == ':' && base[length + 1] != '\0') return nullptr;
  *isConsole = length == strlen(kConsoleDevice) && SameIgnoringCase(base, kConsoleDevice, length);
  for (const DeviceName& device : kDevices) {
    if (length == strlen(device.DosName) && SameIgnoringCase(base, device.DosName, length)) {
      return &device;
    }
  }
  return nullptr;
}

}  // namespace

bool SameIgnoringCase(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (UpCaseAscii(uint8_t(a[i])) != UpCaseAscii(uint8_t(b[i]))) return false;
  }
  return true;
}

bool SameNameIgnoringCase(const char* a, const char* b) {
  const size_t length = strlen(a);
  return strlen(b) == length && SameIgnoringCase(a, b, length);
}

void TranslateName(const ShortString& name, HostPath* path) {
  const int length = name.Length();
  for (int i = 1; i <= length; ++i) path->Text[i - 1] = name[i] == '\\' ? '/' : char(name[i]);
  path->Text[length] = '\0';
  path->IsDevice = false;
  path->IsConsole = false;
  const DeviceName* device = DeviceOf(path->Text, &path->IsConsole);
  if (path->IsConsole) {
    strcpy(path->Text, kTerminalPath);
    path->IsDevice = true;
  } else if (device != nullptr) {
    const char* chosen = device->Paths[0];
    if (!Exists(chosen) && device->Paths[1] != nullptr && Exists(device->Paths[1])) {
      chosen = device->Paths[1];
    }
    strcpy(path->Text, chosen);
    path->IsDevice = true;
  }
}
