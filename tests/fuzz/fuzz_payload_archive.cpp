// Parse then extract whatever the input holds; a crash, leak or overflow is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "archive/payload_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = velmora::parse_payload_archive({data, size});
  if (!parsed.ok()) return 0;
  std::uint64_t budget = 1u << 24;  // keep a declared huge size from eating the run
  for (const auto& entry : parsed.value().entries) {
    if (entry.unpacked_size > budget) continue;
    budget -= entry.unpacked_size;
    auto out = velmora::extract_entry(entry);
    if (out.ok() && out.value().size != entry.unpacked_size) std::abort();
  }
  return 0;
}
