// Writes VELPAK1 archives. Each file is cut into pieces of kPackPieceSize bytes, each piece
// compressed on its own with libdeflate and made joinable, so that the archive does not
// depend on the number of threads and the setup can inflate a file's pieces side by side.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Why the archive builder must not write this name (the setup would refuse it, or could not
// create it on Windows); empty if it may.
std::string entry_name_problem(std::string_view name);

// One file to pack: its name in the archive and its bytes.
struct PackFile {
  std::string name;
  std::vector<std::uint8_t> data;
};

// One packed file: raw DEFLATE pieces that join, in order, into one stream.
struct PackedEntry {
  std::string name;
  std::uint64_t unpacked_size = 0;
  std::vector<std::vector<std::uint8_t>> pieces;
};

// Compresses the files on up to `threads` threads, keeping their order, and releases each
// file's bytes once it is packed. Nothing if a piece cannot be compressed.
std::optional<std::vector<PackedEntry>> pack_entries(std::vector<PackFile> files, unsigned threads);

// Receives the archive's bytes in order; false stops the writing.
using ArchiveSink = std::function<bool(std::span<const std::uint8_t>)>;

// The header, then each entry. False if the sink refused bytes, or if the entries do not
// fit the format (too many, or a name the reader would refuse).
bool write_payload_archive(std::span<const PackedEntry> entries, const ArchiveSink& sink);

}  // namespace velmora
