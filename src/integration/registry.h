// Reading values of the registry; writing the uninstall entry is registration's. Windows only.
#pragma once

#include <optional>
#include <string>

namespace velmora {

enum class RegistryHive { LocalMachine, CurrentUser };

// Which view of the registry a 64-bit program reads: its own, or the one 32-bit programs
// see (where a 32-bit installer's keys land).
enum class RegistryView { Native, Wow64_32 };

// A string value (REG_SZ); nothing when the key or the value is missing or of another type.
std::optional<std::u16string> read_registry_string(RegistryHive hive, const std::u16string& key,
                                                   const std::u16string& value, RegistryView view);

}  // namespace velmora
