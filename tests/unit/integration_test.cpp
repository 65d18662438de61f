/*
 * Tests pure helpers behind the Windows integration. shortcut_bytes is compared byte for byte with
 * a Shell Link file rebuilt here field by field, with and without an item ID list. The path rules
 * are checked on tables of inputs: parent and last components, which folder entries to descend
 * into or remove as links, the install base and layout, the extended-length and full forms, lock
 * names, containment, and the names of work folders and uninstaller copies. The small byte helpers
 * build the little-endian UTF-16 and counted strings of the expected link.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "base/install_layout.h"
#include "base/path_rules.h"
#include "base/shortcut_layout.h"
#include "base/text.h"

namespace velmora {
namespace {

// Reads four bytes in host order; the checks compare them with values the file stores low byte
// first, which assumes a little-endian host.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

std::vector<std::uint8_t> hex(std::initializer_list<int> bytes) {
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Code units go low byte first, with an optional two-byte terminator; a surrogate pair stays two
// units, so U+1F600 takes four bytes.
std::vector<std::uint8_t> le16(const std::u16string& s, bool zero) {
  std::vector<std::uint8_t> out;
  for (char16_t c : s) out.push_back(c & 0xFF), out.push_back(c >> 8);
  if (zero) out.push_back(0), out.push_back(0);
  return out;
}

// The prefix is the count of UTF-16 units, not bytes, low byte first.
std::vector<std::uint8_t> counted(const std::u16string& s) {
  auto out = le16(s, false);
  out.insert(out.begin(),
             {static_cast<std::uint8_t>(s.size()), static_cast<std::uint8_t>(s.size() >> 8)});
  return out;
}

// The whole file, written out field by field from the Shell Link layout.
std::vector<std::uint8_t> expected_link(const std::u16string& target, const std::string& local,
                                        const std::vector<std::uint8_t>* ids) {
  std::vector<std::uint8_t> f =
      hex({0x4C, 0, 0, 0, 0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46});
  // The flags differ only in their lowest bit: 0xD7 with an ID list, 0xD6 without.
  f.insert(f.end(), {static_cast<std::uint8_t>(ids ? 0xD7 : 0xD6), 0, 0, 0});
  f.insert(f.end(), {0x20, 0, 0, 0});
  f.insert(f.end(), 32, 0);
  f.insert(f.end(), {1, 0, 0, 0});
  f.insert(f.end(), 12, 0);
  if (ids) {
    // The ID list is preceded by its size in two bytes, low byte first.
    f.push_back(ids->size() & 0xFF), f.push_back(ids->size() >> 8);
    f.insert(f.end(), ids->begin(), ids->end());
  }
  // a is the ANSI path's length with its terminator and u the UTF-16 path's byte length with its
  // terminator; "C:\a.exe" gives a = 9 and u = 18.
  const std::uint32_t a = local.size() + 1, u = 2 * (target.size() + 1);
  // Each value is written as four bytes, low byte first; the total size and the offsets past the
  // ANSI path grow with a and u.
  for (std::uint32_t v : {56 + a + u, 0x24u, 1u, 0x24u, 0x35u, 0u, 0x35 + a, 0x36 + a, 0x36 + a + u,
                          0x11u, 3u, 0u, 0x10u})
    for (int i = 0; i < 4; ++i) f.push_back((v >> (8 * i)) & 0xFF);
  f.push_back(0);
  f.insert(f.end(), local.begin(), local.end());
  f.push_back(0);
  f.push_back(0);
  auto wide = le16(target, true);
  f.insert(f.end(), wide.begin(), wide.end());
  f.insert(f.end(), {0, 0});
  // The name, the working folder and the icon follow as counted UTF-16 strings, in this fixed
  // order.
  for (const auto& s : {std::u16string(u"Velmora : serveurs"), std::u16string(u"C:\\V\\electron"),
                        std::u16string(u"C:\\V\\icon.ico")}) {
    auto c = counted(s);
    f.insert(f.end(), c.begin(), c.end());
  }
  // Four zero bytes close the file.
  f.insert(f.end(), 4, 0);
  return f;
}

TEST(Shortcut, BytesMatchTheLayoutForEveryKindOfTarget) {
  const std::vector<std::uint8_t> ids =
      hex({0x14, 0x00, 0x1F, 0x50, 0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A, 0x69,
           0x10, 0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D, 0x00, 0x00});
  struct Case {
    std::string target_utf8;
    std::u16string target;
    std::string local;
  };
  const std::vector<Case> cases = {
      {"C:\\V\\electron\\Velmora.exe", u"C:\\V\\electron\\Velmora.exe",
       "C:\\V\\electron\\Velmora.exe"},
      {"C:\\Users\\Zo\xC3\xA9\\Velmora.exe", u"C:\\Users\\Zoé\\Velmora.exe",
       "C:\\Users\\Zo?\\Velmora.exe"},
      {"C:\\\xF0\x9F\x98\x80\\V.exe", u"C:\\\U0001F600\\V.exe", "C:\\?\\V.exe"},
  };
  // The ANSI path puts one '?' for each character outside ASCII: one for é, and one for the emoji
  // although it takes two UTF-16 units.
  for (const auto& c : cases) {
    // Each target is built once without the ID list and once with it.
    for (const auto* id_list : {static_cast<const std::vector<std::uint8_t>*>(nullptr), &ids}) {
      ShortcutContent content{c.target_utf8, "C:\\V\\electron", "C:\\V\\icon.ico",
                              "Velmora : serveurs",
                              id_list ? std::optional(*id_list) : std::nullopt};
      const auto bytes = shortcut_bytes(content);
      EXPECT_EQ(bytes, expected_link(c.target, c.local, id_list))
          << c.local << (id_list ? " with ids" : "");
    }
  }
  // Without an item ID list the link information starts right after the header.
  const auto plain = shortcut_bytes({"C:\\a.exe", "C:\\", "C:\\i.ico", "d", std::nullopt});
  // Offset 20 holds the flags: no ID list.
  EXPECT_EQ(u32_at(plain, 20), 0xD6u);
  // The link information starts at 76, right after the header, and begins with its own size: 56 +
  // 9 + 18 for "C:\a.exe".
  EXPECT_EQ(u32_at(plain, 76), 56u + 9 + 18);
  // A list over 65,535 bytes cannot be stored: the link goes without one.
  const auto huge =
      shortcut_bytes({"C:\\a.exe", "C:\\", "C:\\i.ico", "d", std::vector<std::uint8_t>(70000, 1)});
  // 70000 bytes do not fit the two-byte size field, so the output must equal the link with no list
  // at all.
  EXPECT_EQ(huge, plain);
}

TEST(PathRules, ParentFolder) {
  // A drive root keeps its backslash, doubled separators count as one, and a path without a
  // separator has no parent.
  EXPECT_EQ(parent_folder(u"C:\\t\\Bureau\\Velmora.lnk"), u"C:\\t\\Bureau");
  EXPECT_EQ(parent_folder(u"C:\\t\\"), u"C:\\");
  EXPECT_EQ(parent_folder(u"C:\\t"), u"C:\\");
  EXPECT_EQ(parent_folder(u"Local\\Velmora"), u"Local");
  EXPECT_EQ(parent_folder(u"a//b"), u"a");
  EXPECT_EQ(parent_folder(u"\\x"), u"\\");
  EXPECT_EQ(parent_folder(u"Velmora"), std::nullopt);
}

TEST(PathRules, LastComponent) {
  // Trailing separators are dropped first and forward slashes count, so a lone separator leaves an
  // empty component.
  EXPECT_EQ(last_component(u"C:\\rt\\120.0.2210.91"), u"120.0.2210.91");
  EXPECT_EQ(last_component(u"C:/rt/120.0.2210.91//"), u"120.0.2210.91");
  EXPECT_EQ(last_component(u"120.0.2210.91"), u"120.0.2210.91");
  EXPECT_EQ(last_component(u"C:\\"), u"C:");
  EXPECT_EQ(last_component(u"\\"), u"");
}

TEST(PathRules, ListingDescendsIntoFoldersButNotLinks) {
  struct Case {
    std::uint32_t attributes, tag;
    bool descend;
  };
  // Rows with equal attributes differ only by tag, so the tag decides whether a reparse folder is
  // entered.
  const std::vector<Case> cases = {
      {0x10, 0, true},                    // plain folder
      {0x20, 0, false},                   // file
      {0x410, 0xA0000003, false},         // junction (mount point)
      {0x410, 0xA000000C, false},         // directory symbolic link
      {0x400 | 0x20, 0xA000000C, false},  // file symbolic link
      {0x410, 0x9000601A, true},          // cloud placeholder folder: not a name surrogate
      {0x410, 0x80000013, true},          // deduplicated folder
  };
  for (const auto& c : cases)
    EXPECT_EQ(should_descend(c.attributes, c.tag), c.descend) << std::hex << c.tag;
}

// Wine makes no junctions, so the decision that also guards the top of a removed tree is
// checked here: a linked folder is removed as a link, never emptied.
TEST(PathRules, EntryKindDecidesHowAnEntryIsRemoved) {
  struct Case {
    std::uint32_t attributes, tag;
    EntryKind kind;
  };
  // A folder link is removed as a link, while a file symbolic link is deleted like a file.
  const std::vector<Case> cases = {
      {0x10, 0, EntryKind::Folder},
      {0x20, 0, EntryKind::File},
      {0x21, 0, EntryKind::File},                  // read-only file
      {0x410, 0xA0000003, EntryKind::FolderLink},  // junction
      {0x410, 0xA000000C, EntryKind::FolderLink},  // directory symbolic link
      {0x420, 0xA000000C, EntryKind::File},        // file symbolic link: deleted itself
      {0x410, 0x9000601A, EntryKind::Folder},      // cloud placeholder folder
  };
  for (const auto& c : cases)
    EXPECT_EQ(entry_kind(c.attributes, c.tag), c.kind) << std::hex << c.attributes << " " << c.tag;
}

TEST(PathRules, InstallBaseNeverRelative) {
  const std::u16string temp = u"C:\\Users\\a\\AppData\\Local\\Temp\\";
  struct Case {
    std::optional<std::u16string> known, variable;
    std::u16string base;
  };
  // The known folder wins when present. Otherwise the variable is used only if it is absolute, as
  // a drive path or a UNC share, and every other case falls back to temp.
  const std::vector<Case> cases = {
      {u"C:\\Users\\a\\AppData\\Local", u"D:\\x", u"C:\\Users\\a\\AppData\\Local"},
      {std::nullopt, u"D:\\Local", u"D:\\Local"},
      {std::nullopt, u"\\\\srv\\profils\\a", u"\\\\srv\\profils\\a"},
      {std::nullopt, u"", temp},         // empty: would install into the current folder
      {std::nullopt, u"Local", temp},    // relative
      {std::nullopt, u"C:Local", temp},  // relative to drive C's current folder
      {std::nullopt, u"\\Local", temp},  // relative to the current drive
      {std::nullopt, std::nullopt, temp},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(install_base(c.known, c.variable, temp), c.base)
        << std::string(c.variable.value_or(u"-").begin(), c.variable.value_or(u"-").end());
  }
}

TEST(InstallLayout, FollowsTheTestRootOrTheUsersFolders) {
  // Every layout path must hang off the test root.
  SystemFolders test;
  test.test_root = u"C:\\t";
  test.desktop = u"C:\\Users\\a\\Desktop";  // never asked in test mode, and never used
  test.temp = u"C:\\Temp\\";
  const InstallLayout in_test = make_install_layout(test);
  EXPECT_EQ(in_test.install, u"C:\\t\\Local\\Velmora");
  ASSERT_EQ(in_test.shortcuts.size(), 2u);
  EXPECT_EQ(in_test.shortcuts[0].path, u"C:\\t\\Bureau\\Velmora.lnk");
  EXPECT_EQ(in_test.shortcuts[1].path, u"C:\\t\\Programmes\\Velmora.lnk");
  EXPECT_EQ(in_test.uninstall_key, u"Software\\Velmora-Essai\\Velmora");
  EXPECT_EQ(in_test.client_exe(), u"C:\\t\\Local\\Velmora\\electron\\Velmora.exe");
  EXPECT_EQ(in_test.uninstaller(), u"C:\\t\\Local\\Velmora\\Désinstaller Velmora.exe");

  test.test_root = u"";  // set but empty: still test mode, relative folders
  EXPECT_EQ(make_install_layout(test).install, u"Local\\Velmora");
  EXPECT_EQ(make_install_layout(test).shortcuts[0].path, u"Bureau\\Velmora.lnk");

  SystemFolders user;
  user.programs = u"C:\\Users\\a\\Start Menu\\Programs";
  user.local_app_data_variable = u"D:\\Local";
  user.temp = u"C:\\Temp\\";
  const InstallLayout real = make_install_layout(user);
  EXPECT_EQ(real.install, u"D:\\Local\\Velmora");
  ASSERT_EQ(real.shortcuts.size(), 1u);  // no desktop folder: left out
  EXPECT_EQ(real.shortcuts[0].folder, KnownFolder::Programs);
  EXPECT_EQ(real.uninstall_key,
            u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora");
  user.local_app_data_variable.reset();
  // With neither the known folder nor the variable, the install goes under temp, as install_base
  // decides.
  EXPECT_EQ(make_install_layout(user).install, u"C:\\Temp\\Velmora");
}

TEST(PathRules, ExtendedLengthForm) {
  const std::vector<std::pair<std::u16string, std::u16string>> cases = {
      {u"C:\\a\\b", u"\\\\?\\C:\\a\\b"},
      {u"z:\\tmp", u"\\\\?\\z:\\tmp"},
      {u"\\\\srv\\share\\a", u"\\\\?\\UNC\\srv\\share\\a"},
      {u"\\\\?\\C:\\a", u"\\\\?\\C:\\a"},
      {u"\\\\.\\pipe\\x", u"\\\\.\\pipe\\x"},
      {u"relative\\a", u"relative\\a"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(extended_length_path(in), out);
}

TEST(PathRules, OneLockNamePerInstallFolder) {
  const std::u16string a = install_lock_name(u"C:\\Users\\Élodie\\AppData\\Local\\Velmora");
  EXPECT_TRUE(a.starts_with(u"Local\\velmora-dossier-"));
  // Searching from index 6 skips "Local\", so no backslash of the folder path may survive into the
  // name.
  EXPECT_EQ(a.find(u'\\', 6), std::u16string::npos);  // one namespace separator only
  // Spellings Windows takes for the same folder share the lock.
  for (const std::u16string same :
       {u"c:\\users\\élodie\\appdata\\local\\velmora", u"C:/Users/ÉLODIE/AppData/Local/Velmora/",
        u"C:\\Users\\Élodie\\.\\AppData\\\\Local\\Velmora"}) {
    // Letter case (É and é as well), forward slashes, a trailing separator, '.' and doubled
    // separators must all give the same name.
    EXPECT_EQ(install_lock_name(same), a);
  }
  // Other folders (another test root, another user) do not.
  for (const std::u16string other :
       {u"C:\\Users\\Elodie\\AppData\\Local\\Velmora", u"C:\\t\\Local\\Velmora",
        u"D:\\Users\\Élodie\\AppData\\Local\\Velmora"}) {
    EXPECT_NE(install_lock_name(other), a);
  }
}

TEST(PathRules, InsideComparesWholeComponents) {
  struct Case {
    std::u16string path, dir;
    bool inside;
  };
  // Whole components are compared: Velmora2 is not inside Velmora. Letter case folds beyond ASCII,
  // accents are not dropped, and a single leading backslash does not match a UNC share.
  const std::vector<Case> cases = {
      {u"C:\\Users\\a\\Local\\Velmora\\Désinstaller Velmora.exe", u"C:\\Users\\a\\Local\\Velmora",
       true},
      {u"c:\\Users\\a\\Local\\Velmora\\x.exe", u"C:\\Users\\a\\Local\\Velmora", true},
      {u"C:\\users\\a\\local\\velmora\\désinstaller velmora.exe", u"C:\\Users\\a\\Local\\Velmora",
       true},
      {u"C:\\Users\\ÉLODIE\\Local\\Velmora\\x.exe", u"C:\\Users\\élodie\\Local\\Velmora", true},
      {u"C:\\Users\\ЮЛИЯ\\Local\\Velmora\\x.exe", u"C:\\Users\\юлия\\Local\\Velmora", true},
      {u"C:\\Users\\Elodie\\Local\\Velmora\\x.exe", u"C:\\Users\\Élodie\\Local\\Velmora", false},
      {u"C:\\Users\\a\\Local\\Velmora2\\x.exe", u"C:\\Users\\a\\Local\\Velmora", false},
      {u"C:/Users//a/./Local/Velmora/x.exe", u"C:\\Users\\a\\Local\\Velmora\\", true},
      {u"C:\\Temp\\velmora-desinstallation.exe", u"C:\\Users\\a\\Local\\Velmora", false},
      {u"D:\\Users\\a\\Local\\Velmora\\x.exe", u"C:\\Users\\a\\Local\\Velmora", false},
      {u"C:\\Users\\a\\Local", u"C:\\Users\\a\\Local\\Velmora", false},
      {u"\\\\srv\\share\\Velmora\\x.exe", u"\\\\srv\\share\\Velmora", true},
      {u"\\srv\\share\\Velmora\\x.exe", u"\\\\srv\\share\\Velmora", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_inside(c.path, c.dir), c.inside)
        << std::string(c.path.begin(), c.path.end()) << " in "
        << std::string(c.dir.begin(), c.dir.end());
  }
}

TEST(PathRules, OneFullFormPerFolder) {
  const std::u16string form = u"C:\\Users\\a\\AppData\\Local\\Velmora";
  for (const std::u16string same :
       {u"C:\\Users\\a\\AppData\\Local\\Velmora", u"c:\\Users\\a\\AppData\\Local\\Velmora",
        u"C:/Users/a/AppData/Local/Velmora/", u"C:\\Users\\a\\x\\..\\AppData\\.\\Local\\\\Velmora",
        u"\\\\?\\C:\\Users\\a\\AppData\\Local\\Velmora", u"C:\\Users\\a\\AppData\\Local\\Velmora.",
        u"C:\\Users\\a \\AppData.\\Local\\Velmora. .",
        u"C:\\..\\..\\Users\\a\\AppData\\Local\\Velmora"}) {
    EXPECT_EQ(full_form(same), form) << utf16_to_utf8(same);
  }
  // '..' stops at a UNC share and at a drive root, the UNC extended prefix returns to \\srv\share,
  // and drive-relative or relative paths come back untouched.
  const std::vector<std::pair<std::u16string, std::u16string>> others = {
      {u"\\\\srv\\share\\..\\..\\a\\Velmora",
       u"\\\\srv\\share\\a\\Velmora"},  // ".." stops at the share
      {u"\\\\?\\UNC\\srv\\share\\Velmora", u"\\\\srv\\share\\Velmora"},
      {u"d:\\", u"D:\\"},
      {u"C:\\x\\..", u"C:\\"},
      {u"C:relative\\Velmora", u"C:relative\\Velmora"},  // depends on the drive's folder: untouched
      {u"Local\\Velmora", u"Local\\Velmora"},
  };
  for (const auto& [in, out] : others) EXPECT_EQ(full_form(in), out) << utf16_to_utf8(in);
  EXPECT_EQ(without_extended_prefix(u"\\\\?\\C:\\x\\cache."), u"C:\\x\\cache.");
}

TEST(InstallLayout, WorkNamesAreKnownAgainAndNothingElse) {
  SystemFolders folders;
  // The test root contains '..', yet the layout below starts at C:\t.
  folders.test_root = u"C:\\t\\x\\..";
  const InstallLayout layout = make_install_layout(folders);
  EXPECT_EQ(layout.install, u"C:\\t\\Local\\Velmora");
  // Staging folders take ".nouveau-" plus the tag and set-aside folders ".ancien-" plus the tag.
  EXPECT_EQ(layout.staging_folder(u"12"), u"C:\\t\\Local\\Velmora\\electron.nouveau-12");
  EXPECT_EQ(layout.aside_folder(u"12-1"), u"C:\\t\\Local\\Velmora\\electron.ancien-12-1");
  EXPECT_EQ(InstallLayout::beside(layout.icon(), u"7"),
            u"C:\\t\\Local\\Velmora\\icon.ico.nouveau-7");
  EXPECT_EQ(InstallLayout::set_aside(layout.uninstaller(), u"7"),
            u"C:\\t\\Local\\Velmora\\Désinstaller Velmora.exe.ancien-7");

  // Each with the tag it carries; the older tagless name carries none.
  const std::pair<std::u16string, std::optional<std::u16string>> works[] = {
      {u"electron.nouveau-12", u"12"},    {u"electron.ancien-3", u"3"},
      {u"ELECTRON.ANCIEN-3-1", u"3-1"},   {u"electron.supprime-40", u"40"},
      {u"electron.ancien", std::nullopt}, {u"electron.ancien-2", u"2"},
      {u"icon.ico.nouveau-5", u"5"},      {u"Désinstaller Velmora.exe.nouveau-5-2", u"5-2"},
      {u"velmo.conf.nouveau-99", u"99"},  {u"Désinstaller Velmora.exe.ancien-12", u"12"},
  };
  // The accepted names end in .nouveau-, .ancien- or .supprime- with a tag of digits, possibly
  // joined by hyphens, in any letter case; "electron.ancien" is accepted without a tag. An empty
  // or non-digit tag, "ancienne", an empty base and an unknown kind are refused.
  for (const auto& [work, tag] : works) {
    EXPECT_TRUE(is_work_name(work)) << utf16_to_utf8(work);
    EXPECT_EQ(work_name_tag(work), tag) << utf16_to_utf8(work);
  }
  for (const std::u16string kept :
       {u"electron", u"icon.ico", u"velmo.conf", u"Désinstaller Velmora.exe", u"electron.nouveau-",
        u"electron.nouveau-x", u"electron.ancienne", u"notes.nouveau-été", u".nouveau-1",
        u"electron.pret-1"}) {
    EXPECT_FALSE(is_work_name(kept)) << utf16_to_utf8(kept);
    EXPECT_EQ(work_name_tag(kept), std::nullopt) << utf16_to_utf8(kept);
  }
  // A tag is returned only for the kind asked, so an aside name asked as staging gives none.
  EXPECT_EQ(work_folder_tag(u"electron.ancien-12-1", kAsideKind), u"12-1");
  EXPECT_EQ(work_folder_tag(u"electron.ancien-12", kStagingKind), std::nullopt);

  // Copies are velmora-desinstallation, an optional hyphen and digit tag, then .exe, in any letter
  // case; a trailing .bak, an empty or non-digit tag, or another stem are refused.
  for (const std::u16string copy :
       {u"velmora-desinstallation.exe", u"velmora-desinstallation-4242.exe",
        u"Velmora-Desinstallation-1-2.EXE"}) {
    EXPECT_TRUE(is_uninstaller_copy_name(copy)) << utf16_to_utf8(copy);
  }
  for (const std::u16string other :
       {u"velmora-desinstallation.exe.bak", u"velmora-desinstallation-.exe",
        u"velmora-desinstallation-x.exe", u"velmora-desinstaller.exe"}) {
    EXPECT_FALSE(is_uninstaller_copy_name(other)) << utf16_to_utf8(other);
  }
  EXPECT_EQ(uninstaller_copy_name(u"4242"), u"velmora-desinstallation-4242.exe");
}

}  // namespace
}  // namespace velmora
