// The writer against the reader (round trip, pieces side by side), against literal bytes of
// the layout, and against velpak's output for the same folder.
#include "archive/payload_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/format.h"
#include "archive/inflate.h"
#include "archive/payload_archive.h"
#include "archive/shipped_content.h"

namespace velmora {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Packs the files with pack_entries on the given number of threads, then appends every chunk
// handed to the sink into one vector. The sink always returns true, so any failure here comes from
// the writer itself.
Bytes write_archive(const std::vector<PackFile>& files, unsigned threads) {
  auto entries = pack_entries(files, threads);
  EXPECT_TRUE(entries.has_value());
  Bytes out;
  const bool ok = write_payload_archive(*entries, [&out](std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return true;
  });
  EXPECT_TRUE(ok);
  return out;
}

// Deterministic text from a seed. Each step of the linear congruential state picks one of the six
// words by bits 16 and up, modulo 6. The result is cut to exactly n bytes, so the last word may be
// partial.
Bytes text_like(std::size_t n, std::uint32_t seed) {
  static const char* words[] = {"velmora ", "archive ", "piece ", "stream ", "0123 ", "\n"};
  Bytes out;
  std::uint32_t x = seed;
  while (out.size() < n) {
    x = x * 1103515245 + 12345;
    const std::string_view w = words[(x >> 16) % 6];
    out.insert(out.end(), w.begin(), w.end());
  }
  out.resize(n);
  return out;
}

// Several files, one of them over two pieces long.
const std::vector<PackFile>& sample_files() {
  // big.bin is two full pieces plus 17 bytes, so it spans three pieces. "empty" covers a
  // zero-length entry, and "électron/é" covers non-ASCII UTF-8 names. The order is bytewise, with
  // the resources folder's file before resources.pak, which is the order velpak produces.
  static const std::vector<PackFile> files = {
      {"big.bin", text_like(kPackPieceSize * 2 + 17, 1)},
      {"electron/resources/app/main.js", text_like(1000, 2)},
      {"electron/resources.pak", text_like(5000, 3)},
      {"empty", {}},
      {"électron/é", text_like(5, 4)},
  };
  return files;
}

// Packing megabytes at the archive's level takes seconds: the tests share one archive.
const Bytes& sample_archive() {
  // Built with 3 threads, and compared elsewhere against a 1-thread build and against velpak run
  // with 2 threads.
  static const Bytes archive = write_archive(sample_files(), 3);
  return archive;
}

TEST(PayloadWriter, RoundTripsThroughTheReader) {
  const std::vector<PackFile>& files = sample_files();
  const Bytes& archive = sample_archive();
  auto parsed = parse_payload_archive(archive);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const auto& entries = parsed.value().entries;
  // Entries come back in the order the files were given, so index i of both lists describes the
  // same file.
  ASSERT_EQ(entries.size(), files.size());
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(entries[i].name, files[i].name);
    EXPECT_EQ(entries[i].unpacked_size, files[i].data.size());
    // Each entry is inflated on its own and compared byte for byte with the original, including
    // the zero-length one.
    auto data = extract_entry(entries[i]);
    ASSERT_TRUE(data.ok()) << data.error();
    EXPECT_TRUE(std::equal(files[i].data.begin(), files[i].data.end(), data.value().data.get(),
                           data.value().data.get() + data.value().size))
        << files[i].name;
    total += files[i].data.size();
  }
  EXPECT_EQ(parsed.value().total_unpacked_size, total);
  // Nothing after the last entry.
  EXPECT_EQ(entries.back().packed.data() + entries.back().packed.size(),
            archive.data() + archive.size());

  // The big file's pieces join into one stream that inflates side by side.
  Bytes out(files[0].data.size());
  // The 2 * kPackPieceSize + 17 bytes give two full pieces and one of 17 bytes, hence three
  // segments.
  const InflateResult r = inflate_raw_pieces(entries[0].packed, out, kPackPieceSize, 3);
  EXPECT_EQ(r.status, InflateStatus::Complete);
  EXPECT_EQ(r.segments, 3u);
  EXPECT_EQ(out, files[0].data);
}

TEST(PayloadWriter, SameBytesWhateverTheThreadCount) {
  // The archive must not depend on how many threads packed it.
  EXPECT_EQ(write_archive(sample_files(), 1), sample_archive());
}

// The layout spelled out byte by byte, independently of the format's constants.
TEST(PayloadWriter, WritesTheLayoutByteForByte) {
  // "a/b" holds 2 bytes and "c" holds none. The header is an 8-byte magic, then the count 2 in
  // four little-endian bytes, then 2 (the sum of the sizes) in eight bytes. Each entry follows as
  // a two-byte name length, the name, the unpacked size and the packed size in eight bytes each,
  // then its packed bytes. That gives 41 bytes before the first packed data and a 19-byte header
  // for "c".
  const Bytes archive = write_archive({{"a/b", {'x', 'y'}}, {"c", {}}}, 1);
  auto parsed = parse_payload_archive(archive);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const std::size_t p1 = parsed.value().entries.at(0).packed.size();
  const std::size_t p2 = parsed.value().entries.at(1).packed.size();
  // Both packed sizes must fit in one byte, since each is written in the expected bytes as a
  // single low byte followed by seven zeros.
  ASSERT_LT(p1, 256u);
  ASSERT_LT(p2, 256u);
  Bytes expected = {
      'V', 'E', 'L', 'P', 'A', 'K', '1', 0,   2, 0, 0, 0, 2, 0, 0, 0, 0,
      0,   0,   0,   3,   0,   'a', '/', 'b', 2, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(p1),
      0,   0,   0,   0,   0,   0,   0};
  const std::size_t second = expected.size() + p1;
  // The second entry starts right after the first one's packed bytes, and the archive ends right
  // after the second one's packed bytes.
  ASSERT_EQ(archive.size(), second + 19 + p2);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), archive.begin()));
  expected = {1, 0, 'c', 0, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(p2),
              0, 0, 0,   0, 0, 0, 0};
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                         archive.begin() + static_cast<std::ptrdiff_t>(second)));
}

// For each name, entry_name_problem must return exactly the listed message, and the writer must
// fail exactly when there is a message. 65535 bytes is the longest name accepted, which matches
// the two-byte name length field.
TEST(PayloadWriter, RefusesWhatTheSetupCouldNotInstall) {
  struct Case {
    std::string name;
    std::string problem;  // empty: written
  };
  const std::vector<Case> cases = {
      {"a/b.txt", ""},
      {"./a", ""},
      {"électron/é", ""},
      {std::string(65535, 'a'), ""},
      {std::string(65536, 'a'), "name longer than 65535 bytes"},
      {"\xff", "name is not valid UTF-8"},
      {"a/../b", "Chemin refusé dans l'archive : a/../b"},
      {"a//b", "Chemin refusé dans l'archive : a//b"},
      {"C:/x", "Chemin refusé dans l'archive : C:/x"},
      {"a\\b", "character not allowed in a Windows file name: \\"},
      {"a?b", "character not allowed in a Windows file name: ?"},
      {"a\tb", "character not allowed in a Windows file name: control character"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entry_name_problem(c.name), c.problem) << c.name.substr(0, 20);
    // An entry of size 0 with no packed bytes, and a sink that accepts everything, so only the
    // name can make the write fail.
    const std::vector<PackedEntry> entries = {{c.name, 0, {}}};
    EXPECT_EQ(write_payload_archive(entries, [](std::span<const std::uint8_t>) { return true; }),
              c.problem.empty())
        << c.name.substr(0, 20);
  }
}

TEST(PayloadWriter, StopsWhenTheSinkRefuses) {
  auto entries = pack_entries({{"a", {'x'}}, {"b", {'y'}}}, 1);
  ASSERT_TRUE(entries.has_value());
  // The sink accepts the first `accepted` chunks and refuses the next one. The writer must return
  // false and make no call after the refusal. Because even four accepted chunks still end in a
  // refusal, this two-entry archive takes at least five sink calls.
  for (int accepted = 0; accepted < 5; ++accepted) {
    int calls = 0;
    EXPECT_FALSE(write_payload_archive(
        *entries, [&](std::span<const std::uint8_t>) { return calls++ < accepted; }));
    EXPECT_EQ(calls, accepted + 1);
  }
}

TEST(PayloadWriter, ShippedContentObeysTheNameRules) {
  std::uint64_t total = 0;
  for (const auto& file : kShippedContent) {
    EXPECT_EQ(entry_name_problem(file.name), "") << file.name;
    total += file.unpacked_size;
  }
  // The count and the byte total pin the shipped list, so adding, removing or resizing a file
  // fails here.
  EXPECT_EQ(std::size(kShippedContent), 25u);
  EXPECT_EQ(total, 240'225'972u);
}

// velpak packs a folder through this writer: the same files give the same bytes.
TEST(PayloadWriter, VelpakWritesTheSameBytes) {
  const char* velpak = std::getenv("VELPAK");
  // The VELPAK environment variable must name the velpak program, or the test fails.
  ASSERT_NE(velpak, nullptr) << "VELPAK names the velpak program";
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("velmora-writer-test-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // velpak orders a folder's names bytewise, a folder's files right after its name.
  const std::vector<PackFile>& files = sample_files();
  for (const auto& f : files) {
    const fs::path path = dir / "client" / fs::path(f.name);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.data.data()),
               static_cast<std::streamsize>(f.data.size()));
  }
  const fs::path out = dir / "out.velpak";
  // Both paths are single-quoted for the shell, and velpak packs with 2 threads while the shared
  // archive used 3.
  const std::string command = std::string(velpak) + " pack --threads 2 '" +
                              (dir / "client").string() + "' '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(out, std::ios::binary);
  const Bytes from_velpak((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(from_velpak, sample_archive());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora
