// typed-launch.exe PROGRAM [ARGUMENT...]: starts PROGRAM with a command line typed from the
// arguments the way the POSIX host rebuilds its command tail from a shell's arguments (joined by
// single blanks; an argument that is empty or holds a blank or TAB in double quotes, or in
// apostrophes when it holds a double quote, and as it is when it holds both), waits for it and
// ends with its exit status. Standard handles are passed on.
//
// wine builds a Windows command line from Unix arguments with its own escapes (\" for a quote),
// which a program that reads its command line as typed sees; through this launcher the
// end-to-end suites type the same line under wine as on Linux. PROGRAM may be a Unix path. Each
// ARGUMENT comes as "x" and its bytes in hex, each byte standing for its code page 437 character,
// so that every byte value reaches the program as the Linux host would pass it on.
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

bool Holds(const std::wstring& s, wchar_t c) {
  return s.find(c) != std::wstring::npos;
}

std::wstring Typed(const std::wstring& argument) {
  const bool needsQuotes = argument.empty() || Holds(argument, L' ') || Holds(argument, L'\t');
  const bool hasDouble = Holds(argument, L'"');
  const bool hasSingle = Holds(argument, L'\'');
  if (!needsQuotes || (hasDouble && hasSingle)) return argument;
  const wchar_t quote = hasDouble ? L'\'' : L'"';
  return quote + argument + quote;
}

std::wstring DosPath(const std::wstring& path) {
  using ToDos = wchar_t*(CDECL*)(const char*);
  if (path.empty() || path[0] != L'/') return path;
  auto toDos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (toDos != nullptr) {
    char unixPath[4096];
    const int n = WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, unixPath, sizeof unixPath,
                                      nullptr, nullptr);
    wchar_t* dos = n > 0 ? toDos(unixPath) : nullptr;
    if (dos != nullptr) {
      std::wstring result = dos;
      HeapFree(GetProcessHeap(), 0, dos);
      return result;
    }
  }
  std::wstring result = L"Z:" + path;
  for (wchar_t& c : result) c = c == L'/' ? L'\\' : c;
  return result;
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return 0;
}

std::wstring Decoded(const std::wstring& hex) {
  std::string bytes;
  for (size_t i = 1; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1]));
  }
  if (bytes.empty()) return L"";
  std::wstring text(bytes.size(), L'\0');
  const int n = MultiByteToWideChar(437, 0, bytes.data(), static_cast<int>(bytes.size()),
                                    text.data(), static_cast<int>(text.size()));
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

void Inheritable(DWORD which) {
  HANDLE h = GetStdHandle(which);
  if (h != nullptr && h != INVALID_HANDLE_VALUE) {
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count < 2) return 127;
  const std::wstring program = DosPath(arguments[1]);
  std::wstring line = L"\"" + program + L"\"";
  for (int i = 2; i < count; ++i) line += L" " + Typed(Decoded(arguments[i]));

  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) Inheritable(which);
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &start, &started)) {
    // A program deeper than the system's 260 characters starts by its short (8.3) path, as a
    // user would start it there.
    std::wstring brief(32768, L'\0');
    const DWORD length =
        GetShortPathNameW(program.c_str(), brief.data(), static_cast<DWORD>(brief.size()));
    if (length == 0 || length >= brief.size()) return 126;
    brief.resize(length);
    line = L"\"" + brief + L"\"" + line.substr(program.size() + 2);
    if (!CreateProcessW(brief.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &start, &started)) {
      return 126;
    }
  }
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(started.hProcess, &status);
  ExitProcess(status);
}
