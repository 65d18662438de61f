#include "base/account.h"

namespace velmora {

// Matches the three service-account SIDs exactly, after a leading S of either case.
bool is_service_account(std::u16string_view sid) {
  if (sid.empty() || (sid.front() != u'S' && sid.front() != u's')) return false;
  sid.remove_prefix(1);
  return sid == u"-1-5-18" || sid == u"-1-5-19" || sid == u"-1-5-20";
}

}  // namespace velmora
