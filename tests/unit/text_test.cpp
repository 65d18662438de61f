/*
 * Checks the UTF-16 and UTF-8 conversions, path joining, and the rendering of OS error messages.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Each unpaired surrogate, whether a lone high, a lone low or a high at the end, becomes the three
// UTF-8 bytes of U+FFFD. Embedded NULs survive because lengths are explicit.
TEST(Text, Utf16ToUtf8ReplacesUnpairedSurrogates) {
  struct Case {
    std::u16string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {u"", ""},
      {u"C:\\Users\\Zoé", "C:\\Users\\Zo\xC3\xA9"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string{u'\xD800'}, "\xEF\xBF\xBD"},
      {std::u16string{u'\xDC00', u'a'},
       "\xEF\xBF\xBD"
       "a"},
      {std::u16string{u'a', u'\xD83D'}, "a\xEF\xBF\xBD"},
      {std::u16string(u"x\0y", 3), std::string("x\0y", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8(c.in), c.out);
  EXPECT_EQ(utf8_to_utf16("Zo\xC3\xA9 \xF0\x9F\x98\x80"), u"Zoé \U0001F600");
}

// A separator is added only when the base does not already end in one, and a forward slash counts.
// An empty base gives the part alone.
TEST(Text, JoinPath) {
  EXPECT_EQ(join_path(u"C:\\t", u"Local"), u"C:\\t\\Local");
  EXPECT_EQ(join_path(u"C:\\t\\", u"Local"), u"C:\\t\\Local");
  EXPECT_EQ(join_path(u"C:/t/", u"Local"), u"C:/t/Local");
  EXPECT_EQ(join_path(u"", u"Local"), u"Local");
}

// Trailing spaces, tabs, CR and LF are trimmed before " (os error N)" is appended, so an empty
// message keeps the leading space.
TEST(Text, OsError) {
  EXPECT_EQ(render_os_error("Access denied. \r\n", 5), "Access denied. (os error 5)");
  EXPECT_EQ(render_os_error("", 32), " (os error 32)");
  EXPECT_EQ(render_os_error("Trop long.\t \n\r", 206), "Trop long. (os error 206)");
  EXPECT_EQ(trim_trailing_space(" a b \r\n\t "), " a b");
}

}  // namespace
}  // namespace velmora
