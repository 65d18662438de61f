// The host's window on plain Win32: frameless, fixed size, hidden until shown, with a wake-up
// message for the event loop. Main thread only, except wake().
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"

namespace velmora {

struct HostWindowHandlers {
  std::function<void()> on_wake;           // events are waiting in the loop's queue
  std::function<void()> on_close_request;  // Alt+F4, the taskbar's close entry
  std::function<void(bool minimized)> on_resize;
  std::function<void()> on_move;
  std::function<void()> on_activate;  // the window became the active one
};

class HostWindow {
 public:
  // Hidden, 620 x 420 logical pixels at the DPI of its monitor. The failure is the system's
  // description of the error.
  static Result<std::unique_ptr<HostWindow>> create(const std::u16string& title);

  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;
  ~HostWindow();

  HWND hwnd() const { return hwnd_; }
  void set_handlers(HostWindowHandlers handlers) { handlers_ = std::move(handlers); }

  void center();
  void show();
  void minimize();
  // A system move from the cursor, as if the user had pressed on a title bar.
  void start_drag();
  void destroy();

  // Safe from any thread; wakes the loop once however many calls come before it turns.
  void wake();
  // Dispatches the thread's messages; returns only when the system ends the loop.
  void run_loop();

 private:
  HostWindow() = default;
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

  HWND hwnd_ = nullptr;
  HostWindowHandlers handlers_;
  std::atomic<bool> wake_pending_{false};
};

}  // namespace velmora
