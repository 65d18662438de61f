/*
 * Runs the installer window and its event loop. run_host sets up a COM apartment, the window and
 * the web view, then hands them to Host, whose run() never returns. The page's messages are read
 * by event_for_page_message and posted to one shared HostEventQueue; workers get their own proxy
 * on the same queue. Each post wakes the window, whose wake message drains the queue on the main
 * thread: scripts are evaluated, workers started, the client launched or the window moved,
 * minimised or closed. Every exit goes through end_process, which closes the view, destroys the
 * window and ends the process with status 0.
 */
#include "ui/host.h"

#include <memory>

#include "base/text.h"
#include "base/texts.h"
#include "integration/shell.h"
#include "integration/system.h"
#include "integration/win.h"
#include "ui/host_window.h"
#include "ui/page_protocol.h"
#include "ui/webview2/web_view.h"

namespace velmora {
namespace {

// The page's own background, shown before it paints.
constexpr webview2::COREWEBVIEW2_COLOR kBackground{255, 9, 5, 22};

// Enters a single-threaded apartment on this thread for the web view's COM objects, and leaves it
// only if entering succeeded. Because a running host ends with ExitProcess, the destructor runs
// only on run_host's early failure returns.
class ComApartment {
 public:
  ComApartment() : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (initialized_) CoUninitialize();
  }

 private:
  bool initialized_;
};

// Heap bundle handed to the new thread through CreateThread's single void* parameter.
struct WorkerStart {
  std::function<void(HostProxy, StartOptions)> worker;
  HostProxy proxy;
  StartOptions options;
};

DWORD WINAPI run_worker(void* param) {
  // Takes ownership back, so the bundle is freed when the worker returns.
  std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(param));
  start->worker(start->proxy, start->options);
  return 0;
}

// Everything the loop needs, alive until the process ends.
class Host {
 public:
  Host(const HostHooks& hooks, HostProxy proxy, std::unique_ptr<HostWindow> window,
       std::unique_ptr<webview2::WebView> view, std::shared_ptr<HostEventQueue> queue)
      : hooks_(hooks),
        proxy_(std::move(proxy)),
        window_(std::move(window)),
        view_(std::move(view)),
        queue_(std::move(queue)) {}

  // Handlers are set before show() so the first size and activation messages already reach the
  // view. Closing the window by Alt+F4 or the taskbar ends the whole process, running workers
  // included.
  [[noreturn]] void run() {
    window_->set_handlers({
        .on_wake = [this] { drain(); },
        .on_close_request = [this] { end_process(0); },
        .on_resize = [this](bool minimized) { view_->follow_parent_size(minimized); },
        .on_move = [this] { view_->parent_moved(); },
        .on_activate = [this] { view_->focus(); },
    });
    // The waker keeps a raw pointer; the window outlives every post because the process ends
    // before it is freed.
    HostWindow* window = window_.get();
    queue_->set_waker([window] { window->wake(); });
    window_->show();
    window_->wake();  // for anything posted before the waker was set
    // Should the loop end on WM_QUIT, the process ends here as well.
    window_->run_loop();
    end_process(0);
  }

 private:
  // Takes one event at a time without holding the queue's lock while handling it, so events posted
  // meanwhile, including the Close that Launch posts, are handled in this same drain.
  void drain() {
    while (auto event = queue_->take()) handle(*event);
  }

  void handle(const HostEvent& event) {
    switch (event.kind) {
      // Scripts travel as UTF-8 and are converted to UTF-16 for the view.
      case HostEvent::Kind::Script: view_->evaluate(utf8_to_utf16(event.text)); break;
      case HostEvent::Kind::Start: start_worker(event.options); break;
      // Posting Close instead of ending at once lets events queued before it be handled first.
      case HostEvent::Kind::Launch:
        if (!hooks_.launch_client) break;
        hooks_.launch_client();
        (void)proxy_.post_event(HostEvent::of(HostEvent::Kind::Close));
        break;
      case HostEvent::Kind::Drag: window_->start_drag(); break;
      case HostEvent::Kind::Minimize: window_->minimize(); break;
      case HostEvent::Kind::Close: end_process(0);
    }
  }

  void start_worker(StartOptions options) {
    if (!hooks_.worker) return;
    // Copies the hook, this host's proxy and the options, so the thread needs nothing from Host.
    auto start = std::make_unique<WorkerStart>(WorkerStart{hooks_.worker, proxy_, options});
    // Detached at once: nobody waits for a worker, and ending the process stops it.
    const HANDLE thread = CreateThread(nullptr, 0, run_worker, start.get(), 0, nullptr);
    // A worker that cannot start ends the program after an error box naming the system's reason.
    if (!thread) {
      const DWORD error = GetLastError();
      show_error(texts::kErrorBoxTitle, std::string(texts::kNoWorker) + os_error_text(error));
      end_process(0);
    }
    // The new thread owns the bundle now; run_worker frees it.
    start.release();
    // Closing the handle only drops this reference; the thread runs on.
    CloseHandle(thread);
  }

  // The view is closed while its parent window still exists, then the window is destroyed.
  [[noreturn]] void end_process(UINT status) {
    view_->close();
    window_->destroy();
    ExitProcess(status);
  }

  // A reference to the caller's hooks; it stays valid because run_host never returns once Host
  // runs.
  const HostHooks& hooks_;
  HostProxy proxy_;
  std::unique_ptr<HostWindow> window_;
  std::unique_ptr<webview2::WebView> view_;
  std::shared_ptr<HostEventQueue> queue_;
};

}  // namespace

// Returns only on failure, before the loop starts; on a web-view failure the window is destroyed
// first.
Status run_host(const std::string& title, const std::string& page, const HostHooks& hooks) {
  ComApartment com;
  auto queue = std::make_shared<HostEventQueue>();

  auto window = HostWindow::create(utf8_to_utf16(title));
  if (!window.ok()) return Failure{std::string(texts::kNoWindow) + window.error()};
  window.value()->center();

  const std::u16string data_folder = join_path(temp_folder(), u"velmora-setup-webview");
  // Two proxies on one queue: one for the page's messages, one handed to workers.
  HostProxy page_proxy(queue);
  HostProxy host_proxy(queue);

  webview2::WebViewOptions options;
  options.parent = window.value()->hwnd();
  options.data_folder = data_folder;
  options.page = utf8_to_utf16(page);
  options.background = kBackground;
  // Messages that read as nothing are dropped here.
  options.on_message = [page_proxy](std::string text) {
    if (auto event = event_for_page_message(text)) (void)page_proxy.post_event(std::move(*event));
  };
  auto view = webview2::WebView::create(std::move(options));
  if (!view.ok()) {
    window.value()->destroy();
    return Failure{std::string(texts::kNoWebView) + view.error()};
  }

  Host host(hooks, host_proxy, std::move(window.value()), std::move(view.value()), queue);
  host.run();
}

}  // namespace velmora
