/*
 * Checks is_service_account against a table of SID strings. The three well-known service SIDs are
 * refused, also with a lower-case leading s. Near misses are accepted: neighbouring numbers, an
 * extra digit or sub-authority, surrounding spaces, a missing prefix, a bare S and the empty
 * string.
 */
#include "base/account.h"

#include <gtest/gtest.h>

#include <string_view>

namespace velmora {
namespace {

TEST(ServiceAccount, OnlyTheThreeWellKnownServiceAccountsAreRefused) {
  struct Case {
    std::u16string_view sid;
    bool refused;
  };
  for (const Case& c : {
           Case{u"S-1-5-18", true},  // LocalSystem
           Case{u"S-1-5-19", true},  // LocalService
           Case{u"S-1-5-20", true},  // NetworkService
           Case{u"s-1-5-18", true},
           Case{u"S-1-5-21-1004336348-1177238915-682003330-1001", false},  // a person's account
           Case{u"S-1-5-21-1004336348-1177238915-682003330-500", false},   // the administrator
           Case{u"S-1-5-32-544", false},  // a group, not an account
           Case{u"S-1-5-17", false},
           Case{u"S-1-5-21", false},
           Case{u"S-1-5-180", false},
           Case{u"S-1-5-18-1", false},
           Case{u"S-1-5-1", false},
           Case{u"S-1-5-18 ", false},
           Case{u" S-1-5-18", false},
           Case{u"1-5-18", false},
           Case{u"S", false},
           Case{u"", false},
       }) {
    // The SID is narrowed one unit at a time for the failure message, which is faithful here only
    // because every SID in the table is ASCII.
    EXPECT_EQ(is_service_account(c.sid), c.refused) << std::string(c.sid.begin(), c.sid.end());
  }
}

}  // namespace
}  // namespace velmora
