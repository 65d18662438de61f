/*
 * Tests the WebView2 runtime search: parsing and ordering versions, building DLL and browser
 * folder paths, and the order in which find_runtime tries the browser folder variable and the
 * per-channel registry entries. World stands in for the registry and file system. It answers
 * find_runtime's callbacks from its maps and logs every registry read. Cases copy a World at each
 * step, so one gradually mutated World yields a series of independent expectations.
 */
#include "ui/webview2/runtime_search.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"

namespace velmora::webview2 {
namespace {

// Channel identifiers used as registry keys. The read order test shows stable is read first, beta
// third and canary last.
constexpr char16_t kStable[] = u"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr char16_t kBeta[] = u"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
constexpr char16_t kCanary[] = u"{65C35B14-6C1D-4122-AC46-7148CC9D6497}";

// A version is exactly four dot-separated decimal parts, each fitting in 32 bits. For example,
// 4294967295 is accepted and 4294967296 is refused. Empty parts, signs, spaces, letters, and three
// or five parts are all refused.
TEST(RuntimeVersion, ParsesFourNumbersOnly) {
  const struct {
    std::u16string text;
    std::optional<RuntimeVersion> version;
  } cases[] = {
      {u"120.0.2210.91", RuntimeVersion{{120, 0, 2210, 91}}},
      {u"86.0.616.0", RuntimeVersion{{86, 0, 616, 0}}},
      {u"4294967295.0.0.1", RuntimeVersion{{4294967295u, 0, 0, 1}}},
      {u"4294967296.0.0.1", std::nullopt},
      {u"86.0.616", std::nullopt},
      {u"86.0.616.0.1", std::nullopt},
      {u"86.0.616.", std::nullopt},
      {u".86.0.616", std::nullopt},
      {u"86..616.0", std::nullopt},
      {u"86.0.6a6.0", std::nullopt},
      {u"86.0.616.0 ", std::nullopt},
      {u"-86.0.616.0", std::nullopt},
      {u"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_runtime_version(c.text), c.version) << utf16_to_utf8(c.text);
}

TEST(RuntimeVersion, ComparesPartByPartAgainstTheOldestAccepted) {
  EXPECT_LT(*parse_runtime_version(u"86.0.615.99"), kOldestRuntime);
  EXPECT_EQ(*parse_runtime_version(u"86.0.616.0"), kOldestRuntime);
  EXPECT_GT(*parse_runtime_version(u"120.0.2210.91"), kOldestRuntime);
  EXPECT_GT(*parse_runtime_version(u"100.0.0.0"), *parse_runtime_version(u"99.9999.9999.9999"));
}

// client_dll_path adds a single backslash whether or not the folder ends with one.
// resolve_browser_folder keeps only drive-letter full paths and UNC paths as they are. It joins
// everything else to the program folder without normalising, including "..", root-relative "\rt"
// and drive-relative "C:rt".
TEST(RuntimeSearch, BuildsPaths) {
  EXPECT_EQ(client_dll_path(u"C:\\rt"), u"C:\\rt\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  EXPECT_EQ(client_dll_path(u"C:\\rt\\"), u"C:\\rt\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  EXPECT_EQ(resolve_browser_folder(u"C:\\rt", u"D:\\app"), u"C:\\rt");
  EXPECT_EQ(resolve_browser_folder(u"\\\\server\\share\\rt", u"D:\\app"), u"\\\\server\\share\\rt");
  EXPECT_EQ(resolve_browser_folder(u"rt\\fixed", u"D:\\app"), u"D:\\app\\rt\\fixed");
  EXPECT_EQ(resolve_browser_folder(u"..\\rt", u"D:\\app"), u"D:\\app\\..\\rt");
  // Only a full path stands alone: the DLL is loaded by full path.
  EXPECT_EQ(resolve_browser_folder(u"\\rt", u"D:\\app"), u"D:\\app\\\\rt");
  EXPECT_EQ(resolve_browser_folder(u"C:rt", u"D:\\app"), u"D:\\app\\C:rt");
}

// A registry and a file system in memory.
struct World {
  // The browser folder variable: nullopt means unset. The tests show that an empty string falls
  // back to the registry too.
  std::optional<std::u16string> variable;
  bool preview_first = false;
  std::map<std::pair<Hive, std::u16string>, std::u16string> registered;
  std::set<std::u16string> files;
  // Every registry lookup, as "HKLM " or "HKCU " followed by the channel, in call order.
  std::vector<std::u16string> reads;

  // The callbacks capture this, but find_runtime runs before search returns, so they never outlive
  // the World.
  RuntimeSearch search() {
    RuntimeSources s;
    s.browser_folder = variable;
    s.preview_channels_first = preview_first;
    s.exe_dir = u"D:\\app";
    s.installed_folder = [this](Hive hive,
                                std::u16string_view channel) -> std::optional<std::u16string> {
      reads.push_back(std::u16string(hive == Hive::Machine ? u"HKLM " : u"HKCU ") +
                      std::u16string(channel));
      auto it = registered.find({hive, std::u16string(channel)});
      if (it == registered.end()) return std::nullopt;
      return it->second;
    };
    s.file_exists = [this](const std::u16string& path) { return files.count(path) > 0; };
    return find_runtime(s);
  }
  // Registers the folder and creates its DLL, so it counts as a usable install. A bare registered
  // entry, as in the DLL-gone case, does not.
  void install(Hive hive, const char16_t* channel, const std::u16string& folder) {
    registered[{hive, channel}] = folder;
    files.insert(client_dll_path(folder));
  }
};

// Each add copies the World as it stands, so a case sees every change made before it in its block.
// The kind is checked only when the search succeeds.
TEST(RuntimeSearch, FollowsTheOfficialOrder) {
  const std::u16string machine =
      u"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91";
  const std::u16string user =
      u"C:\\Users\\u\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\121.0.1.0";
  const std::u16string beta = u"C:\\beta\\122.0.0.1";
  struct Case {
    const char* name;
    World world;
    std::u16string dll;  // empty: not found
    RuntimeKind kind;
    std::uint32_t error;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, World w, std::u16string dll, RuntimeKind kind,
                 std::uint32_t error) {
    cases.push_back({name, std::move(w), std::move(dll), kind, error});
  };
  {
    World w;
    add("nothing anywhere", w, u"", RuntimeKind::Installed, kErrorFileNotFound);
    w.install(Hive::Machine, kStable, machine);
    w.install(Hive::User, kStable, user);
    add("machine before user", w, client_dll_path(machine), RuntimeKind::Installed, 0);
    w.variable = u"E:\\fixed";
    w.files.insert(client_dll_path(u"E:\\fixed"));
    add("variable before the registry", w, client_dll_path(u"E:\\fixed"), RuntimeKind::FixedVersion,
        0);
    // An empty variable counts as unset, so the machine stable install is found again.
    w.variable = u"";
    add("empty variable: installed runtime", w, client_dll_path(machine), RuntimeKind::Installed,
        0);
    w.variable = u"E:\\empty";
    // A variable naming a folder without the DLL fails, even though registry installs exist.
    add("variable without the DLL: no fall-back", w, u"", RuntimeKind::Installed,
        kErrorFileNotFound);
    w.variable = u"fixed";
    w.files.insert(client_dll_path(u"D:\\app\\fixed"));
    add("relative variable: from the program's folder", w, client_dll_path(u"D:\\app\\fixed"),
        RuntimeKind::FixedVersion, 0);
    // A folder under the Edge browser's Application folder is refused with kErrorNotSupported even
    // though its DLL exists. The next case shows the match ignores letter case and needs no
    // version folder.
    w.variable = u"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\120.0.0.0";
    w.files.insert(client_dll_path(*w.variable));
    add("the Edge browser is refused", w, u"", RuntimeKind::Installed, kErrorNotSupported);
    w.variable = u"c:\\program files (x86)\\microsoft\\EDGE\\application";
    w.files.insert(client_dll_path(*w.variable));
    add("in any letter case", w, u"", RuntimeKind::Installed, kErrorNotSupported);
  }
  {
    World w;
    w.install(Hive::User, kStable, user);
    add("only a per-user install", w, client_dll_path(user), RuntimeKind::Installed, 0);
  }
  {
    World w;
    w.install(Hive::Machine, kStable, u"C:\\old\\86.0.615.99");
    w.install(Hive::User, kStable, u"C:\\bad\\latest");
    add("too old and malformed versions are skipped", w, u"", RuntimeKind::Installed,
        kErrorFileNotFound);
    w.install(Hive::Machine, kBeta, beta);
    add("then a preview channel", w, client_dll_path(beta), RuntimeKind::Installed, 0);
  }
  {
    World w;
    w.registered[{Hive::Machine, kStable}] = machine;  // registered, but its DLL is gone
    w.install(Hive::User, kStable, user);
    add("a registered folder without the DLL is skipped", w, client_dll_path(user),
        RuntimeKind::Installed, 0);
  }
  {
    World w;
    w.install(Hive::Machine, kStable, machine);
    w.install(Hive::User, kCanary, u"C:\\canary\\123.0.0.0");
    // With preview channels first, the per-user canary install wins over the machine stable one.
    w.preview_first = true;
    add("preview channels first when asked", w, client_dll_path(u"C:\\canary\\123.0.0.0"),
        RuntimeKind::Installed, 0);
  }
  for (auto& c : cases) {
    const RuntimeSearch found = c.world.search();
    EXPECT_EQ(found.error, c.error) << c.name;
    EXPECT_EQ(found.location.client_dll, c.dll) << c.name;
    if (found.ok()) {
      EXPECT_EQ(found.location.kind, c.kind) << c.name;
    }
  }
}

// With nothing installed, every channel is read at both levels: eight reads, stable machine then
// user, then beta, ending with canary at the user level.
TEST(RuntimeSearch, ReadsEachChannelMachineThenUser) {
  World w;
  EXPECT_FALSE(w.search().ok());
  ASSERT_EQ(w.reads.size(), 8u);
  EXPECT_EQ(w.reads[0], u"HKLM " + std::u16string(kStable));
  EXPECT_EQ(w.reads[1], u"HKCU " + std::u16string(kStable));
  EXPECT_EQ(w.reads[2], u"HKLM " + std::u16string(kBeta));
  EXPECT_EQ(w.reads[7], u"HKCU " + std::u16string(kCanary));
}

// render_hresult trims trailing whitespace from the message and appends the code in uppercase hex,
// eight digits in parentheses. An empty message gives the parentheses alone, with no leading
// space, unlike render_os_error.
TEST(RuntimeSearch, RendersAFailingHresult) {
  EXPECT_EQ(render_hresult("The system cannot find the file specified.\r\n", 0x80070002),
            "The system cannot find the file specified. (0x80070002)");
  EXPECT_EQ(render_hresult("Accès refusé. ", 0x80070005), "Accès refusé. (0x80070005)");
  EXPECT_EQ(render_hresult("", 0x8007139F), "(0x8007139F)");
}

}  // namespace
}  // namespace velmora::webview2
