// Window size and position arithmetic, in physical pixels.
#pragma once

namespace velmora {

struct WindowOrigin {
  int x = 0;
  int y = 0;
};

// Logical pixels at 96 dots per inch, scaled to the monitor's, rounded to nearest.
int scale_for_dpi(int logical, unsigned dpi);

// Centred on the monitor; each half-difference truncated toward zero, so a window bigger than
// its monitor gets a negative offset.
WindowOrigin centered_origin(int monitor_left, int monitor_top, int monitor_width,
                             int monitor_height, int window_width, int window_height);

}  // namespace velmora
