// How the procedures report how far they are: a fraction of the work, handed to a sink the
// caller chooses (a page script in a window, nothing at all in a silent run).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace velmora {

using ProgressSink = std::function<void(double fraction)>;

// For silent runs: nobody is watching.
inline void ignore_progress(double) {}

// The installation reports when the 1/400 step of the unpacked bytes changes, so the page
// gets at most one report per entry and 401 in all, however large the archive.
class InstallProgress {
 public:
  static constexpr std::uint64_t kSteps = 400;

  // An empty archive total counts as 1, so that every entry of some size reports.
  explicit InstallProgress(std::uint64_t total_unpacked)
      : divisor_(total_unpacked ? total_unpacked : 1) {}

  void entry_written(std::uint64_t unpacked_size, const ProgressSink& sink) {
    done_ += unpacked_size;
    const std::uint64_t step = done_ * kSteps / divisor_;
    if (reported_ && step == last_step_) return;
    reported_ = true;
    last_step_ = step;
    sink(static_cast<double>(done_) / static_cast<double>(divisor_));
  }

 private:
  std::uint64_t divisor_;
  std::uint64_t done_ = 0;
  bool reported_ = false;
  std::uint64_t last_step_ = 0;
};

// The removal reports before every 25th file, from the first: a handful of reports for a
// client of a few hundred files.
inline constexpr std::size_t kFilesPerRemovalReport = 25;

inline void removal_progress(std::size_t index, std::size_t file_count, const ProgressSink& sink) {
  if (index % kFilesPerRemovalReport != 0) return;
  sink(static_cast<double>(index) / static_cast<double>(file_count ? file_count : 1));
}

}  // namespace velmora
