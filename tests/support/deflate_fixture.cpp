/*
 * Builds archive bytes for tests. raw_deflate compresses with zlib at level 9 into a raw DEFLATE
 * stream. le writes little-endian fields through append_le. header and entry_bytes lay out the
 * magic, the counts and each entry's fields with the widths from the format header. make_archive
 * compresses each entry, joins them after a header, and fills in the total itself unless a
 * non-negative one is passed, so a test can also build a header that disagrees with its entries.
 */
#include "support/deflate_fixture.h"

#include <zlib.h>

#include <stdexcept>

#include "archive/format.h"

namespace velmora::testing {

std::string raw_deflate(std::string_view data) {
  z_stream z{};
  // Window bits -15 ask zlib for a raw stream with no zlib header or checksum.
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // The buffer goes past deflateBound so that the single Z_FINISH call has room to end the stream;
  // if it does not end the stream, the call throws.
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  // avail_out is the unused tail, so this keeps only the bytes deflate wrote.
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

std::string le(std::uint64_t v, std::size_t bytes) {
  std::string out;
  append_le(out, v, bytes);
  return out;
}

std::string header(std::uint32_t count, std::uint64_t total) {
  return std::string(kPayloadMagic, sizeof kPayloadMagic) + le(count, kEntryCountSize) +
         le(total, kTotalUnpackedSize);
}

std::string entry_bytes(std::string_view name, std::uint64_t unpacked, std::uint64_t packed_field,
                        std::string_view packed) {
  return le(name.size(), kNameLengthSize) + std::string(name) + le(unpacked, kSizeFieldSize) +
         le(packed_field, kSizeFieldSize) + std::string(packed);
}

std::string entry_bytes(std::string_view name, std::uint64_t unpacked, std::string_view packed) {
  return entry_bytes(name, unpacked, packed.size(), packed);
}

std::string make_archive(const std::vector<FixtureEntry>& entries, long long total) {
  std::uint64_t sum = 0;
  std::string body;
  for (const auto& e : entries) {
    sum += e.data.size();
    body += entry_bytes(e.name, e.data.size(), raw_deflate(e.data));
  }
  // A negative total selects the computed sum: entries of 3 and 5 unpacked bytes give 8, while an
  // explicit total such as 0 gives a header that disagrees with its entries.
  return header(static_cast<std::uint32_t>(entries.size()),
                total < 0 ? sum : static_cast<std::uint64_t>(total)) +
         body;
}

}  // namespace velmora::testing
