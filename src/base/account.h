// Which accounts the programs refuse to work for. Pure: the caller reads the account.
#pragma once

#include <string_view>

namespace velmora {

// LocalSystem (S-1-5-18), LocalService (S-1-5-19) and NetworkService (S-1-5-20): deployment
// tools run installers there, and a per-user install would land in a profile that no person
// signs in to, reported as a success. sid is the textual form; its "S" may be in either case.
bool is_service_account(std::u16string_view sid);

}  // namespace velmora
