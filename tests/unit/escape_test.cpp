#include "ui/escape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

struct Case {
  std::string in;
  std::string out;
};

TEST(EscapeHtml, ReplacesOnlyTheFourCharacters) {
  const std::vector<Case> cases = {
      {"", ""},
      {"C:\\Users\\Zoé\\AppData\\Local\\Velmora", "C:\\Users\\Zoé\\AppData\\Local\\Velmora"},
      {"C:\\Users\\Tom & \"Jerry\"", "C:\\Users\\Tom &amp; &quot;Jerry&quot;"},
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"O'Brien ’ {{DIR}}", "O'Brien ’ {{DIR}}"},
      // An entity already in the text is escaped again: the text is not HTML.
      {"&amp;&lt;", "&amp;amp;&amp;lt;"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  // The input is streamed into the failure message so that a failing row shows which input broke.
  for (const auto& c : cases) EXPECT_EQ(escape_html(c.in), c.out) << c.in;
}

TEST(QuoteForScript, EscapesQuoteBackslashControlsAndSeparators) {
  const std::vector<Case> cases = {
      {"", R"("")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\Temp\x)", R"("C:\\Temp\\x")"},
      {"line\r\n", R"("line\u000d\n")"},
      {"a\tb\bc\fd", R"("a\u0009b\u0008c\u000cd")"},
      {std::string("nul\0", 4), R"("nul\u0000")"},
      {"\x1f\x7f", "\"\\u001f\x7f\""},
      {"x\u2028y\u2029z", R"("x\u2028y\u2029z")"},
      {"</script><script>alert(1)</script>", R"("</script><script>alert(1)</script>")"},
      {"l'accès ’ é à ê (a); b", "\"l'accès ’ é à ê (a); b\""},
      {"\U0001F680", "\"\U0001F680\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_for_script(c.in), c.out) << c.in;
}

TEST(QuoteForScript, InvalidUtf8BecomesOneReplacementPerBadByte) {
  // U+FFFD, the replacement character, in its three-byte UTF-8 form.
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"a\xFF"
       "b",
       "\"a" + fffd + "b\""},
      {"\xC3", "\"" + fffd + "\""},                                   // truncated sequence
      {"\xC0\xAF", "\"" + fffd + fffd + "\""},                        // overlong slash
      {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},             // encoded surrogate
      {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},  // past U+10FFFF
      {"\xE2\x80\"", "\"" + fffd + fffd + "\\\"\""},                  // the quote after it is kept
  };
  // The count is one replacement per bad byte, so the encoded surrogate yields three. A byte that
  // interrupts a sequence, like the quote after \xE2\x80, is still read on its own and escaped as
  // \".
  for (const auto& c : cases) EXPECT_EQ(quote_for_script(c.in), c.out);
}

}  // namespace
}  // namespace velmora
