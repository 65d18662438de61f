#include "base/progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velmora {
namespace {

std::vector<double> install_reports(std::uint64_t total,
                                    const std::vector<std::uint64_t>& entries) {
  std::vector<double> seen;
  InstallProgress progress(total);
  for (std::uint64_t size : entries)
    progress.entry_written(size, [&](double f) { seen.push_back(f); });
  return seen;
}

TEST(Progress, InstallReportsOnlyWhenTheStepChanges) {
  // The first entry always reports; then only a change of the 1/400 step does.
  EXPECT_EQ(install_reports(4000, {1, 1, 8, 10, 3980}),
            (std::vector<double>{1 / 4000.0, 10 / 4000.0, 20 / 4000.0, 1.0}));
  // Entries of size 0 after a report change nothing; a first one of size 0 reports 0.
  EXPECT_EQ(install_reports(100, {0, 0, 50, 0, 50}), (std::vector<double>{0.0, 0.5, 1.0}));
  // A total of 0 divides by 1: every entry of some size reports, past 1.
  EXPECT_EQ(install_reports(0, {3, 0, 2}), (std::vector<double>{3.0, 5.0}));
  // However many entries, one report per step: 401 in all.
  EXPECT_EQ(install_reports(1'000'000, std::vector<std::uint64_t>(100'000, 10)).size(), 401u);
}

TEST(Progress, RemovalReportsEveryTwentyFifthFileFromTheFirst) {
  std::vector<double> seen;
  for (std::size_t i = 0; i < 60; ++i)
    removal_progress(i, 60, [&](double f) { seen.push_back(f); });
  EXPECT_EQ(seen, (std::vector<double>{0.0, 25 / 60.0, 50 / 60.0}));
  seen.clear();
  removal_progress(0, 0, [&](double f) { seen.push_back(f); });
  EXPECT_EQ(seen, std::vector<double>{0.0});
}

}  // namespace
}  // namespace velmora
