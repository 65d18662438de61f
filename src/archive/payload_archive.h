// Reads the VELPAK1 payload archive (layout in archive/format.h) in place: the index
// points into the archive bytes, and entries are inflated one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velmora {

// Views into the archive bytes; the archive outlives every entry.
struct PayloadEntry {
  std::string_view name;
  std::span<const std::uint8_t> packed;
  std::uint64_t unpacked_size = 0;
};

struct PayloadArchive {
  std::uint64_t total_unpacked_size = 0;
  std::vector<PayloadEntry> entries;
};

// One extracted entry: exactly unpacked_size bytes, never initialised twice.
struct ByteBuffer {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;

  std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

// Checks the whole index before anything on disk is touched.
Result<PayloadArchive> parse_payload_archive(std::span<const std::uint8_t> archive);

Result<ByteBuffer> extract_entry(const PayloadEntry& entry);

// The refusal text for a name that is valid UTF-8 but breaks the path rules, if it does.
std::optional<std::string> check_entry_path(std::string_view name);

}  // namespace velmora
