#include "integration/shell.h"

#include "integration/win.h"

#include <shellapi.h>

#include "integration/text.h"

namespace velmora {

bool shell_open(const std::u16string& file, const std::u16string& parameters,
                const std::u16string& directory) {
  const HINSTANCE result = ShellExecuteW(nullptr, L"open", wide(file), wide(parameters),
                                         wide(directory), SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

void show_error(std::string_view text) {
  const std::u16string message = utf8_to_utf16(text);
  MessageBoxW(nullptr, wide(message), L"Velmora", MB_OK | MB_ICONERROR);
}

void write_error_line(std::string_view text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  const std::string line = std::string(text) + "\n";
  DWORD written = 0;
  WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::vector<std::u16string> command_line_arguments() {
  std::vector<std::u16string> args;
  int count = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) args.push_back(from_wide(argv[i]));
    LocalFree(argv);
  }
  return args;
}

std::string system_message(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD len = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (len > 0 && buffer) {
    message = utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), len));
  }
  if (buffer) LocalFree(buffer);
  return message;
}

std::string os_error_text(std::uint32_t code) { return render_os_error(system_message(code), code); }

}  // namespace velmora
