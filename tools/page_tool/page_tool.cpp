// Prints what the programs would hand to the web view, so the page tests run the real code:
//   page_tool fill install|update|uninstall DIR   the filled page
//   page_tool refused install|update|uninstall DIR  the same, opened on the account refusal
//   page_tool quote                               quote_for_script of standard input
//   page_tool host                                the host the uninstall page names
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "base/texts.h"
#include "ui/escape.h"
#include "base/web_host.h"
#include "setup/setup_page.h"
#include "uninstaller/uninstall_page.h"

namespace {

int usage() {
  std::cerr << "usage: page_tool fill|refused install|update|uninstall DIR\n"
               "       page_tool quote < MESSAGE\n"
               "       page_tool host\n";
  return 2;
}

void write_out(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if ((command == "fill" || command == "refused") && argc == 4) {
    const std::string_view mode = argv[2];
    velmora::PageValues values;
    if (mode == "install" || mode == "update") {
      values = velmora::install_page_values(mode == "update", argv[3]);
    } else if (mode == "uninstall") {
      values = velmora::uninstall_page_values(argv[3]);
    } else {
      return usage();
    }
    if (command == "refused") values.failure = velmora::texts::kServiceAccount;
    write_out(velmora::fill_page(values));
    return 0;
  }
  if (command == "quote" && argc == 2) {
    std::string message{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    write_out(velmora::quote_for_script(message));
    return 0;
  }
  if (command == "host" && argc == 2) {
    write_out(velmora::kWebHost);
    return 0;
  }
  return usage();
}
