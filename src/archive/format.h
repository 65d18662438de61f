// The VELPAK1 layout, one home for every offset and size. All integers are little-endian
// and unsigned; the header is followed directly by the entries, back to back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

// Header: the magic, the entry count (u32), the total unpacked size (u64).
inline constexpr char kPayloadMagic[8] = {'V', 'E', 'L', 'P', 'A', 'K', '1', '\0'};
inline constexpr std::size_t kEntryCountOffset = sizeof kPayloadMagic;
inline constexpr std::size_t kEntryCountSize = 4;
inline constexpr std::size_t kTotalUnpackedOffset = kEntryCountOffset + kEntryCountSize;
inline constexpr std::size_t kTotalUnpackedSize = 8;
inline constexpr std::size_t kPayloadHeaderSize = kTotalUnpackedOffset + kTotalUnpackedSize;
static_assert(kPayloadHeaderSize == 20);

// Entry: the name length (u16) and the name, then, counted from the end of the name, the
// unpacked size (u64), the packed size (u64) and the packed data (one raw DEFLATE stream).
inline constexpr std::size_t kNameLengthSize = 2;
inline constexpr std::size_t kUnpackedSizeOffset = 0;
inline constexpr std::size_t kPackedSizeOffset = 8;
inline constexpr std::size_t kSizeFieldSize = 8;
inline constexpr std::size_t kPackedDataOffset = kPackedSizeOffset + kSizeFieldSize;
// The least an entry takes: an empty name and no packed data.
inline constexpr std::size_t kEntryFieldsSize = kNameLengthSize + kPackedDataOffset;
static_assert(kEntryFieldsSize == 18);

inline constexpr std::uint64_t kMaxNameLength = 0xFFFF;
inline constexpr std::uint64_t kMaxEntryCount = 0xFFFFFFFF;

// The archive builder cuts large files into pieces of this many bytes, each compressed on
// its own and joined into the file's one stream, so that the setup can inflate them side by side.
inline constexpr std::size_t kPackPieceSize = std::size_t{8} << 20;

inline std::uint64_t read_le(const std::uint8_t* p, std::size_t bytes) {
  std::uint64_t v = 0;
  for (int i = static_cast<int>(bytes) - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Appends the `bytes` low bytes of v, least significant first, to a byte container.
template <class Bytes>
void append_le(Bytes& out, std::uint64_t v, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i)
    out.push_back(static_cast<typename Bytes::value_type>((v >> (8 * i)) & 0xFF));
}

}  // namespace velmora
