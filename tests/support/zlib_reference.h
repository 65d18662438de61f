// zlib as the reference inflater of the tests and the fuzzer: its verdict on a raw DEFLATE
// stream under an output limit, so that both compare the setup's inflater with one oracle.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace velmora::testing {

// True if the stream ends within `limit` output bytes; `output` receives what zlib produced
// (up to one byte past the limit).
inline bool zlib_completes(std::span<const std::uint8_t> stream, std::size_t limit,
                           std::vector<std::uint8_t>* output = nullptr) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) std::abort();
  std::vector<std::uint8_t> out(limit + 1);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  const std::size_t produced = out.size() - z.avail_out;
  inflateEnd(&z);
  out.resize(produced);
  if (output) *output = std::move(out);
  return rc == Z_STREAM_END && produced <= limit;
}

}  // namespace velmora::testing
