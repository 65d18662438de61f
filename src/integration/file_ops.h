// File-system operations on Windows paths; each returns 0 or the system error code.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "integration/path_rules.h"

namespace velmora {

// Creates the folder and every missing folder above it; an existing folder is fine.
std::uint32_t create_directories(const std::u16string& dir);

// Creates or truncates the file and writes it whole.
std::uint32_t write_whole_file(const std::u16string& path, std::span<const std::uint8_t> data);

// Deletes one file or link (never its target), read-only ones too.
std::uint32_t delete_file(const std::u16string& path);

// Deletes a folder and everything below it without following links or junctions.
// Goes on past failures and returns the first error; a missing folder gives its not-found error.
std::uint32_t remove_tree(const std::u16string& dir);

// Anything at the path, following links.
bool path_exists(const std::u16string& path);

bool is_not_found(std::uint32_t error);

// A running program keeps its file open as an image: opening it for writing fails.
// Missing files pass.
bool is_free_to_replace(const std::u16string& exe);

}  // namespace velmora
