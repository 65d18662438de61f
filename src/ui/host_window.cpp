/*
 * Wraps one Win32 popup window for the host. create registers the class, tolerating an earlier
 * registration, and passes the object through lpCreateParams; window_proc stores it in
 * GWLP_USERDATA at WM_NCCREATE and forwards later messages to handle, which calls the handlers
 * given by set_handlers. wake may run on any thread: an atomic flag lets only the first call post
 * the wake message until handle clears it. destroy unhooks the object before destroying the
 * window.
 */
#include "ui/host_window.h"

#include "integration/system.h"
#include "integration/win.h"
#include "ui/window_placement.h"

namespace velmora {
namespace {

constexpr wchar_t kClassName[] = L"VelmoraHostWindow";
// In the application's private message range, so no system message shares the value.
constexpr UINT kWakeMessage = WM_APP + 1;
constexpr int kWidth = 620;
constexpr int kHeight = 420;
// No frame, no caption, no sizing border; minimising and the system menu's close stay.
constexpr DWORD kStyle = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CLIPCHILDREN;

bool register_class(HINSTANCE instance, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kClassName;
  // An existing class counts as success, so a second create in the same process works.
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

Result<std::unique_ptr<HostWindow>> HostWindow::create(const std::u16string& title) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!register_class(instance, &HostWindow::window_proc))
    return Failure{os_error_text(GetLastError())};
  // The constructor is private; create is the only way to get a window.
  std::unique_ptr<HostWindow> window(new HostWindow());
  const HWND hwnd = CreateWindowExW(0, kClassName, wide(title), kStyle, 0, 0, kWidth, kHeight,
                                    nullptr, nullptr, instance, window.get());
  if (!hwnd) {
    const DWORD error = GetLastError();
    // WM_NCCREATE may already have stored the handle before creation failed; clearing it keeps the
    // destructor's destroy() from touching a dead handle.
    window->hwnd_ = nullptr;
    return Failure{os_error_text(error)};
  }
  // Only now is the monitor known; an unaware process gets 96 and the system scales for it.
  const UINT dpi = GetDpiForWindow(hwnd);
  // Created at the logical size, then resized for the monitor's DPI without moving or activating
  // it.
  SetWindowPos(hwnd, nullptr, 0, 0, scale_for_dpi(kWidth, dpi), scale_for_dpi(kHeight, dpi),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return window;
}

HostWindow::~HostWindow() { destroy(); }

// Centres on the full monitor rectangle, taskbar included; if either query fails the window stays
// where it is.
void HostWindow::center() {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  RECT window{};
  if (!GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor) ||
      !GetWindowRect(hwnd_, &window))
    return;
  const RECT& m = monitor.rcMonitor;
  const WindowOrigin origin =
      centered_origin(m.left, m.top, m.right - m.left, m.bottom - m.top, window.right - window.left,
                      window.bottom - window.top);
  SetWindowPos(hwnd_, nullptr, origin.x, origin.y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void HostWindow::show() {
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
}

void HostWindow::minimize() { ShowWindow(hwnd_, SW_MINIMIZE); }

// Sending a caption press starts the system's move loop, and SendMessageW returns once the button
// is released. ReleaseCapture first drops any mouse capture held on this thread so the system can
// take the mouse.
void HostWindow::start_drag() {
  POINT cursor{};
  if (!GetCursorPos(&cursor)) return;
  ReleaseCapture();
  SendMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
}

// Idempotent. The user data is cleared first, so messages sent during DestroyWindow go to
// DefWindowProcW instead of handlers whose owner is being torn down.
void HostWindow::destroy() {
  if (!hwnd_) return;
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  DestroyWindow(hwnd_);
  hwnd_ = nullptr;
}

void HostWindow::wake() {
  // Three calls before the loop turns post one message; the flag stays set until handle clears it.
  if (!wake_pending_.exchange(true)) PostMessageW(hwnd_, kWakeMessage, 0, 0);
}

void HostWindow::run_loop() {
  MSG msg;
  // GetMessageW gives 0 for WM_QUIT and -1 on error; both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

LRESULT CALLBACK HostWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Messages before WM_NCCREATE, such as WM_GETMINMAXINFO, find no user data and go to
  // DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* created =
        static_cast<HostWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
    created->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
  }
  auto* window = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return window ? window->handle(message, wparam, lparam)
                : DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT HostWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  const auto call = [](const std::function<void()>& f) {
    if (f) f();
  };
  switch (message) {
    case kWakeMessage:
      // Cleared first: a post that comes while the queue is drained wakes the loop again.
      wake_pending_ = false;
      call(handlers_.on_wake);
      return 0;
    case WM_CLOSE:
      // Returning 0 keeps DefWindowProcW from destroying the window; without a handler the default
      // close applies.
      if (handlers_.on_close_request) {
        handlers_.on_close_request();
        return 0;
      }
      break;
    // Still passed on to DefWindowProcW after the handler.
    case WM_SIZE:
      if (handlers_.on_resize) handlers_.on_resize(wparam == SIZE_MINIMIZED);
      break;
    case WM_MOVE: call(handlers_.on_move); break;
    case WM_ACTIVATE:
      // Deactivation does not move the focus.
      if (LOWORD(wparam) != WA_INACTIVE) call(handlers_.on_activate);
      break;
    default: break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

}  // namespace velmora
