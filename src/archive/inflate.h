// A raw DEFLATE (RFC 1951) inflater that writes straight into a caller's buffer and never
// past its end. Table-driven with a 64-bit bit buffer: the setup spends most of its time here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace velmora {

enum class InflateStatus {
  Complete,   // the final block ended; `produced` bytes were written
  Malformed,  // an invalid block, code or distance
  Truncated,  // the input ended before the final block did
  TooLong,    // the stream holds more bytes than the buffer
};

struct InflateResult {
  InflateStatus status = InflateStatus::Malformed;
  std::size_t produced = 0;
  unsigned segments = 1;  // parts inflated side by side
};

// Bytes after the final block are ignored. On failure the buffer holds partial output.
InflateResult inflate_raw(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

// The same result, faster for a stream of independent pieces of `piece_size` output bytes
// each joined by empty stored blocks (as the archive builder writes large files): pieces
// are inflated on up to `threads` threads straight into their place in `out`. Any other
// stream, damaged ones included, is inflated as by inflate_raw.
InflateResult inflate_raw_pieces(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                 std::size_t piece_size, unsigned threads);

// For joining streams: the bit where a stream's final block begins and the bit just after
// it, counted from the stream's first byte. Found by inflating into `scratch`, which the
// stream must fill exactly.
struct FinalBlock {
  std::size_t header_bit = 0;
  std::size_t end_bit = 0;
};
std::optional<FinalBlock> find_final_block(std::span<const std::uint8_t> in,
                                           std::span<std::uint8_t> scratch);

}  // namespace velmora
