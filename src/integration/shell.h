// Opening a program through the shell, and the error message box.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// True when the shell accepted the request; does not wait for the program.
bool shell_open(const std::u16string& file, const std::u16string& parameters,
                const std::u16string& directory);

// The text and a line feed on standard error, for silent runs; nothing when there is none.
void write_error_line(std::string_view text);

// The process's arguments, the program path first.
std::vector<std::u16string> command_line_arguments();

// Blocks until the user closes the box.
void show_error(std::string_view text);

}  // namespace velmora
