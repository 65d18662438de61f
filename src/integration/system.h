// What a program asks of its own process: environment, path, arguments, standard error, and
// the system's words for an error code. Windows only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The variable's value, or nothing when it is not set (an empty value counts as set).
std::optional<std::u16string> environment_variable(std::u16string_view name);

// This process's ID as text: the tag that keeps its work names apart from other runs'.
std::u16string process_tag();

// The running program's full path.
std::optional<std::u16string> program_path();

// The user's temporary folder (GetTempPath2W where the system has it), with its trailing
// separator; empty when the system has none.
std::u16string temp_folder();

// The process's arguments, the program path first.
std::vector<std::u16string> command_line_arguments();

// The text and a line feed on standard error, for silent runs; nothing when there is none.
void write_error_line(std::string_view text);

// The system's message for an error code or HRESULT, as it comes (may be empty).
std::string system_message(std::uint32_t code);

// The system's message for an error code, trimmed, then " (os error N)".
std::string os_error_text(std::uint32_t code);

}  // namespace velmora
