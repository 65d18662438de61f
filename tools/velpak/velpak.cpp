// velpak: builds, lists and verifies VELPAK1 payload archives for release engineers.
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "archive/format.h"
#include "archive/inflate.h"
#include "archive/payload_archive.h"
#include "integration/text.h"

namespace fs = std::filesystem;
using velmora::PayloadArchive;

namespace {

struct Item {
  std::string name;  // "/"-separated, relative to the client folder
  fs::path path;
  std::vector<std::uint8_t> data;
  std::vector<std::vector<std::uint8_t>> chunks;  // raw DEFLATE pieces, joined in order
};

// Fixed so that the archive is the same whatever the number of threads.
constexpr std::size_t kChunkSize = velmora::kPackPieceSize;
// Level 10 already parses near-optimally: level 12 is a fifth slower for 0.02 % less.
constexpr int kLevel = 10;

// Turns a compressed chunk into a stream piece that the next chunk can follow: the
// final block loses its final flag and an empty stored block brings the piece to a
// byte boundary.
// `scratch` holds exactly the chunk's unpacked size.
bool make_joinable(std::vector<std::uint8_t>& piece, std::span<std::uint8_t> scratch) {
  const auto block = velmora::find_final_block(piece, scratch);
  if (!block) return false;
  const std::size_t header_bit = block->header_bit, end_bit = block->end_bit;
  piece[header_bit >> 3] &= static_cast<std::uint8_t>(~(1u << (header_bit & 7)));
  // Three zero header bits (not final, stored), zero padding, then LEN=0, NLEN=0xFFFF.
  piece.resize((end_bit + 3 + 7) / 8, 0);
  piece[end_bit >> 3] &= static_cast<std::uint8_t>((1u << (end_bit & 7)) - 1);
  for (std::size_t i = (end_bit >> 3) + 1; i < piece.size(); ++i) piece[i] = 0;
  piece.insert(piece.end(), {0x00, 0x00, 0xFF, 0xFF});
  return true;
}

int usage() {
  std::cerr << "usage: velpak pack [--threads N] CLIENT_DIR OUT\n"
               "       velpak list ARCHIVE\n"
               "       velpak verify ARCHIVE\n"
               "       velpak extract ARCHIVE OUT_DIR\n";
  return 2;
}

// Names the setup would refuse, or could not create on Windows.
std::string name_problem(const std::string& name) {
  if (name.size() > 0xFFFF) return "name longer than 65535 bytes";
  if (!velmora::is_valid_utf8(name)) return "name is not valid UTF-8";
  if (auto refused = velmora::check_entry_path(name)) return *refused;
  for (unsigned char c : name) {
    if (c < 0x20 || std::strchr("\\<>:\"|?*", c) != nullptr)
      return std::string("character not allowed in a Windows file name: ") +
             (c < 0x20 ? "control character" : std::string(1, static_cast<char>(c)));
  }
  return {};
}

bool walk(const fs::path& dir, const std::string& prefix, std::vector<Item>& items) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(*it);
  if (ec) {
    std::cerr << "velpak: cannot list " << dir << ": " << ec.message() << "\n";
    return false;
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.path().filename().native() < b.path().filename().native();
  });
  if (entries.empty() && !prefix.empty())
    std::cerr << "velpak: warning: empty folder " << dir << " cannot be carried, skipped\n";
  bool ok = true;
  for (const auto& entry : entries) {
    const std::string name = prefix + entry.path().filename().native();
    const auto status = entry.symlink_status(ec);
    if (ec) {
      std::cerr << "velpak: cannot read " << entry.path() << ": " << ec.message() << "\n";
      ok = false;
    } else if (fs::is_symlink(status)) {
      std::cerr << "velpak: refused " << entry.path() << ": symbolic link\n";
      ok = false;
    } else if (fs::is_directory(status)) {
      if (std::string problem = name_problem(name); !problem.empty()) {
        std::cerr << "velpak: refused " << entry.path() << ": " << problem << "\n";
        ok = false;
      } else {
        ok = walk(entry.path(), name + "/", items) && ok;
      }
    } else if (fs::is_regular_file(status)) {
      if (std::string problem = name_problem(name); !problem.empty()) {
        std::cerr << "velpak: refused " << entry.path() << ": " << problem << "\n";
        ok = false;
      } else {
        items.push_back(Item{name, entry.path(), {}, {}});
      }
    } else {
      std::cerr << "velpak: refused " << entry.path() << ": not a regular file\n";
      ok = false;
    }
  }
  return ok;
}

bool read_file(Item& item) {
  std::FILE* f = std::fopen(item.path.c_str(), "rb");
  if (!f) {
    std::cerr << "velpak: cannot read " << item.path << ": " << std::strerror(errno) << "\n";
    return false;
  }
  std::error_code ec;
  item.data.resize(fs::file_size(item.path, ec));
  const std::size_t got = std::fread(item.data.data(), 1, item.data.size(), f);
  const bool failed = std::ferror(f) || got != item.data.size() || std::fgetc(f) != EOF;
  std::fclose(f);
  if (failed || ec) {
    std::cerr << "velpak: cannot read " << item.path << ": read error or file changed\n";
    return false;
  }
  return true;
}

void put_le(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

int pack(const fs::path& client_dir, const fs::path& out_path, unsigned threads) {
  std::error_code ec;
  if (!fs::is_directory(client_dir, ec)) {
    std::cerr << "velpak: " << client_dir << " is not a folder\n";
    return 1;
  }
  std::vector<Item> items;
  if (!walk(client_dir, "", items)) return 1;
  if (items.size() > 0xFFFFFFFFu) {
    std::cerr << "velpak: too many files\n";
    return 1;
  }
  for (auto& item : items)
    if (!read_file(item)) return 1;

  // Large files are cut into fixed-size chunks so that one big file still uses every
  // core; each chunk is packed alone, so the output does not depend on the number of
  // threads. Largest chunks first keeps the cores busy.
  struct Task {
    std::size_t item, index, size;
  };
  std::vector<Task> tasks;
  std::vector<std::atomic<std::size_t>> chunks_left(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::size_t size = items[i].data.size();
    const std::size_t count = std::max<std::size_t>(1, (size + kChunkSize - 1) / kChunkSize);
    items[i].chunks.resize(count);
    chunks_left[i] = count;
    for (std::size_t k = 0; k < count; ++k)
      tasks.push_back(Task{i, k, std::min(kChunkSize, size - k * kChunkSize)});
  }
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
    std::vector<std::uint8_t> scratch(libdeflate_deflate_compress_bound(c, kChunkSize));
    std::vector<std::uint8_t> unpacked(kChunkSize);
    for (std::size_t k; (k = next.fetch_add(1)) < tasks.size();) {
      const Task& task = tasks[k];
      Item& item = items[task.item];
      const std::size_t n =
          libdeflate_deflate_compress(c, item.data.data() + task.index * kChunkSize, task.size,
                                      scratch.data(), scratch.size());
      std::vector<std::uint8_t>& piece = item.chunks[task.index];
      piece.reserve(n + 5);
      piece.assign(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n));
      if (n == 0 || (task.index + 1 < item.chunks.size() &&
                     !make_joinable(piece, std::span(unpacked).first(task.size))))
        failed = true;
      if (chunks_left[task.item].fetch_sub(1) == 1) std::vector<std::uint8_t>().swap(item.data);
    }
    libdeflate_free_compressor(c);
  };
  threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(tasks.size())));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  if (failed) {
    std::cerr << "velpak: compression failed\n";
    return 1;
  }

  std::uint64_t total = 0;
  for (const auto& item : items) total += fs::file_size(item.path, ec);
  std::string header(velmora::kPayloadMagic, sizeof velmora::kPayloadMagic);
  put_le(header, items.size(), 4);
  put_le(header, total, 8);

  const fs::path tmp = out_path.string() + ".part";
  std::FILE* out = std::fopen(tmp.c_str(), "wb");
  if (!out) {
    std::cerr << "velpak: cannot write " << tmp << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();
  for (const auto& item : items) {
    std::string fields;
    put_le(fields, item.name.size(), 2);
    fields += item.name;
    put_le(fields, fs::file_size(item.path, ec), 8);
    std::uint64_t packed = 0;
    for (const auto& piece : item.chunks) packed += piece.size();
    put_le(fields, packed, 8);
    ok = ok && std::fwrite(fields.data(), 1, fields.size(), out) == fields.size();
    for (const auto& piece : item.chunks)
      ok = ok && std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
  }
  ok = (std::fclose(out) == 0) && ok;
  if (!ok) {
    std::cerr << "velpak: cannot write " << tmp << "\n";
    fs::remove(tmp, ec);
    return 1;
  }
  fs::rename(tmp, out_path, ec);
  if (ec) {
    std::cerr << "velpak: cannot write " << out_path << ": " << ec.message() << "\n";
    return 1;
  }
  return 0;
}

bool load(const fs::path& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "velpak: cannot read " << path << "\n";
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

int list(const fs::path& path) {
  std::vector<std::uint8_t> bytes;
  if (!load(path, bytes)) return 1;
  auto parsed = velmora::parse_payload_archive(bytes);
  if (!parsed.ok()) {
    std::cout << parsed.error() << "\n";
    return 1;
  }
  std::uint64_t unpacked = 0, packed = 0;
  for (const auto& e : parsed.value().entries) {
    std::printf("%-48.*s %14llu %14llu\n", static_cast<int>(e.name.size()), e.name.data(),
                static_cast<unsigned long long>(e.unpacked_size),
                static_cast<unsigned long long>(e.packed.size()));
    unpacked += e.unpacked_size;
    packed += e.packed.size();
  }
  std::printf("%zu entries, %llu bytes unpacked (header: %llu), %llu bytes packed\n",
              parsed.value().entries.size(), static_cast<unsigned long long>(unpacked),
              static_cast<unsigned long long>(parsed.value().total_unpacked_size),
              static_cast<unsigned long long>(packed));
  return 0;
}

int verify(const fs::path& path) {
  std::vector<std::uint8_t> bytes;
  if (!load(path, bytes)) return 1;
  auto parsed = velmora::parse_payload_archive(bytes);
  if (!parsed.ok()) {
    std::cout << parsed.error() << "\n";
    return 1;
  }
  for (const auto& e : parsed.value().entries) {
    auto data = velmora::extract_entry(e);
    if (!data.ok()) {
      std::cout << data.error() << "\n";
      return 1;
    }
  }
  std::printf("OK: %zu entries\n", parsed.value().entries.size());
  return 0;
}

// Unpacks every entry under out_dir, as the setup would lay it out.
int extract(const fs::path& path, const fs::path& out_dir) {
  std::vector<std::uint8_t> bytes;
  if (!load(path, bytes)) return 1;
  auto parsed = velmora::parse_payload_archive(bytes);
  if (!parsed.ok()) {
    std::cout << parsed.error() << "\n";
    return 1;
  }
  for (const auto& e : parsed.value().entries) {
    auto data = velmora::extract_entry(e);
    if (!data.ok()) {
      std::cout << data.error() << "\n";
      return 1;
    }
    const fs::path target = out_dir / fs::path(std::string(e.name));
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.value().data.get()),
              static_cast<std::streamsize>(data.value().size));
    if (!out) {
      std::cerr << "velpak: cannot write " << target << "\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  const std::string cmd = args[0];
  args.erase(args.begin());
  if (cmd == "pack") {
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    if (args.size() == 4 && args[0] == "--threads") {
      threads = static_cast<unsigned>(std::stoul(args[1]));
      args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 2) return usage();
    return pack(args[0], args[1], threads);
  }
  if (cmd == "list" && args.size() == 1) return list(args[0]);
  if (cmd == "verify" && args.size() == 1) return verify(args[0]);
  if (cmd == "extract" && args.size() == 2) return extract(args[0], args[1]);
  return usage();
}
