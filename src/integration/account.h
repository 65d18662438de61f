// The account a program runs as. Windows only.
#pragma once

#include <optional>
#include <string>

namespace velmora {

// The textual SID of the process token's user ("S-1-5-21-…"); nothing when the token cannot
// be read. In test mode (VELMORA_TEST_ROOT set) the test hook VELMORA_TEST_ACCOUNT_SID, when
// set, stands in for it: Wine runs every program as one ordinary user. Outside test mode the
// hook is never read.
std::optional<std::u16string> running_account_sid();

}  // namespace velmora
