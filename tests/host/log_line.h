// One line appended to a log file of the tests' Windows helpers (the host harness's record, the
// test runtimes' logs). The file is opened for each line: the host ends its process without
// warning, and several processes (the uninstaller and its copy) may share one log.
#pragma once

#include <windows.h>

#include <string>

namespace test_log {

inline void append_line(const std::wstring& path, const std::string& line) {
  HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD written;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(f);
}

}  // namespace test_log
