// The installer page: one HTML template shared by both programs, and its fill.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// The template's bytes (UTF-8, CRLF), constant data of the program.
std::string_view page_template();

// Values for the entries' placeholders. install_dir and failure are raw text: fill_page
// escapes them.
struct PageValues {
  std::string mode;
  std::string kicker;
  std::string title;  // HTML, put in as it is
  std::string action;
  std::string install_dir;
  // Not empty: the page opens in its failure state with this text, as failed() shows one.
  std::string failure;
};

// The template with {{MODE}}, {{STATE}}, {{KICKER}}, {{TITLE}}, {{ACTION}}, {{HOST}},
// {{ERROR}} and then {{DIR}} replaced at every occurrence. {{STATE}} is "ready", or "fail"
// with the failure text as {{ERROR}}. {{HOST}} is no value of the entries: it is always
// page_web_host(), HTML-escaped, the same in both modes. The directory goes last so that
// braces in it are never read as a placeholder.
std::string fill_page(const PageValues& values);

// The host the uninstall page names: web_host(kWebAddress), the build's web address.
std::string_view page_web_host();

// The setup's texts for a first installation or an update.
PageValues install_page_values(bool update, std::string install_dir);

// The uninstaller's: install-only texts left empty.
PageValues uninstall_page_values(std::string install_dir);

}  // namespace velmora
