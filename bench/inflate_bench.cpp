// Inflates every entry of an archive with extract_entry (zlib) and with libdeflate's
// whole-buffer inflater, alternating, and prints medians and their ratio.
#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "setup/payload_archive.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: inflate_bench ARCHIVE [RUNS]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> archive((std::istreambuf_iterator<char>(in)), {});
  auto parsed = velmora::parse_payload_archive(archive);
  if (!parsed.ok()) {
    std::fprintf(stderr, "%s\n", parsed.error().c_str());
    return 1;
  }
  const auto& entries = parsed.value().entries;
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  std::vector<double> ours, peer;
  for (int run = 0; run <= runs; ++run) {  // run 0 warms the caches
    auto start = std::chrono::steady_clock::now();
    for (const auto& e : entries) {
      auto out = velmora::extract_entry(e);
      if (!out.ok()) return 1;
    }
    const double t_ours = seconds_since(start);
    start = std::chrono::steady_clock::now();
    for (const auto& e : entries) {
      auto out = std::make_unique_for_overwrite<std::uint8_t[]>(e.unpacked_size);
      std::size_t got = 0;
      if (libdeflate_deflate_decompress(d, e.packed.data(), e.packed.size(), out.get(), e.unpacked_size,
                                        &got) != LIBDEFLATE_SUCCESS)
        return 1;
    }
    const double t_peer = seconds_since(start);
    if (run > 0) ours.push_back(t_ours), peer.push_back(t_peer);
  }
  libdeflate_free_decompressor(d);
  std::uint64_t total = 0;
  for (const auto& e : entries) total += e.unpacked_size;
  const double m_ours = median(ours), m_peer = median(peer);
  std::printf("inflate %zu entries, %llu bytes, %d runs\n", entries.size(),
              static_cast<unsigned long long>(total), runs);
  std::printf("  extract_entry (zlib)   median %.3f s  %.0f MB/s\n", m_ours, total / m_ours / 1e6);
  std::printf("  libdeflate whole-buf   median %.3f s  %.0f MB/s\n", m_peer, total / m_peer / 1e6);
  std::printf("  ratio extract_entry / libdeflate: %.2f\n", m_ours / m_peer);
  return 0;
}
