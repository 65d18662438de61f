#include "archive/payload_archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>

#include "support/deflate_fixture.h"

namespace velmora {
namespace {

using testing::entry_bytes;
using testing::header;
using testing::make_archive;
using testing::raw_deflate;

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string parse_error(const std::string& archive) {
  auto parsed = parse_payload_archive(bytes(archive));
  return parsed.ok() ? "(parsed)" : parsed.error();
}

const std::string kDamaged = "Archive d'installation abîmée.";
const std::string kRefused = "Chemin refusé dans l'archive : ";

struct BadArchive {
  const char* what;
  std::string archive;
  std::string error;
};

TEST(PayloadArchive, MalformedArchivesGiveTheirExactText) {
  const std::string magic("VELPAK1\0", 8);
  const std::string ok_entry = entry_bytes("a", 1, raw_deflate("x"));
  const std::vector<BadArchive> cases = {
      {"empty", "", kDamaged},
      {"7 bytes", "VELPAK1", kDamaged},
      {"8 bytes, bad magic", "VELPAK2" + std::string(1, '\0'),
       "Archive d'installation absente ou abîmée."},
      {"8 bytes, magic", magic, kDamaged},
      {"19 bytes with the magic", magic + std::string(11, '\0'), kDamaged},
      {"bad magic, long", "ZIPFILE" + std::string(40, '\0'),
       "Archive d'installation absente ou abîmée."},
      {"count larger than entries", header(2, 1) + ok_entry, kDamaged},
      {"one byte of name length", header(1, 0) + "\x05", kDamaged},
      {"name past the end", header(1, 0) + testing::le(5, 2) + "abc", kDamaged},
      {"unpacked size past the end", header(1, 0) + testing::le(1, 2) + "a" + testing::le(0, 4),
       kDamaged},
      {"packed size past the end",
       header(1, 0) + testing::le(1, 2) + "a" + testing::le(0, 8) + testing::le(0, 7), kDamaged},
      {"packed data past the end", header(1, 1) + entry_bytes("a", 1, 100, "xy"), kDamaged},
      {"packed size wraps past 2^64",
       header(1, 1) + entry_bytes("a", 1, 0xFFFFFFFFFFFFFFF0ull, "xy"), kDamaged},
      {"bad UTF-8 before a bad path", header(1, 0) + entry_bytes("/\xC3(", 0, ""),
       "Nom de fichier illisible dans l'archive."},
      {"overlong UTF-8", header(1, 0) + entry_bytes("\xC0\xAF", 0, ""),
       "Nom de fichier illisible dans l'archive."},
      {"UTF-16 surrogate in UTF-8", header(1, 0) + entry_bytes("\xED\xA0\x80", 0, ""),
       "Nom de fichier illisible dans l'archive."},
      {"second entry bad after a good one", header(2, 1) + ok_entry + entry_bytes("b/../c", 0, ""),
       kRefused + "b/../c"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.archive), c.error) << c.what;
}

TEST(PayloadArchive, NameRules) {
  struct Name {
    std::string name;
    bool accepted;
  };
  const std::vector<Name> names = {
      {"", false},
      {"/abs", false},
      {"a//b", false},
      {"a/", false},
      {"..", false},
      {"a/../b", false},
      {"../a", false},
      {"C:/x", false},
      {"a:b", false},
      {"x/..", false},
      // A backslash separates on Windows, so ".." between backslashes escapes the folder.
      {"electron/..\\..\\..\\x.exe", false},
      {"..\\x", false},
      {"a\\..", false},
      {"./a", true},
      {"a/./b", true},
      {"a\\b", true},
      {"...", true},
      {"..a/b..", true},
      {"électron/é", true},
      {"a b/c", true},
      {"\\a", true},
  };
  for (const auto& n : names) {
    const std::string archive = header(1, 0) + entry_bytes(n.name, 0, raw_deflate(""));
    auto parsed = parse_payload_archive(bytes(archive));
    if (n.accepted) {
      ASSERT_TRUE(parsed.ok()) << n.name << ": " << parsed.error();
      EXPECT_EQ(parsed.value().entries.at(0).name, n.name);
    } else {
      EXPECT_EQ(parse_error(archive), kRefused + n.name) << n.name;
    }
  }
}

TEST(PayloadArchive, AcceptsEmptyTrailingAndMismatchedTotals) {
  EXPECT_EQ(parse_error(header(0, 12345)), "(parsed)");
  auto empty = parse_payload_archive(bytes(header(0, 12345)));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().entries.empty());
  EXPECT_EQ(empty.value().total_unpacked_size, 12345u);

  const std::string archive = make_archive({{"a/b.txt", "hello"}, {"c", ""}}, 999) + "trailing";
  auto parsed = parse_payload_archive(bytes(archive));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed.value().total_unpacked_size, 999u);
  ASSERT_EQ(parsed.value().entries.size(), 2u);
  EXPECT_EQ(parsed.value().entries[0].name, "a/b.txt");
  EXPECT_EQ(parsed.value().entries[0].unpacked_size, 5u);
  // Views borrow the archive: no copy of names or data.
  const auto* base = reinterpret_cast<const char*>(archive.data());
  EXPECT_GE(parsed.value().entries[0].name.data(), base);
  EXPECT_LT(parsed.value().entries[0].name.data(), base + archive.size());
  EXPECT_GE(reinterpret_cast<const char*>(parsed.value().entries[1].packed.data()), base);
}

TEST(PayloadArchive, ExtractRoundTripsAndChecksTheDeclaredSize) {
  std::string big(300000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 5);
  const std::string packed = raw_deflate(big);
  struct Case {
    const char* what;
    std::string packed;
    std::uint64_t declared;
    std::string error;  // empty: extracts to big (or its declared prefix)
  };
  const std::vector<Case> cases = {
      {"exact", packed, big.size(), ""},
      {"data after the final block is ignored", packed + "garbage!", big.size(), ""},
      {"one byte more than declared", packed, big.size() - 1, "Fichier abîmé dans l'archive : f"},
      {"one byte less than declared", packed, big.size() + 1,
       "Fichier incomplet dans l'archive : f"},
      {"truncated stream", packed.substr(0, packed.size() / 2), big.size(),
       "Fichier abîmé dans l'archive : f"},
      {"malformed stream", std::string("\xff\xff\xff\xff", 4), big.size(),
       "Fichier abîmé dans l'archive : f"},
      {"no data at all", "", big.size(), "Fichier abîmé dans l'archive : f"},
      {"declared 0 but has output", packed, 0, "Fichier abîmé dans l'archive : f"},
      // A size field damaged into something no memory can hold: a text, not a crash.
      {"declared size beyond any memory", packed, std::uint64_t{1} << 62,
       "Fichier abîmé dans l'archive : f"},
      {"declared size of 2^64 - 1", packed, ~std::uint64_t{0}, "Fichier abîmé dans l'archive : f"},
  };
  for (const auto& c : cases) {
    PayloadEntry entry{"f", bytes(c.packed), c.declared};
    auto out = extract_entry(entry);
    if (c.error.empty()) {
      ASSERT_TRUE(out.ok()) << c.what << ": " << out.error();
      ASSERT_EQ(out.value().size, big.size()) << c.what;
      EXPECT_EQ(std::memcmp(out.value().data.get(), big.data(), big.size()), 0) << c.what;
    } else {
      EXPECT_FALSE(out.ok()) << c.what;
      if (!out.ok()) {
        EXPECT_EQ(out.error(), c.error) << c.what;
      }
    }
  }
}

TEST(PayloadArchive, EmptyEntryExtractsToNothing) {
  const std::string packed = raw_deflate("");
  auto out = extract_entry(PayloadEntry{"empty", bytes(packed), 0});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out.value().size, 0u);
}

}  // namespace
}  // namespace velmora
