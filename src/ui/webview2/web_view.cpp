/*
 * Creates a WebView2 view inside a parent window through a chain of asynchronous callbacks:
 * environment, then controller, then settings and the message handler, then the bridge script, and
 * finally bounds and navigation. Every step shares one Creation record held by shared_ptr and
 * reports its outcome only through finish. WebView::create pumps the thread's message loop until
 * finish is called, then either closes any controller and returns a described failure, or hands
 * the controller and core to a WebView. The WebView methods forward to the controller or core and
 * discard the HRESULTs they return.
 */
#include "ui/webview2/web_view.h"

#include <utility>

#include "base/text.h"
#include "integration/system.h"
#include "integration/win.h"
#include "ui/webview2/loader.h"
#include "ui/webview2/runtime_search.h"

namespace velmora::webview2 {
namespace {

using EnvironmentHandler = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   HRESULT, ICoreWebView2Environment*>;
using ControllerHandler = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                  IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                  HRESULT, ICoreWebView2Controller*>;
using MessageHandler = Handler<ICoreWebView2WebMessageReceivedEventHandler,
                               IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                               ICoreWebView2WebMessageReceivedEventArgs*>;
using ScriptAddedHandler =
    Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using ScriptDoneHandler = Handler<ICoreWebView2ExecuteScriptCompletedHandler,
                                  IID_ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;

// Defines the frozen window.ipc before any page script; it forwards texts to the runtime.
constexpr const char16_t kBridgeScript[] =
    u"(function () {\n"
    u"  'use strict';\n"
    u"  var ipc = Object.freeze({\n"
    u"    postMessage: function (message) { window.chrome.webview.postMessage(String(message)); }\n"
    u"  });\n"
    u"  Object.defineProperty(window, 'ipc', { value: ipc, writable: false, configurable: false "
    u"});\n"
    u"})();\n";

// The HRESULT's bits are reused unchanged as the code looked up by system_message and printed in
// hex.
std::string describe(HRESULT hr) {
  const auto code = static_cast<std::uint32_t>(hr);
  return render_hresult(system_message(code), code);
}

HRESULT apply_settings(ICoreWebView2* core) {
  ComPtr<ICoreWebView2Settings> settings;
  HRESULT hr = core->get_Settings(settings.receive());
  if (FAILED(hr)) return hr;
  // A call that succeeds but yields no settings object is still treated as a failure.
  if (!settings) return E_NOINTERFACE;
  using Put = HRESULT (STDMETHODCALLTYPE ICoreWebView2Settings::*)(BOOL);
  const std::pair<Put, BOOL> values[] = {
      {&ICoreWebView2Settings::put_IsScriptEnabled, TRUE},
      {&ICoreWebView2Settings::put_AreDefaultContextMenusEnabled, FALSE},
      {&ICoreWebView2Settings::put_AreDevToolsEnabled, FALSE},
      {&ICoreWebView2Settings::put_IsZoomControlEnabled, FALSE},
      {&ICoreWebView2Settings::put_IsStatusBarEnabled, FALSE},
  };
  for (const auto& [put, value] : values) {
    hr = (settings.get()->*put)(value);
    if (FAILED(hr)) return hr;
  }
  // Touch-screen pinch is a zoom of its own; older runtimes lack the switch.
  ComPtr<ICoreWebView2Settings5> settings5;
  // A missing Settings5 interface or a failing setter leaves pinch zoom at its default without
  // failing creation.
  if (SUCCEEDED(settings.query(IID_ICoreWebView2Settings5, settings5)) && settings5)
    (void)settings5->put_IsPinchZoomEnabled(FALSE);
  return S_OK;
}

RECT client_rect(HWND window) {
  RECT rect{};
  // If GetClientRect fails, the zero-initialised rect is returned.
  GetClientRect(window, &rect);
  return rect;
}

// State shared by the creation callbacks, which may outlive a creation given up early.
struct Creation {
  WebViewOptions options;
  // Only the first outcome counts, so a later E_ABORT or callback result cannot overwrite an
  // earlier failure.
  bool finished = false;
  HRESULT status = S_OK;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> core;

  void finish(HRESULT hr) {
    if (finished) return;
    finished = true;
    status = hr;
  }
};

HRESULT on_bridge_added(const std::shared_ptr<Creation>& c) {
  // Bounds are set before navigation; if setting them fails, the page is never sent and that error
  // becomes the status.
  HRESULT hr = c->controller->put_Bounds(client_rect(c->options.parent));
  if (SUCCEEDED(hr))
    hr = c->core->NavigateToString(reinterpret_cast<LPCWSTR>(c->options.page.c_str()));
  c->finish(hr);
  // Callbacks always return S_OK to the runtime, because the real outcome travels through finish.
  return S_OK;
}

HRESULT on_controller(const std::shared_ptr<Creation>& c, ICoreWebView2Controller* created) {
  // The runtime's pointer is only lent for the call, so borrow takes a reference that keeps the
  // controller alive afterwards.
  c->controller = ComPtr<ICoreWebView2Controller>::borrow(created);
  ComPtr<ICoreWebView2Controller2> controller2;
  // Shown before the page paints; a runtime without it keeps its white.
  if (SUCCEEDED(c->controller.query(IID_ICoreWebView2Controller2, controller2)) && controller2)
    (void)controller2->put_DefaultBackgroundColor(c->options.background);
  HRESULT hr = c->controller->get_CoreWebView2(c->core.receive());
  if (SUCCEEDED(hr) && !c->core) hr = E_NOINTERFACE;
  if (SUCCEEDED(hr)) hr = apply_settings(c->core.get());
  if (SUCCEEDED(hr)) {
    EventRegistrationToken token{};
    // Capturing a copy of the callback, not c, keeps the message handler independent of the
    // Creation record.
    auto on_message = c->options.on_message;
    auto handler = MessageHandler::make(
        [on_message](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
          LPWSTR text = nullptr;
          // Anything but a string is not one of our messages.
          if (args && SUCCEEDED(args->TryGetWebMessageAsString(&text)) && text) {
            // The runtime's string is converted first and then released with CoTaskMemFree; a
            // message that is not a string is dropped silently.
            std::string message = utf16_to_utf8(reinterpret_cast<const char16_t*>(text));
            CoTaskMemFree(text);
            if (on_message) on_message(std::move(message));
          }
          return S_OK;
        });
    hr = c->core->add_WebMessageReceived(handler.get(), &token);
  }
  if (SUCCEEDED(hr)) {
    // The page is sent only once the bridge is in place.
    auto handler = ScriptAddedHandler::make([c](HRESULT added, LPCWSTR) {
      if (FAILED(added)) {
        c->finish(added);
        return S_OK;
      }
      return on_bridge_added(c);
    });
    hr = c->core->AddScriptToExecuteOnDocumentCreated(reinterpret_cast<LPCWSTR>(kBridgeScript),
                                                      handler.get());
  }
  // Any failure raised synchronously in this step ends the wait in create.
  if (FAILED(hr)) c->finish(hr);
  return S_OK;
}

HRESULT on_environment(const std::shared_ptr<Creation>& c, ICoreWebView2Environment* created) {
  ComPtr<ICoreWebView2Environment> environment;
  // The QueryInterface call gives this function its own reference to the environment, separate
  // from the one the runtime lends.
  HRESULT hr = created ? created->QueryInterface(IID_ICoreWebView2Environment,
                                                 reinterpret_cast<void**>(environment.receive()))
                       : E_POINTER;
  if (SUCCEEDED(hr)) {
    auto handler =
        ControllerHandler::make([c](HRESULT result, ICoreWebView2Controller* controller) {
          if (FAILED(result) || !controller) {
            c->finish(FAILED(result) ? result : E_POINTER);
            return S_OK;
          }
          return on_controller(c, controller);
        });
    hr = environment->CreateCoreWebView2Controller(c->options.parent, handler.get());
  }
  if (FAILED(hr)) c->finish(hr);
  return S_OK;
}

}  // namespace

Result<std::unique_ptr<WebView>> WebView::create(WebViewOptions options) {
  // Creation is shared because the callbacks can fire after create has returned.
  auto c = std::make_shared<Creation>();
  c->options = std::move(options);
  auto handler =
      EnvironmentHandler::make([c](HRESULT result, ICoreWebView2Environment* environment) {
        if (FAILED(result) || !environment) {
          c->finish(FAILED(result) ? result : E_POINTER);
          return S_OK;
        }
        return on_environment(c, environment);
      });
  const HRESULT started = create_environment(c->options.data_folder, handler.get());
  // When the runtime cannot be started, finished is already true and the loop below never runs.
  if (FAILED(started)) c->finish(started);

  // The runtime answers through this thread's message queue.
  MSG msg;
  while (!c->finished) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // GetMessageW returns 0 for WM_QUIT and -1 on error; the quit is posted again so the caller's
    // own loop still sees it, and creation ends with E_ABORT.
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      c->finish(E_ABORT);
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (FAILED(c->status)) {
    // Only the controller is closed; a failure before it existed leaves nothing to close.
    if (c->controller) c->controller->Close();
    return Failure{describe(c->status)};
  }
  // new is used because the constructor is private, which rules out make_unique.
  return std::unique_ptr<WebView>(new WebView(c->options.parent, c->controller, c->core));
}

WebView::WebView(HWND parent, ComPtr<ICoreWebView2Controller> controller,
                 ComPtr<ICoreWebView2> core)
    : parent_(parent),
      controller_(std::move(controller)),
      core_(std::move(core)),
      ignore_result_(ScriptDoneHandler::make([](HRESULT, LPCWSTR) { return S_OK; })) {}

void WebView::evaluate(const std::u16string& script) {
  (void)core_->ExecuteScript(reinterpret_cast<LPCWSTR>(script.c_str()), ignore_result_.get());
}

void WebView::follow_parent_size(bool minimized) {
  (void)controller_->put_IsVisible(minimized ? FALSE : TRUE);
  // While minimised the view is only hidden; its bounds are refreshed from the client area once it
  // is restored.
  if (!minimized) (void)controller_->put_Bounds(client_rect(parent_));
}

void WebView::parent_moved() { (void)controller_->NotifyParentWindowPositionChanged(); }

// 0: COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC.
void WebView::focus() { (void)controller_->MoveFocus(0); }

void WebView::close() { (void)controller_->Close(); }

}  // namespace velmora::webview2
