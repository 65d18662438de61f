/*
 * Pure arithmetic for sizing a window for a monitor's DPI and centring it.
 */
#include "ui/window_placement.h"

#include <cstdint>

namespace velmora {

int scale_for_dpi(int logical, unsigned dpi) {
  // Adding 48, half of 96, rounds to nearest: 100 at 144 DPI gives (14400 + 48) / 96 = 150. The
  // 64-bit product cannot overflow.
  return static_cast<int>((static_cast<std::int64_t>(logical) * dpi + 48) / 96);
}

WindowOrigin centered_origin(int monitor_left, int monitor_top, int monitor_width,
                             int monitor_height, int window_width, int window_height) {
  return {monitor_left + (monitor_width - window_width) / 2,
          monitor_top + (monitor_height - window_height) / 2};
}

}  // namespace velmora
