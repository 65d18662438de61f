/*
 * Packs files into joinable DEFLATE pieces and writes the archive. pack_entries turns each file
 * into kPackPieceSize tasks, sorts them largest first and lets threads pull them through a shared
 * counter, each thread with its own compressor; every piece but a file's last passes through
 * make_joinable. write_payload_archive then emits the header and, per entry, its fields followed
 * by its pieces, which read as one stream.
 */
#include "archive/payload_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "archive/format.h"
#include "archive/inflate.h"
#include "archive/payload_archive.h"
#include "base/text.h"

namespace velmora {
namespace {

// Level 10 already parses near-optimally: level 12 is a fifth slower for 0.02 % less.
constexpr int kLevel = 10;

// Turns a compressed piece into one that the next piece can follow: the final block loses
// its final flag and an empty stored block brings the piece to a byte boundary.
// `scratch` holds exactly the piece's unpacked size.
bool make_joinable(std::vector<std::uint8_t>& piece, std::span<std::uint8_t> scratch) {
  // The piece must inflate to exactly scratch's size, or this fails.
  const auto block = find_final_block(piece, scratch);
  if (!block) return false;
  const std::size_t header_bit = block->header_bit, end_bit = block->end_bit;
  // DEFLATE fills bytes from the least significant bit, so the final flag is bit header_bit & 7 of
  // byte header_bit >> 3.
  piece[header_bit >> 3] &= static_cast<std::uint8_t>(~(1u << (header_bit & 7)));
  // Three zero header bits (not final, stored), zero padding, then LEN=0, NLEN=0xFFFF.
  piece.resize((end_bit + 3 + 7) / 8, 0);
  // Bits from end_bit on may hold the compressor's leftover padding; masking them and zeroing
  // later bytes writes the zero header and the padding.
  piece[end_bit >> 3] &= static_cast<std::uint8_t>((1u << (end_bit & 7)) - 1);
  for (std::size_t i = (end_bit >> 3) + 1; i < piece.size(); ++i) piece[i] = 0;
  piece.insert(piece.end(), {0x00, 0x00, 0xFF, 0xFF});
  return true;
}

}  // namespace

std::string entry_name_problem(std::string_view name) {
  if (name.size() > kMaxNameLength) return "name longer than 65535 bytes";
  if (!is_valid_utf8(name)) return "name is not valid UTF-8";
  if (auto refused = check_entry_path(name)) return *refused;
  // The backslash is refused here because check_entry_path only splits on it to look for "..".
  for (unsigned char c : name) {
    if (c < 0x20 || std::strchr("\\<>:\"|?*", c) != nullptr)
      return std::string("character not allowed in a Windows file name: ") +
             (c < 0x20 ? "control character" : std::string(1, static_cast<char>(c)));
  }
  return {};
}

std::optional<std::vector<PackedEntry>> pack_entries(std::vector<PackFile> files,
                                                     unsigned threads) {
  std::vector<PackedEntry> entries(files.size());
  // Pieces are fixed in size, so one big file still uses every core and the output does
  // not depend on the number of threads. Largest pieces first keeps the cores busy.
  struct Task {
    std::size_t file, index, size;
  };
  std::vector<Task> tasks;
  std::vector<std::atomic<std::size_t>> pieces_left(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::size_t size = files[i].data.size();
    // Rounds up with at least one piece: a 0-byte file gets one empty task, and two and a half
    // pieces' worth gets three, the last half-sized.
    const std::size_t count =
        std::max<std::size_t>(1, (size + kPackPieceSize - 1) / kPackPieceSize);
    entries[i].name = files[i].name;
    entries[i].unpacked_size = size;
    entries[i].pieces.resize(count);
    pieces_left[i] = count;
    for (std::size_t k = 0; k < count; ++k)
      tasks.push_back(Task{i, k, std::min(kPackPieceSize, size - k * kPackPieceSize)});
  }
  // Stable, so equal sizes keep file and piece order and the task list is the same on every run.
  std::stable_sort(tasks.begin(), tasks.end(),
                   [](const Task& a, const Task& b) { return a.size > b.size; });
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    libdeflate_compressor* c = libdeflate_alloc_compressor(kLevel);
    if (!c) {
      failed = true;
      return;
    }
    std::vector<std::uint8_t> scratch(libdeflate_deflate_compress_bound(c, kPackPieceSize));
    std::vector<std::uint8_t> unpacked(kPackPieceSize);
    // Each task writes only its own pieces element, and every vector was sized up front, so
    // nothing moves while threads write.
    for (std::size_t k; (k = next.fetch_add(1)) < tasks.size();) {
      const Task& task = tasks[k];
      PackFile& file = files[task.file];
      PackedEntry& entry = entries[task.file];
      const std::size_t n =
          libdeflate_deflate_compress(c, file.data.data() + task.index * kPackPieceSize, task.size,
                                      scratch.data(), scratch.size());
      std::vector<std::uint8_t>& piece = entry.pieces[task.index];
      // make_joinable adds at most one byte of header bits and four of LEN and NLEN.
      piece.reserve(n + 5);
      piece.assign(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n));
      // libdeflate returns 0 when the output does not fit. A failure is only recorded; the
      // remaining tasks still run and the result is dropped after the join.
      if (n == 0 || (task.index + 1 < entry.pieces.size() &&
                     !make_joinable(piece, std::span(unpacked).first(task.size))))
        failed = true;
      // The thread finishing a file's last outstanding piece frees its bytes; swapping with an
      // empty vector releases the capacity too.
      if (pieces_left[task.file].fetch_sub(1) == 1) std::vector<std::uint8_t>().swap(file.data);
    }
    libdeflate_free_compressor(c);
  };
  // The calling thread is one of them, so threads - 1 are started.
  threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(tasks.size())));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  if (failed) return std::nullopt;
  return entries;
}

bool write_payload_archive(std::span<const PackedEntry> entries, const ArchiveSink& sink) {
  if (entries.size() > kMaxEntryCount) return false;
  std::uint64_t total = 0;
  for (const auto& entry : entries) {
    // All checks come before the sink sees a byte; a refusal later leaves a partial archive with
    // the sink.
    if (!entry_name_problem(entry.name).empty()) return false;
    total += entry.unpacked_size;
  }
  std::vector<std::uint8_t> fields(kPayloadMagic, kPayloadMagic + sizeof kPayloadMagic);
  append_le(fields, entries.size(), kEntryCountSize);
  append_le(fields, total, kTotalUnpackedSize);
  if (!sink(fields)) return false;
  for (const auto& entry : entries) {
    std::uint64_t packed = 0;
    for (const auto& piece : entry.pieces) packed += piece.size();
    fields.clear();
    append_le(fields, entry.name.size(), kNameLengthSize);
    fields.insert(fields.end(), entry.name.begin(), entry.name.end());
    append_le(fields, entry.unpacked_size, kSizeFieldSize);
    append_le(fields, packed, kSizeFieldSize);
    if (!sink(fields)) return false;
    for (const auto& piece : entry.pieces)
      if (!sink(piece)) return false;
  }
  return true;
}

}  // namespace velmora
