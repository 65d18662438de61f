/*
 * Finds the textual SID of the user the process runs as, read from the process token. In test mode
 * an injected value can stand in for it. Every failure along the way yields nothing rather than an
 * error.
 */
#include "integration/account.h"

#include <vector>

#include "integration/system.h"
#include "integration/win.h"

// After <windows.h>, which it needs.
#include <sddl.h>

namespace velmora {
namespace {

std::optional<std::u16string> token_user_sid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::nullopt;
  const UniqueHandle token(raw);
  DWORD size = 0;
  (void)GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  // TOKEN_USER holds a pointer into the same buffer: keep it aligned for one.
  std::vector<void*> buffer((size + sizeof(void*) - 1) / sizeof(void*));
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return std::nullopt;
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
    return std::nullopt;
  std::u16string sid = from_wide(text);
  // The string from ConvertSidToStringSidW is allocated by the system and must be released with
  // LocalFree, after it has been copied.
  LocalFree(text);
  return sid;
}

}  // namespace

std::optional<std::u16string> running_account_sid() {
  // The injected SID applies only when both the test-mode variable and the SID variable are set.
  // Otherwise the real token is read.
  if (environment_variable(u"VELMORA_TEST_ROOT")) {
    if (auto injected = environment_variable(u"VELMORA_TEST_ACCOUNT_SID")) return injected;
  }
  return token_user_sid();
}

}  // namespace velmora
