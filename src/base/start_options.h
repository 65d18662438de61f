// What a run of a procedure was asked for: from the page's start message in a window, from the
// command line in a silent run.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The two options, matched exactly: the silent run, and no desktop shortcut in it.
inline constexpr std::u16string_view kSilentOption = u"--silencieux";
inline constexpr std::u16string_view kNoDesktopOption = u"--sans-bureau";

struct StartOptions {
  bool desktop_shortcut = true;
};

inline bool has_option(const std::vector<std::u16string>& args, std::u16string_view option) {
  return std::find(args.begin(), args.end(), option) != args.end();
}

}  // namespace velmora
