// The per-user entry in the list of installed applications.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace velmora {

struct UninstallValue {
  std::string name;
  std::variant<std::string, std::uint32_t> data;  // REG_SZ or REG_DWORD
};

// Which step the system refused, if any: the key itself, or one of its values.
enum class Registration { Written, KeyRefused, ValueRefused };

// Creates or opens the key under HKEY_CURRENT_USER and writes the values in order.
Registration register_uninstall(const std::u16string& key,
                                const std::vector<UninstallValue>& values);

// Deletes the key with everything in it; failures are ignored.
void unregister_uninstall(const std::u16string& key);

}  // namespace velmora
