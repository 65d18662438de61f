// The inflater against zlib on the same bytes: both must agree on whether the stream ends
// within the output limit and, when it does, on every byte; the piece-parallel inflater
// must give exactly what the plain one gives, whatever the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/inflate.h"
#include "support/zlib_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t limit = data[0] | std::size_t{data[1]} << 8;  // first two bytes: the limit
  const std::span<const std::uint8_t> in(data + 2, size - 2);

  std::vector<std::uint8_t> ours(limit);
  const velmora::InflateResult r = velmora::inflate_raw(in, ours);
  if (r.produced > limit) std::abort();

  std::vector<std::uint8_t> theirs;
  const bool zlib_complete = velmora::testing::zlib_completes(in, limit, &theirs);
  if ((r.status == velmora::InflateStatus::Complete) != zlib_complete) std::abort();
  if (zlib_complete && r.produced != theirs.size()) std::abort();
  if (zlib_complete && !theirs.empty() &&
      std::memcmp(ours.data(), theirs.data(), theirs.size()) != 0)
    std::abort();

  // Small pieces, so that the seeds' flush points act as piece boundaries.
  std::vector<std::uint8_t> pieces(limit);
  const velmora::InflateResult p = velmora::inflate_raw_pieces(in, pieces, 64, 3);
  if (p.status != r.status || p.produced != r.produced) std::abort();
  if (r.produced > 0 && std::memcmp(pieces.data(), ours.data(), r.produced) != 0) std::abort();
  return 0;
}
