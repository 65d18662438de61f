/*
 * Hands a file to the shell's "open" verb and shows a modal error box, turning UTF-8 texts into
 * UTF-16 for the wide calls.
 */
#include "integration/shell.h"

#include "integration/win.h"

#include <shellapi.h>

#include "base/text.h"

namespace velmora {

bool shell_open(const std::u16string& file, const std::u16string& parameters,
                const std::u16string& directory) {
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", wide(file), wide(parameters), wide(directory), SW_SHOWNORMAL);
  // ShellExecuteW signals success by a value above 32; lower values are error codes.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

void show_error(std::string_view caption, std::string_view text) {
  MessageBoxW(nullptr, wide(utf8_to_utf16(text)), wide(utf8_to_utf16(caption)),
              MB_OK | MB_ICONERROR);
}

}  // namespace velmora
