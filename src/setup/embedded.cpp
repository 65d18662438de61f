/*
 * Exposes two blobs as byte spans. Each blob is bounded by a begin and an end symbol defined
 * outside this code, and its size is end minus begin.
 */
#include "setup/embedded.h"

extern "C" {
// C linkage keeps these symbol names unmangled.
extern const std::uint8_t velmora_payload_begin[];
extern const std::uint8_t velmora_payload_end[];
extern const std::uint8_t velmora_uninstaller_begin[];
extern const std::uint8_t velmora_uninstaller_end[];
}

namespace velmora {

std::span<const std::uint8_t> embedded_payload() {
  return {velmora_payload_begin, velmora_payload_end};
}

std::span<const std::uint8_t> embedded_uninstaller() {
  return {velmora_uninstaller_begin, velmora_uninstaller_end};
}

}  // namespace velmora
