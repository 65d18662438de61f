// Opening a program through the shell, and the error message box.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// True when the shell accepted the request; does not wait for the program.
bool shell_open(const std::u16string& file, const std::u16string& parameters,
                const std::u16string& directory);

// The error box; blocks until the user closes it.
void show_error(std::string_view caption, std::string_view text);

}  // namespace velmora
