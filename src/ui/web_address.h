// The product's web address: one constant for velmo.conf, the registration's URLInfoAbout
// and the sentence of the uninstall page that names the site.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmora {

#ifndef VELMORA_WEB_ADDRESS
#define VELMORA_WEB_ADDRESS "https://velmora.world"
#endif

// The client reads its server from the first line of velmo.conf; the uninstall page names
// the same host (web_host of it).
inline constexpr std::string_view kWebAddress = VELMORA_WEB_ADDRESS;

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

}  // namespace velmora
