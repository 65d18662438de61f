// Small Windows-side helper for the end-to-end tests:
//   hold PATH          open PATH without delete sharing, print "ready", keep it until stdin closes
//   attrs PATH         print the attributes and reparse tag the listing sees
//   symlink LINK DIR   make a directory symbolic link
//   junction LINK DIR  make a junction (mount point)
//   lockcheck PATH     print "locked" when PATH cannot be opened for writing, else "free"
//   list DIR           print the files below DIR in the order a depth-first listing meets them
//   run COMMANDLINE    start COMMANDLINE as a deployment tool would (CreateProcessW, no shell),
//                      wait for it and print "status N"
//   modulepath         print this program's own path as the system reports it
//   shortpath PATH     print the 8.3 form of PATH as the system gives it
#include <windows.h>
#include <winioctl.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Opens PATH for reading with read sharing only, so while it is held any other open that asks for
// write or delete access fails with a sharing violation.
int hold(const wchar_t* path) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::printf("error %lu\n", GetLastError());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char buf[16];
  DWORD got;
  // Reads and discards stdin until end of input or an error, so the test decides how long the file
  // stays held.
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &got, nullptr) && got > 0) {
  }
  CloseHandle(h);
  return 0;
}

// FindFirstFileW describes the entry itself as a listing sees it; dwReserved0 carries the reparse
// tag only when the reparse point attribute is set, so 0 is printed otherwise.
int attrs(const wchar_t* path) {
  WIN32_FIND_DATAW found;
  HANDLE f = FindFirstFileW(path, &found);
  if (f == INVALID_HANDLE_VALUE) {
    std::printf("error %lu\n", GetLastError());
    return 1;
  }
  FindClose(f);
  std::printf("attributes 0x%08lx tag 0x%08lx\n", found.dwFileAttributes,
              (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? found.dwReserved0 : 0ul);
  return 0;
}

// Creates an empty folder and turns it into a mount point by writing a reparse buffer built byte
// by byte; a folder can only be opened with backup semantics.
int junction(const wchar_t* link, const wchar_t* target) {
  if (!CreateDirectoryW(link, nullptr)) {
    std::printf("error %lu\n", GetLastError());
    return 1;
  }
  HANDLE h = CreateFileW(link, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::printf("error %lu\n", GetLastError());
    return 1;
  }
  const std::wstring substitute = std::wstring(L"\\??\\") + target;
  const std::wstring print = target;
  const USHORT sub_bytes = static_cast<USHORT>(substitute.size() * 2);
  const USHORT print_bytes = static_cast<USHORT>(print.size() * 2);
  // Layout: tag (4 bytes), data length (2), reserved (2), four 2-byte name offsets and lengths,
  // then both names, each with a 2-byte terminator; for target C:\d the substitute takes 16 bytes,
  // the print name 8, the buffer 44 and the data length 36.
  std::string buffer(8 + 8 + sub_bytes + 2 + print_bytes + 2, '\0');
  auto put16 = [&](std::size_t at, USHORT v) { std::memcpy(&buffer[at], &v, 2); };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(&buffer[0], &tag, 4);
  put16(4, static_cast<USHORT>(buffer.size() - 8));
  // Offsets count from byte 16, where the names begin; the print name starts after the substitute
  // and its terminator.
  put16(8, 0);
  put16(10, sub_bytes);
  put16(12, static_cast<USHORT>(sub_bytes + 2));
  put16(14, print_bytes);
  std::memcpy(&buffer[16], substitute.data(), sub_bytes);
  std::memcpy(&buffer[16 + sub_bytes + 2], print.data(), print_bytes);
  DWORD returned;
  const BOOL ok =
      DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                      nullptr, 0, &returned, nullptr);
  // Taken before CloseHandle, which may overwrite the last error.
  const DWORD error = GetLastError();
  CloseHandle(h);
  if (!ok) {
    // Removes the folder, still an ordinary one, so a failed call leaves nothing at LINK.
    RemoveDirectoryW(link);
    std::printf("error %lu\n", error);
    return 1;
  }
  std::printf("ok\n");
  return 0;
}

// Recurses into each entry whose directory attribute is set, reparse points included, and prints
// files as met; a missing or unreadable DIR prints nothing.
void list(const std::wstring& dir) {
  WIN32_FIND_DATAW found;
  HANDLE f = FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &found,
                              FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (f == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      list(dir + L"\\" + name);
    } else {
      const std::wstring path = dir + L"\\" + name;
      // A path whose UTF-8 form does not fit 4096 bytes fails the conversion and is left out.
      char utf8[4096];
      const int n =
          WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, utf8, sizeof utf8, nullptr, nullptr);
      if (n > 0) std::printf("%s\n", utf8);
    }
  } while (FindNextFileW(f, &found));
  FindClose(f);
}

int run(const wchar_t* command_line) {
  // CreateProcessW may write into its command line buffer, so the text is copied into a writable
  // string first.
  std::wstring line = command_line;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::printf("error %lu\n", GetLastError());
    return 1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // The child's exit code appears only in this text; the helper itself returns 0 whenever the
  // child could be started.
  std::printf("status %lu\n", status);
  return 0;
}

void print_utf8(const std::wstring& text) {
  char utf8[4096];
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8, sizeof utf8, nullptr, nullptr);
  if (n > 0) std::printf("%s\n", utf8);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"hold") == 0) return hold(argv[2]);
  if (argc == 3 && std::wcscmp(argv[1], L"attrs") == 0) return attrs(argv[2]);
  if (argc == 4 && std::wcscmp(argv[1], L"symlink") == 0) {
    if (CreateSymbolicLinkW(argv[2], argv[3], SYMBOLIC_LINK_FLAG_DIRECTORY)) {
      std::printf("ok\n");
      return 0;
    }
    std::printf("error %lu\n", GetLastError());
    return 1;
  }
  if (argc == 4 && std::wcscmp(argv[1], L"junction") == 0) return junction(argv[2], argv[3]);
  // Asks for write access while allowing every kind of sharing, so the open fails when another
  // handle refuses write sharing; a missing or inaccessible file also prints locked.
  if (argc == 3 && std::wcscmp(argv[1], L"lockcheck") == 0) {
    HANDLE h =
        CreateFileW(argv[2], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    std::printf(h == INVALID_HANDLE_VALUE ? "locked\n" : "free\n");
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return 0;
  }
  if (argc == 3 && std::wcscmp(argv[1], L"list") == 0) {
    list(argv[2]);
    return 0;
  }
  if (argc == 3 && std::wcscmp(argv[1], L"run") == 0) return run(argv[2]);
  if (argc == 3 && std::wcscmp(argv[1], L"shortpath") == 0) {
    wchar_t out[32768];
    const DWORD n = GetShortPathNameW(argv[2], out, 32768);
    // The result counts characters without the terminator on success and gives the needed size
    // when the buffer is too small, hence the n >= 32768 check.
    if (n == 0 || n >= 32768) {
      std::printf("error %lu\n", GetLastError());
      return 1;
    }
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, out, -1, nullptr, 0, nullptr, nullptr);
    std::string text(bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, out, -1, text.data(), bytes, nullptr, nullptr);
    std::printf("%s\n", text.c_str());
    return 0;
  }
  if (argc == 2 && std::wcscmp(argv[1], L"modulepath") == 0) {
    wchar_t path[32768];
    GetModuleFileNameW(nullptr, path, 32768);
    print_utf8(path);
    return 0;
  }
  std::printf("usage: test_helper hold|attrs|symlink|junction|lockcheck|list|run|modulepath ...\n");
  return 2;
}
