/*
 * Reads the payload archive's index in place and inflates one entry at a time.
 * parse_payload_archive walks the header, then each entry's name length, name, size fields and
 * packed bytes, checking every bound and name before it returns anything. The entries are views
 * into the archive bytes, so that span must stay alive while they are used. extract_entry
 * allocates the declared size and fills it with inflate_raw_pieces.
 */
#include "archive/payload_archive.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>

#include "archive/format.h"
#include "archive/inflate.h"
#include "base/text.h"
#include "base/texts.h"

namespace velmora {
namespace {

constexpr const char* kDamaged = texts::kArchiveDamaged;
constexpr const char* kMissing = texts::kArchiveMissing;
constexpr const char* kUnreadableName = texts::kArchiveUnreadableName;
constexpr const char* kRefusedPath = texts::kArchiveRefusedPath;
constexpr const char* kBadFile = texts::kArchiveBadFile;
constexpr const char* kShortFile = texts::kArchiveShortFile;

// Splits name at any character in separators and reports whether some part equals piece; an empty
// piece catches a leading, doubled or trailing separator, as in "a//b" or "a/".
bool has_piece(std::string_view name, std::string_view separators, std::string_view piece) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find_first_of(separators, start);
    const std::string_view part =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == piece) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

Failure named(const char* text, std::string_view name) {
  return Failure{std::string(text) + std::string(name)};
}

}  // namespace

std::optional<std::string> check_entry_path(std::string_view name) {
  // Refused: an empty name, a leading '/', a ':' anywhere, an empty part between '/', or a ".."
  // part between either kind of slash.
  const bool refused = name.empty() || name.front() == '/' ||
                       name.find(':') != std::string_view::npos || has_piece(name, "/", "") ||
                       // A backslash separates on Windows: ".." between backslashes escapes too.
                       has_piece(name, "/\\", "..");
  if (refused) return std::string(kRefusedPath) + std::string(name);
  return std::nullopt;
}

Result<PayloadArchive> parse_payload_archive(std::span<const std::uint8_t> archive) {
  const std::uint64_t length = archive.size();
  const std::uint8_t* base = archive.data();
  // Order matters: too short for the magic is damaged, a different magic is no payload archive at
  // all, and only then is the full header length required.
  if (length < sizeof kPayloadMagic) return Failure{kDamaged};
  if (std::memcmp(base, kPayloadMagic, sizeof kPayloadMagic) != 0) return Failure{kMissing};
  if (length < kPayloadHeaderSize) return Failure{kDamaged};

  const auto count = static_cast<std::uint32_t>(read_le(base + kEntryCountOffset, kEntryCountSize));
  PayloadArchive parsed;
  parsed.total_unpacked_size = read_le(base + kTotalUnpackedOffset, kTotalUnpackedSize);
  // Each entry takes at least kEntryFieldsSize bytes: a huge count cannot reserve more than the
  // archive holds.
  parsed.entries.reserve(
      std::min<std::uint64_t>(count, (length - kPayloadHeaderSize) / kEntryFieldsSize));

  std::uint64_t pos = kPayloadHeaderSize;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Bounds are written as "length - pos < size", not "pos + size > length": pos never exceeds
    // length, so the subtraction cannot wrap, while the sum could overflow with a huge n or
    // packed_size.
    if (length - pos < kNameLengthSize) return Failure{kDamaged};
    const std::uint64_t n = read_le(base + pos, kNameLengthSize);
    if (length - pos - kNameLengthSize < n) return Failure{kDamaged};
    const std::string_view name(reinterpret_cast<const char*>(base + pos + kNameLengthSize), n);
    if (!is_valid_utf8(name)) return Failure{kUnreadableName};
    // One refused name rejects the whole index, so nothing from such an archive gets extracted.
    if (auto refused = check_entry_path(name)) return Failure{std::move(*refused)};
    const std::uint64_t f = pos + kNameLengthSize + n;  // the fields after the name
    if (length - f < kPackedDataOffset) return Failure{kDamaged};
    const std::uint64_t packed_size = read_le(base + f + kPackedSizeOffset, kSizeFieldSize);
    if (packed_size > length - f - kPackedDataOffset) return Failure{kDamaged};
    PayloadEntry entry;
    entry.name = name;
    entry.packed = archive.subspan(f + kPackedDataOffset, packed_size);
    entry.unpacked_size = read_le(base + f + kUnpackedSizeOffset, kSizeFieldSize);
    parsed.entries.push_back(entry);
    // pos lands just after this entry's packed bytes and stays at most length, keeping the next
    // pass's subtractions valid.
    pos = f + kPackedDataOffset + packed_size;
  }
  return parsed;
}

Result<ByteBuffer> extract_entry(const PayloadEntry& entry) {
  ByteBuffer out;
  // A declared size no memory can hold (a damaged size field) is a damaged entry, not a crash.
  if (entry.unpacked_size > SIZE_MAX) return named(kBadFile, entry.name);
  out.size = static_cast<std::size_t>(entry.unpacked_size);
  // Plain array new leaves the bytes uninitialised, and nothrow turns an allocation failure into a
  // bad-file result instead of an exception.
  out.data.reset(new (std::nothrow) std::uint8_t[out.size]);
  if (!out.data) return named(kBadFile, entry.name);

  // hardware_concurrency may report 0, which the clamp raises to one thread.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  const InflateResult result =
      inflate_raw_pieces(entry.packed, {out.data.get(), out.size}, kPackPieceSize, threads);
  if (result.status != InflateStatus::Complete) return named(kBadFile, entry.name);
  // Complete but with fewer bytes than declared is reported apart, as a short file.
  if (result.produced < out.size) return named(kShortFile, entry.name);
  return out;
}

}  // namespace velmora
