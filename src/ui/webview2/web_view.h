// One WebView2 web view filling a window: created from an HTML text, with our settings and
// the window.ipc bridge, and driven by script evaluation.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "ui/webview2/com.h"
#include "ui/webview2/com_object.h"

namespace velmora::webview2 {

struct WebViewOptions {
  HWND parent = nullptr;
  std::u16string data_folder;
  std::u16string page;
  COREWEBVIEW2_COLOR background{255, 255, 255, 255};
  // Each text the page passes to window.ipc.postMessage, on the window's thread.
  std::function<void(std::string text)> on_message;
};

class WebView {
 public:
  // Runs the thread's message loop until the web view exists and has been sent the page.
  // The failure is the runtime's error, described for the user.
  static Result<std::unique_ptr<WebView>> create(WebViewOptions options);

  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // The result and any error are ignored.
  void evaluate(const std::u16string& script);
  // After a size change: covers the client area again, or rests while minimised.
  void follow_parent_size(bool minimized);
  void parent_moved();
  // Keyboard focus into the page, so that Tab and Enter work without a click first.
  void focus();
  void close();

 private:
  WebView(HWND parent, ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> core);

  HWND parent_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> core_;
  ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> ignore_result_;
};

}  // namespace velmora::webview2
