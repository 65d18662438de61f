/*
 * Builds the installer page by copying the template embedded at build time and replacing each
 * placeholder in a fixed order. replace_all writes into a new string, so a value it inserts is
 * never scanned again by that call; only later calls see it, which is why the escaped directory
 * goes last. Only host, failure and install_dir pass through escape_html; mode, kicker, title and
 * action go in as they are.
 */
#include "ui/page.h"

#include <cstddef>

#include "ui/escape.h"

// Generated at build time from page.html.
extern "C" const unsigned char velmora_page_html[];
extern "C" const std::size_t velmora_page_html_size;

namespace velmora {
namespace {

// Scans only the text that is left, never what was just put in.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  // For "{{X}}-{{X}}" with the value "a{{X}}" the result is "a{{X}}-a{{X}}", since each search
  // starts after the last match in the old text.
  for (std::size_t at; (at = text.find(placeholder, from)) != std::string::npos;
       from = at + placeholder.size()) {
    out.append(text, from, at - from);
    out.append(value);
  }
  out.append(text, from);
  text = std::move(out);
}

}  // namespace

std::string_view page_template() {
  return {reinterpret_cast<const char*>(velmora_page_html), velmora_page_html_size};
}

std::string fill_page(const PageValues& values) {
  std::string page(page_template());
  replace_all(page, "{{MODE}}", values.mode);
  // An empty failure opens the page ready; any text switches it to its failure state.
  replace_all(page, "{{STATE}}", values.failure.empty() ? "ready" : "fail");
  replace_all(page, "{{KICKER}}", values.kicker);
  replace_all(page, "{{TITLE}}", values.title);
  replace_all(page, "{{ACTION}}", values.action);
  replace_all(page, "{{HOST}}", escape_html(values.host));
  replace_all(page, "{{ERROR}}", escape_html(values.failure));
  replace_all(page, "{{DIR}}", escape_html(values.install_dir));
  return page;
}

}  // namespace velmora
