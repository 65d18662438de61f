// The installer page: one HTML template shared by both programs, and its fill.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// The template's bytes (UTF-8, CRLF), constant data of the program.
std::string_view page_template();

// Values for the placeholders, each program's own. host, install_dir and failure are raw
// text: fill_page escapes them.
struct PageValues {
  std::string mode;
  std::string kicker;
  std::string title;  // HTML, put in as it is
  std::string action;
  std::string host;  // the site the uninstall-done sentence names
  std::string install_dir;
  // Not empty: the page opens in its failure state with this text, as failed() shows one.
  std::string failure;
};

// The template with {{MODE}}, {{STATE}}, {{KICKER}}, {{TITLE}}, {{ACTION}}, {{HOST}},
// {{ERROR}} and then {{DIR}} replaced at every occurrence. {{STATE}} is "ready", or "fail"
// with the failure text as {{ERROR}}. The directory goes last so that braces in it are never
// read as a placeholder.
std::string fill_page(const PageValues& values);

}  // namespace velmora
