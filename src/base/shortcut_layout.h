// The bytes of a Shell Link file, built in memory; no Windows call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct ShortcutContent {
  std::string target;  // UTF-8 texts
  std::string working_dir;
  std::string icon;
  std::string description;
  std::optional<std::vector<std::uint8_t>> id_list;  // the shell's list, terminator included
};

inline constexpr std::size_t kMaxIdListSize = 0xFFFF;

std::vector<std::uint8_t> shortcut_bytes(const ShortcutContent& content);

}  // namespace velmora
