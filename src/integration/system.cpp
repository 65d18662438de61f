/*
 * Thin Win32 process queries: environment lookup, module path and argument list each grow or
 * convert a wide buffer into char16_t strings. The error helpers turn a code into UTF-8 text for
 * standard error or a message.
 */
#include "integration/system.h"

#include "base/text.h"
#include "integration/win.h"

#include <shellapi.h>

namespace velmora {

std::optional<std::u16string> environment_variable(std::u16string_view name) {
  const std::u16string key(name);
  std::u16string value(256, u'\0');
  for (;;) {
    // Cleared first: an empty variable returns 0 without setting an error, so a stale
    // ERROR_ENVVAR_NOT_FOUND would make it look unset.
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(wide(key), reinterpret_cast<wchar_t*>(value.data()),
                                            static_cast<DWORD>(value.size()));
    if (n == 0) {
      // An empty variable also gives 0, but without ERROR_ENVVAR_NOT_FOUND.
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::u16string();
    }
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    // A 300-character value in the 256 buffer returns 301; the retry at 301 returns 300, below the
    // size, and the loop ends.
    value.resize(n);  // n counts the terminator when the buffer was too small
  }
}

std::u16string process_tag() { return utf8_to_utf16(std::to_string(GetCurrentProcessId())); }

std::optional<std::u16string> program_path() {
  std::u16string buffer(MAX_PATH, u'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(buffer.data()),
                                       static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    // A truncated path makes n equal to the buffer size, so only a smaller n is complete.
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    if (buffer.size() >= 32768) return std::nullopt;  // the longest path Windows has
    // The buffer grows 260, 520 and so on up to 33280; a path still truncated there gives nothing.
    buffer.resize(buffer.size() * 2);
  }
}

std::u16string temp_folder() {
  using GetTempPath2Fn = DWORD(WINAPI*)(DWORD, LPWSTR);
  // Looked up once per process. It is null where kernel32 lacks GetTempPath2W, and then
  // GetTempPathW is used.
  static const auto get_temp_path2 = reinterpret_cast<GetTempPath2Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n =
      get_temp_path2 ? get_temp_path2(MAX_PATH + 1, buffer) : GetTempPathW(MAX_PATH + 1, buffer);
  // A result above the buffer is the size it would need, so too long a path gives empty text.
  if (n == 0 || n > MAX_PATH + 1) return std::u16string();
  return std::u16string(reinterpret_cast<const char16_t*>(buffer), n);
}

std::vector<std::u16string> command_line_arguments() {
  std::vector<std::u16string> args;
  int count = 0;
  // A failed split leaves the list empty; the array comes as one block that LocalFree releases.
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) args.push_back(from_wide(argv[i]));
    LocalFree(argv);
  }
  return args;
}

void write_error_line(std::string_view text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  const std::string line = std::string(text) + "\n";
  DWORD written = 0;
  WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::string system_message(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through buffer,
  // hence the cast of &buffer and the LocalFree after. An unknown code gives length 0 and an empty
  // message.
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

std::string os_error_text(std::uint32_t code) {
  return render_os_error(system_message(code), code);
}

}  // namespace velmora
