// Path rules that need no Windows call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

// The folder part of a path, or nothing when the path has no separator.
std::optional<std::u16string> parent_folder(const std::u16string& path);

// Whether a listing descends into an entry: a folder that is not a link or junction
// (a reparse point whose tag has the name-surrogate bit).
bool should_descend(std::uint32_t attributes, std::uint32_t reparse_tag);

// Whether path lies inside dir, compared component by component: "\" and "/" both
// separate, repeated separators and "." do not count, letter case matters except
// for a drive letter.
bool is_inside(const std::u16string& path, const std::u16string& dir);

}  // namespace velmora
