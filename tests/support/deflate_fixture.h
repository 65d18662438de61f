// Builds VELPAK1 archives in memory for tests, with zlib's raw DEFLATE: any archive, damaged
// ones included, which the writer never makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

std::string raw_deflate(std::string_view data);

struct FixtureEntry {
  std::string name;
  std::string data;  // unpacked
};

// A well-formed archive with the given entries; the total is the sum unless given.
std::string make_archive(const std::vector<FixtureEntry>& entries, long long total = -1);

// The raw fields, for malformed archives.
std::string header(std::uint32_t count, std::uint64_t total);
std::string entry_bytes(std::string_view name, std::uint64_t unpacked, std::string_view packed);
std::string entry_bytes(std::string_view name, std::uint64_t unpacked, std::uint64_t packed_field,
                        std::string_view packed);
std::string le(std::uint64_t v, std::size_t bytes);

}  // namespace velmora::testing
