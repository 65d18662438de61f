#include "ui/page_protocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora {
namespace {

using Kind = HostEvent::Kind;

TEST(PageMessage, MapsTheThreeWindowMessagesAndPassesEverythingElseOn) {
  const struct {
    std::string text;
    Kind kind;
  } cases[] = {
      {"drag", Kind::Drag},           {"minimize", Kind::Minimize},  {"close", Kind::Close},
      {"launch", Kind::PageMessage},  {"start:1", Kind::PageMessage}, {"", Kind::PageMessage},
      {"Close", Kind::PageMessage},   {"drag ", Kind::PageMessage},  {"minimise", Kind::PageMessage},
      {std::string("close\0", 6), Kind::PageMessage},
  };
  for (const auto& c : cases) {
    const HostEvent event = event_for_page_message(c.text);
    EXPECT_EQ(event.kind, c.kind) << '"' << c.text << '"';
    EXPECT_EQ(event.text, c.kind == Kind::PageMessage ? c.text : "") << '"' << c.text << '"';
  }
}

TEST(PageMessage, StartAndLaunchAreReadExactly) {
  using C = PageCommand::Kind;
  const struct {
    std::string message;
    C kind;
    bool desktop;
  } cases[] = {
      {"start:1", C::Start, true},    {"start:0", C::Start, false},  {"start:", C::Start, false},
      {"start:12", C::Start, false},  {"start:10", C::Start, false}, {"start: 1", C::Start, false},
      {"start:true", C::Start, false}, {std::string("start:1\0", 8), C::Start, false},
      {"launch", C::Launch, false},
      {"start", C::None, false},      {"START:1", C::None, false},   {"Start:1", C::None, false},
      {"", C::None, false},           {" start:1", C::None, false},  {"start;1", C::None, false},
      {"Launch", C::None, false},     {"launch ", C::None, false},   {"drag", C::None, false},
  };
  for (const auto& c : cases) {
    const PageCommand command = page_command(c.message);
    EXPECT_EQ(command.kind, c.kind) << '"' << c.message << '"';
    EXPECT_EQ(command.desktop, c.desktop) << '"' << c.message << '"';
  }
}

TEST(PageScripts, ProgressHasExactlyFourDecimals) {
  EXPECT_EQ(progress_script(0.0), "progress(0.0000)");
  EXPECT_EQ(progress_script(0.25), "progress(0.2500)");
  EXPECT_EQ(progress_script(25.0 / 26.0), "progress(0.9615)");
  EXPECT_EQ(progress_script(1.0), "progress(1.0000)");
  EXPECT_EQ(progress_script(3.0), "progress(3.0000)");
}

TEST(PageScripts, OutcomeIsDoneOrFailedWithTheQuotedText) {
  EXPECT_EQ(outcome_script(Status{}), "done()");
  EXPECT_EQ(outcome_script(Failure{""}), "failed(\"\")");
  EXPECT_EQ(outcome_script(Failure{"Écriture impossible : C:\\a \"b\"\r\n"}),
            "failed(\"Écriture impossible : C:\\\\a \\\"b\\\"\\u000d\\n\")");
}

}  // namespace
}  // namespace velmora
