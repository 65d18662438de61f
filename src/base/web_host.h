// The host of a web address, as the pages name the product's site.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/product.h"

namespace velmora {

// The bare host name of an address, as a person types it: without scheme ("https://"),
// user information ("name@"), port (":8080"), path, query or fragment. An address without
// a scheme is read as starting with its host; an IPv6 literal keeps its brackets.
constexpr std::string_view web_host(std::string_view address) {
  // A "://" counts only before the first slash, so that one inside a query is no scheme.
  if (const std::size_t scheme = address.find("://");
      scheme != std::string_view::npos && scheme < address.find_first_of("/?#")) {
    address.remove_prefix(scheme + 3);
  }
  address = address.substr(0, address.find_first_of("/?#"));
  if (const std::size_t at = address.rfind('@'); at != std::string_view::npos) {
    address.remove_prefix(at + 1);
  }
  if (address.starts_with('[')) {
    const std::size_t close = address.find(']');
    return close == std::string_view::npos ? address : address.substr(0, close + 1);
  }
  return address.substr(0, address.find(':'));
}

// The host of the product's site, which the uninstall page names.
inline constexpr std::string_view kWebHost = web_host(kWebAddress);

}  // namespace velmora
