// The account a program runs as, and the refusal of the service accounts. Windows only.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace velmora {

// The textual SID of the process token's user ("S-1-5-21-…"); nothing when the token cannot
// be read. In test mode (VELMORA_TEST_ROOT set) the test hook VELMORA_TEST_ACCOUNT_SID, when
// set, stands in for it: Wine runs every program as one ordinary user. Outside test mode the
// hook is never read.
std::optional<std::u16string> running_account_sid();

// The service-account refusal as a failure, before anything is touched. An account that
// cannot be read is not refused: the check guards against deployment tools, it must not
// stop a user whose token query fails for a reason of its own.
Status check_running_account();

}  // namespace velmora
