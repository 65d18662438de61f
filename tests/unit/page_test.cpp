#include "ui/page.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "base/web_host.h"
#include "setup/setup_page.h"
#include "ui/escape.h"
#include "uninstaller/uninstall_page.h"

namespace velmora {
namespace {

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size()))
    ++n;
  return n;
}

TEST(PageTemplate, IsUtf8WithCrlfAndHoldsEachPlaceholder) {
  const std::string_view page = page_template();
  ASSERT_TRUE(page.starts_with("<!DOCTYPE html>\r\n"));
  EXPECT_TRUE(is_valid_utf8(page));
  EXPECT_EQ(count(page, "\n"), count(page, "\r\n"));
  EXPECT_EQ(count(page, "\r"), count(page, "\r\n"));
  EXPECT_NE(page.find("<html lang=\"fr\" data-mode=\"{{MODE}}\" data-state=\"{{STATE}}\">"),
            std::string_view::npos);
  EXPECT_EQ(count(page, "{{MODE}}"), 1u);
  EXPECT_EQ(count(page, "{{STATE}}"), 1u);
  EXPECT_EQ(count(page, "<p class=\"status bad\" id=\"error\">{{ERROR}}</p>"), 1u);
  EXPECT_EQ(count(page, "{{ERROR}}"), 1u);
  EXPECT_EQ(count(page, "{{KICKER}}"), 1u);
  EXPECT_EQ(count(page, "{{TITLE}}"), 1u);
  EXPECT_EQ(count(page, "{{ACTION}}"), 1u);
  EXPECT_EQ(count(page, "title=\"{{DIR}}\">Dossier : {{DIR}}<"), 2u);
  EXPECT_EQ(count(page, "{{DIR}}"), 4u);
  EXPECT_EQ(count(page, "depuis <b>{{HOST}}</b> : ton compte t’attendra.</p>"), 1u);
  EXPECT_EQ(count(page, "{{HOST}}"), 1u);
  EXPECT_EQ(count(page, "{{"), 11u);
  EXPECT_EQ(count(page, "velmora.world"), 0u);  // the host comes only from the values
}

// The uninstall-done sentence as the filled page holds it, in both modes.
std::string host_sentence(std::string_view host_html) {
  return "Tu peux le réinstaller quand tu veux depuis <b>" + std::string(host_html) +
         "</b> : ton compte t’attendra.</p>";
}

TEST(WebHost, IsTheBareHostOfTheAddress) {
  struct Case {
    std::string_view address;
    std::string_view host;
  };
  for (const Case& c : {
           Case{"https://velmora.world", "velmora.world"},
           Case{"https://velmora.world/", "velmora.world"},
           Case{"https://velmora.world/fr/telecharger?depuis=setup#haut", "velmora.world"},
           Case{"http://essai.velmora.world:8080", "essai.velmora.world"},
           Case{"http://essai.velmora.world:8080/chemin", "essai.velmora.world"},
           Case{"https://zoe:secret@velmora.world:443/x", "velmora.world"},
           Case{"velmora.world", "velmora.world"},
           Case{"velmora.world/fr", "velmora.world"},
           Case{"velmora.world:8080", "velmora.world"},
           Case{"velmora.world?r=https://ailleurs.example", "velmora.world"},
           Case{"https://[::1]:8443/chemin", "[::1]"},
           Case{"HTTPS://Velmora.World", "Velmora.World"},
           Case{"", ""},
       }) {
    EXPECT_EQ(web_host(c.address), c.host) << c.address;
  }
  static_assert(web_host("https://velmora.world") == "velmora.world");
}

// Every page either program shows.
std::vector<PageValues> programs_values() {
  return {install_page_values(false, "C:\\V"), install_page_values(true, "C:\\V"),
          uninstall_page_values("C:\\V")};
}

TEST(FillPage, BothProgramsNameTheSitesHost) {
  EXPECT_EQ(kWebHost, web_host(kWebAddress));
  const std::string sentence = host_sentence(escape_html(kWebHost));
  for (const PageValues& values : programs_values()) {
    EXPECT_EQ(values.host, kWebHost);
    const std::string page = fill_page(values);
    EXPECT_EQ(count(page, sentence), 1u);
    EXPECT_EQ(count(page, "{{"), 0u);
  }
}

TEST(FillPage, AnotherHostReachesTheSentenceBareAndEscaped) {
  const std::string sentence =
      "Tu peux le réinstaller quand tu veux depuis <b>Essai&amp;Co&lt;b&gt;.example</b> : "
      "ton compte t’attendra.</p>";
  for (PageValues values : programs_values()) {
    values.host = web_host("https://zoe@Essai&Co<b>.example:8443/velmora/fr?depuis=setup");
    const std::string page = fill_page(values);
    EXPECT_EQ(count(page, sentence), 1u);
    EXPECT_EQ(count(page, "{{"), 0u);
    EXPECT_EQ(count(page, "velmora.world"), 0u);
    EXPECT_EQ(count(page, "8443"), 0u);
    EXPECT_EQ(count(page, "<b>.example"), 0u);
  }
}

TEST(FillPage, PutsTheSetupTexts) {
  struct Case {
    bool update;
    const char* kicker;
    const char* title;
    const char* action;
  };
  for (const Case& c :
       {Case{false, "Bienvenue", "Installer <span>Velmora</span>", "Installer"},
        Case{true, "Mise à jour", "Mettre à jour <span>Velmora</span>", "Mettre à jour"}}) {
    const std::string page = fill_page(install_page_values(c.update, "C:\\Users\\Zoé\\Velmora"));
    EXPECT_EQ(count(page, "{{"), 0u);
    EXPECT_EQ(count(page, "<html lang=\"fr\" data-mode=\"install\" "), 1u);
    EXPECT_EQ(count(page, std::string("<p class=\"kicker\">") + c.kicker + "</p>"), 1u);
    EXPECT_EQ(count(page, std::string("<h1>") + c.title + "</h1>"), 1u);
    EXPECT_EQ(count(page, std::string("data-start>") + c.action + "</button>"), 1u);
    EXPECT_EQ(count(page, "C:\\Users\\Zoé\\Velmora"), 4u);
  }
}

TEST(FillPage, UninstallLeavesTheInstallTextsEmpty) {
  const std::string page = fill_page(uninstall_page_values("D:\\V"));
  EXPECT_EQ(count(page, "{{"), 0u);
  EXPECT_EQ(count(page, "<html lang=\"fr\" data-mode=\"uninstall\" "), 1u);
  EXPECT_EQ(count(page, "<p class=\"kicker\"></p>"), 1u);
  EXPECT_EQ(count(page, "<h1></h1>"), 1u);
  EXPECT_EQ(count(page, "data-start></button>"), 1u);
  EXPECT_EQ(count(page, "title=\"D:\\V\">Dossier : D:\\V<"), 2u);
}

TEST(FillPage, OpensReadyOrOnAFailureShownAsText) {
  for (PageValues values : {install_page_values(false, "C:\\V"), uninstall_page_values("C:\\V")}) {
    std::string page = fill_page(values);
    EXPECT_EQ(count(page, " data-state=\"ready\">"), 1u);
    EXPECT_EQ(count(page, "<p class=\"status bad\" id=\"error\"></p>"), 1u);

    values.failure = "Refusé : <b>A&B</b> {{DIR}}";
    page = fill_page(values);
    EXPECT_EQ(count(page, " data-state=\"fail\">"), 1u);
    EXPECT_EQ(count(page, " data-state=\""), 1u);
    EXPECT_EQ(
        count(page, "<p class=\"status bad\" id=\"error\">Refusé : &lt;b&gt;A&amp;B&lt;/b&gt; "),
        1u);
    EXPECT_EQ(count(page, "<b>A"), 0u);
  }
}

TEST(FillPage, EscapesTheDirectoryEverywhereAndLast) {
  // Placeholders inside the directory stay text; markup in it is escaped in all four places.
  const std::string dir = "C:\\A&B <x> \"q\" O'Neil {{MODE}} {{DIR}}";
  const std::string escaped = "C:\\A&amp;B &lt;x&gt; &quot;q&quot; O'Neil {{MODE}} {{DIR}}";
  const std::string page = fill_page(install_page_values(false, dir));
  EXPECT_EQ(count(page, "title=\"" + escaped + "\">Dossier : " + escaped + "<"), 2u);
  EXPECT_EQ(count(page, "{{"), 8u);  // the two in each of the four copies
  EXPECT_EQ(count(page, "<html lang=\"fr\" data-mode=\"install\" "), 1u);
  EXPECT_EQ(count(page, "<x>"), 0u);
}

TEST(FillPage, ReplacesEveryOccurrenceAndKeepsTheRestByteForByte) {
  PageValues values{"M", "K", "T", "A", "H", "D", ""};
  const std::string page = fill_page(values);
  // One pass over the template: each placeholder of the values becomes its own first letter,
  // {{STATE}} "ready" and {{ERROR}} nothing.
  std::string expected;
  std::string_view rest = page_template();
  while (!rest.empty()) {
    std::size_t taken = 1;
    char letter = rest.front();
    for (std::string_view ph :
         {"{{MODE}}", "{{KICKER}}", "{{TITLE}}", "{{ACTION}}", "{{HOST}}", "{{DIR}}"}) {
      if (rest.starts_with(ph)) taken = ph.size(), letter = ph[2];
    }
    if (rest.starts_with("{{STATE}}")) {
      expected += "ready";
      rest.remove_prefix(std::string_view("{{STATE}}").size());
      continue;
    }
    if (rest.starts_with("{{ERROR}}")) {
      rest.remove_prefix(std::string_view("{{ERROR}}").size());
      continue;
    }
    expected.push_back(letter);
    rest.remove_prefix(taken);
  }
  EXPECT_EQ(page, expected);
}

}  // namespace
}  // namespace velmora
