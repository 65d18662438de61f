/*
 * Opens a key read-only in the chosen hive and view, asks for the string value's size, then reads
 * the value into a buffer of that size and returns it as UTF-16 text. Any failed step gives
 * nothing.
 */
#include "integration/registry.h"

#include <vector>

#include "integration/win.h"

namespace velmora {

std::optional<std::u16string> read_registry_string(RegistryHive hive,
                                                   const std::u16string& key_path,
                                                   const std::u16string& value, RegistryView view) {
  // The 32-bit view is asked for only with Wow64_32; otherwise no flag is added and the program's
  // own view is read.
  const REGSAM access = KEY_QUERY_VALUE | (view == RegistryView::Wow64_32 ? KEY_WOW64_32KEY : 0);
  UniqueKey key;
  if (RegOpenKeyExW(hive == RegistryHive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                    wide(key_path), 0, access, key.receive()) != ERROR_SUCCESS)
    return std::nullopt;
  // This first call, with no buffer, only reports the size in bytes, terminator included.
  DWORD size = 0;
  if (RegGetValueW(key.get(), nullptr, wide(value), RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  // One spare wchar_t: 10 reported bytes give 6 slots, and size becomes 12 bytes.
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 1);
  size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  if (RegGetValueW(key.get(), nullptr, wide(value), RRF_RT_REG_SZ, nullptr, data.data(), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return from_wide(data.data());
}

}  // namespace velmora
