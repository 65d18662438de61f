// Built with another VELMORA_WEB_ADDRESS than the default, together with its own copy of the
// page fill: a build's address reaches the setup's constant and the uninstall page alike.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "setup/product.h"
#include "ui/page.h"

namespace velmora {
namespace {

constexpr std::string_view kOtherAddress = "https://zoe@Essai&Co<b>.example:8443/velmora/fr?depuis=setup";
static_assert(kWebAddress == kOtherAddress, "this test must be built with the address above");

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
    ++n;
  return n;
}

TEST(OtherWebAddress, ReachesTheUninstallSentenceAsABareEscapedHost) {
  EXPECT_EQ(page_web_host(), "Essai&Co<b>.example");
  const std::string sentence =
      "Tu peux le réinstaller quand tu veux depuis <b>Essai&amp;Co&lt;b&gt;.example</b> : "
      "ton compte t’attendra.</p>";
  for (const std::string& page :
       {fill_page(uninstall_page_values("C:\\V")), fill_page(install_page_values(false, "C:\\V")),
        fill_page(install_page_values(true, "C:\\V"))}) {
    EXPECT_EQ(count(page, sentence), 1u);
    EXPECT_EQ(count(page, "{{"), 0u);
    EXPECT_EQ(count(page, "velmora.world"), 0u);
    EXPECT_EQ(count(page, "8443"), 0u);
    EXPECT_EQ(count(page, "<b>.example"), 0u);
  }
}

}  // namespace
}  // namespace velmora
