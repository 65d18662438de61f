// Inflates every entry of an archive with the setup's extract_entry, with zlib and with
// libdeflate's whole-buffer inflater, alternating, and prints medians and ratios.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "archive/payload_archive.h"

namespace {

// Sorts its own copy and takes the middle value, or for an even count the mean of the two middle
// values: {4, 1, 3, 2} sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

using Entry = velmora::PayloadEntry;

// Window bits of -15 make zlib read a raw DEFLATE stream with no zlib header or checksum. The
// output buffer holds the whole unpacked size, so a single Z_FINISH call must end the stream and
// fill the buffer exactly.
bool with_zlib(const Entry& e) {
  // The buffer is left uninitialized, so no zero-filling is counted in the timings.
  auto out = std::make_unique_for_overwrite<std::uint8_t[]>(e.unpacked_size);
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(e.packed.data());
  z.avail_in = static_cast<uInt>(e.packed.size());  // every entry here is under 4 GiB
  z.next_out = out.get();
  z.avail_out = static_cast<uInt>(e.unpacked_size);
  const int rc = inflate(&z, Z_FINISH);
  const bool ok = rc == Z_STREAM_END && z.avail_out == 0;
  inflateEnd(&z);
  return ok;
}

// The one decompressor `d` is reused for every entry. Success also needs the reported byte count
// to equal the unpacked size.
bool with_libdeflate(libdeflate_decompressor* d, const Entry& e) {
  auto out = std::make_unique_for_overwrite<std::uint8_t[]>(e.unpacked_size);
  std::size_t got = 0;
  return libdeflate_deflate_decompress(d, e.packed.data(), e.packed.size(), out.get(),
                                       e.unpacked_size, &got) == LIBDEFLATE_SUCCESS &&
         got == e.unpacked_size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: inflate_bench ARCHIVE [RUNS]\n");
    return 2;
  }
  // Five timed runs unless a count is given.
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
  struct Inflater {
    const char* label;
    std::function<bool(const Entry&)> inflate;
    std::vector<double> seconds;
  };
  // The order matters: the ratios below read index 0 as ours, 1 as zlib and 2 as libdeflate.
  std::vector<Inflater> inflaters = {
      {"extract_entry (ours)", [](const Entry& e) { return velmora::extract_entry(e).ok(); }, {}},
      {"zlib", with_zlib, {}},
      {"libdeflate", [d](const Entry& e) { return with_libdeflate(d, e); }, {}},
  };
  // There are runs + 1 passes. Within each pass the three inflaters take turns over the same
  // entries, so each is timed under similar cache conditions.
  for (int run = 0; run <= runs; ++run) {  // run 0 warms the caches
    for (auto& inflater : inflaters) {
      const auto start = std::chrono::steady_clock::now();
      for (const auto& e : entries)
        if (!inflater.inflate(e)) {
          std::fprintf(stderr, "%s failed on %.*s\n", inflater.label,
                       static_cast<int>(e.name.size()), e.name.data());
          return 1;
        }
      const double s =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // Only passes 1 to runs are kept, so each inflater gets exactly `runs` samples.
      if (run > 0) inflater.seconds.push_back(s);
    }
  }
  libdeflate_free_decompressor(d);
  std::uint64_t total = 0;
  for (const auto& e : entries) total += e.unpacked_size;
  std::printf("inflate %zu entries, %llu bytes, %d runs\n", entries.size(),
              static_cast<unsigned long long>(total), runs);
  for (const auto& inflater : inflaters) {
    const double m = median(inflater.seconds);
    // Throughput is total bytes / median seconds / 1e6: 500,000,000 bytes in 0.25 s gives 2000
    // MB/s.
    std::printf("  %-22s median %.3f s  %.0f MB/s\n", inflater.label, m, total / m / 1e6);
  }
  const double ours = median(inflaters[0].seconds);
  // A ratio above 1 means ours took longer than the other library.
  std::printf("  ratio ours / zlib: %.2f\n", ours / median(inflaters[1].seconds));
  std::printf("  ratio ours / libdeflate: %.2f\n", ours / median(inflaters[2].seconds));
  return 0;
}
