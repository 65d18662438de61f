/*
 * Writes the uninstall entry under the current user's registry hive. The key is created or opened,
 * then each value is set in list order as a string or a 32-bit number. The first refused value
 * stops the loop, with the earlier values already written.
 */
#include "integration/registration.h"

#include "base/text.h"
#include "integration/win.h"

namespace velmora {

Registration register_uninstall(const std::u16string& subkey,
                                const std::vector<UninstallValue>& values) {
  UniqueKey key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, wide(subkey), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_WRITE, nullptr, key.receive(), nullptr) != ERROR_SUCCESS) {
    return Registration::KeyRefused;
  }
  for (const auto& value : values) {
    const std::u16string name = utf8_to_utf16(value.name);
    LSTATUS status;
    if (const auto* text = std::get_if<std::string>(&value.data)) {
      const std::u16string data = utf8_to_utf16(*text);
      status = RegSetValueExW(key.get(), wide(name), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(data.c_str()),
                              static_cast<DWORD>((data.size() + 1) * sizeof(char16_t)));
    } else {
      const DWORD number = std::get<std::uint32_t>(value.data);
      status = RegSetValueExW(key.get(), wide(name), 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&number), sizeof number);
    }
    if (status != ERROR_SUCCESS) return Registration::ValueRefused;
  }
  return Registration::Written;
}

void unregister_uninstall(const std::u16string& subkey) {
  // The result is not checked, so a missing key goes unreported.
  RegDeleteTreeW(HKEY_CURRENT_USER, wide(subkey));
}

}  // namespace velmora
