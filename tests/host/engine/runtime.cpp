// A WebView2 runtime for tests under Wine whose engine is a real one: a headless Chromium
// started by the test on this machine, driven through the DevTools protocol on 127.0.0.1.
// The navigated string becomes the engine's document, document-created scripts run before the
// page's own, the page's window.chrome.webview.postMessage reaches the host as a web message,
// and ExecuteScript runs in the page. Every callback reaches the host on its own thread,
// through its message loop, as the real runtime's do.
//
// Like the logging stand-in beside it, it is built on runtime_scaffold: vtables laid out by the
// documented slot numbers, independently of the host's own declarations.
//
// Environment:
//   VELMORA_ENGINE_PORT  the DevTools port of the Chromium to drive
//   VELMORA_ENGINE_LOG   file receiving one line per event: "target ID" when the page exists,
//                        the page's messages and the host's scripts, "page exception TEXT",
//                        "unexpected OBJECT slot N" for a call this runtime does not offer,
//                        "engine TEXT" when the engine cannot be reached or refuses a command
#include <winsock2.h>
#include <windows.h>
#include <objbase.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "devtools_link.h"
#include "json.h"
#include "runtime_scaffold.h"

namespace runtime_scaffold {

void log(const std::string& line) { append_line(L"VELMORA_ENGINE_LOG", line); }
const bool kFreeReleasedObjects = true;

}  // namespace runtime_scaffold

namespace {

using namespace runtime_scaffold;
using engine::DevToolsLink;
using engine::Json;
using engine::json_quote;

// The binding the engine calls us back through; the runtime's own script takes it away from
// the page and offers window.chrome.webview.postMessage instead, as the real runtime does.
constexpr char kBinding[] = "velmoraEngineMessage";
constexpr char kRuntimeScript[] =
    "(() => {\n"
    "  const send = globalThis.velmoraEngineMessage;\n"
    "  delete globalThis.velmoraEngineMessage;\n"
    "  const webview = Object.freeze({\n"
    "    postMessage(message) {\n"
    "      const json = JSON.stringify(message);\n"
    "      if (json === undefined) throw new TypeError('postMessage: not a JSON value');\n"
    "      send(json);\n"
    "    },\n"
    "    addEventListener() {},\n"
    "    removeEventListener() {},\n"
    "  });\n"
    "  if (typeof window.chrome !== 'object' || window.chrome === null) window.chrome = {};\n"
    "  Object.defineProperty(window.chrome, 'webview', { value: webview, enumerable: true });\n"
    "})();\n";

// ---- the one web view of the process ---------------------------------------------------------

int g_port = 0;
DevToolsLink* g_link = nullptr;
Object* g_webview = nullptr;
std::vector<std::pair<INT64, void*>> g_message_handlers;
INT64 g_next_token = 1;
bool g_closed = false;

void engine_call(const char* method, const std::string& params, DevToolsLink::Callback reply = {}) {
  if (g_link && !g_closed) g_link->call(method, params, std::move(reply));
}

// Empty when the engine did what was asked.
const std::string& error_of(const Json& reply) { return reply["error"].raw; }

constexpr char kDocumentUrlPrefix[] = "data:text/html;charset=utf-8;base64,";

// Stack traces name the document by its whole URL, the page itself in base64: cut it out.
void log_exception(const Json& details) {
  std::string text = details["text"].string;
  const std::string& description = details["exception"]["description"].string;
  if (!description.empty()) text += " " + description;
  const std::string prefix = kDocumentUrlPrefix;
  for (std::size_t at = text.find(prefix); at != std::string::npos;
       at = text.find(prefix, at + 1)) {
    std::size_t end = at + prefix.size();
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                 text[end] == '+' || text[end] == '/' || text[end] == '='))
      ++end;
    text.replace(at, end - at, "data:(the page)");
  }
  log("page exception " + escaped(text));
}

void page_posts(const std::string& json) {
  static Vtable<6> vtable = [] {
    Vtable<6> v;
    v.set(
        4, +[](Object* self, LPWSTR* out) -> HRESULT {
          if (!out) return E_POINTER;
          *out = co_task_copy(self->message);
          return *out ? S_OK : E_OUTOFMEMORY;
        });
    v.set(
        5, +[](Object* self, LPWSTR* out) -> HRESULT {
          if (!out) return E_POINTER;
          *out = nullptr;
          const auto value = engine::parse_json(self->message);
          if (!value || !value->is_string()) return E_INVALIDARG;
          *out = co_task_copy(value->string);
          return *out ? S_OK : E_OUTOFMEMORY;
        });
    return v;
  }();
  log("page posts " + escaped(json));
  const auto handlers = g_message_handlers;  // a handler may remove itself
  for (const auto& [token, handler] : handlers) {
    Object* args = new_object(vtable.slots, "WebMessageReceivedEventArgs", {&kIidMessageArgs});
    args->message = json;
    call_slot(handler, 3, static_cast<void*>(g_webview), static_cast<void*>(args));
    release(args);
  }
}

void on_engine_event(const Json& message) {
  const std::string& method = message["method"].string;
  const Json& params = message["params"];
  if (method == "Runtime.bindingCalled" && params["name"].string == kBinding) {
    page_posts(params["payload"].string);
  } else if (method == "Runtime.exceptionThrown") {
    log_exception(params["exceptionDetails"]);
  }
}

// ---- ICoreWebView2Settings (slots 3..34 through ICoreWebView2Settings7) ----------------------

BOOL g_settings[35];

template <int Slot>
HRESULT STDMETHODCALLTYPE get_setting(Object*, BOOL* value) {
  if (!value) return E_POINTER;
  *value = g_settings[Slot + 1];
  return S_OK;
}

template <int Slot>
HRESULT STDMETHODCALLTYPE put_setting(Object*, BOOL value) {
  g_settings[Slot] = value ? TRUE : FALSE;
  if (Slot == 4)  // IsScriptEnabled
    engine_call("Emulation.setScriptExecutionDisabled",
                std::string("{\"value\":") + (value ? "false" : "true") + "}");
  return S_OK;
}

template <int... Pairs>
void set_settings(Vtable<35>& v, std::integer_sequence<int, Pairs...>) {
  ((v.set(3 + 2 * Pairs, &get_setting<3 + 2 * Pairs>),
    v.set(4 + 2 * Pairs, &put_setting<4 + 2 * Pairs>)),
   ...);
}

Object* make_settings() {
  static Vtable<35> vtable = [] {
    Vtable<35> v;
    set_settings(v, std::make_integer_sequence<int, 16>());
    // UserAgent (21, 22) takes strings: left to the unexpected-call log.
    v.set(21, &unexpected<21>);
    v.set(22, &unexpected<22>);
    return v;
  }();
  for (BOOL& value : g_settings) value = TRUE;
  return new_object(vtable.slots, "Settings", {&kIidSettings, &kIidSettings5});
}

// ---- ICoreWebView2 (slots 3..60) ---------------------------------------------------------

Object* g_settings_object = nullptr;

HRESULT STDMETHODCALLTYPE webview_get_settings(Object*, Object** out) {
  if (!out) return E_POINTER;
  add_ref(g_settings_object);
  *out = g_settings_object;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_navigate(Object*, LPCWSTR uri) {
  if (!uri) return E_INVALIDARG;
  engine_call("Page.navigate", "{\"url\":" + json_quote(utf8(uri)) + "}");
  return S_OK;
}

// A real navigation to a document holding exactly the string: the document-created scripts
// run in it before its own.
HRESULT STDMETHODCALLTYPE webview_navigate_to_string(Object*, LPCWSTR html) {
  if (!html) return E_INVALIDARG;
  const std::string text = utf8(html);
  if (text.size() > (2u << 20)) return E_INVALIDARG;  // the runtime's documented limit
  log("NavigateToString " + std::to_string(text.size()) + " bytes");
  const std::string url = kDocumentUrlPrefix + engine::base64(text);
  engine_call("Page.navigate", "{\"url\":" + json_quote(url) + "}", [](const Json& reply) {
    if (!error_of(reply).empty() || reply["result"].has("errorText"))
      log("engine navigation failed " +
          escaped(error_of(reply) + reply["result"]["errorText"].string));
  });
  return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_add_script(Object*, LPCWSTR script, void* handler) {
  if (!script) return E_INVALIDARG;
  if (handler) add_ref(handler);
  engine_call("Page.addScriptToEvaluateOnNewDocument",
              "{\"source\":" + json_quote(utf8(script)) + "}", [handler](const Json& reply) {
                if (!handler) return;
                const std::string error = error_of(reply);
                if (!error.empty())
                  log("engine refused a document-created script " + escaped(error));
                LPWSTR id = co_task_copy(reply["result"]["identifier"].string);
                call_slot(handler, 3, error.empty() ? S_OK : E_FAIL, static_cast<LPCWSTR>(id));
                CoTaskMemFree(id);
                release(handler);
              });
  return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_remove_script(Object*, LPCWSTR id) {
  if (!id) return E_INVALIDARG;
  engine_call("Page.removeScriptToEvaluateOnNewDocument",
              "{\"identifier\":" + json_quote(utf8(id)) + "}");
  return S_OK;
}

// The script's value as JSON; "null" for undefined and for a script that throws.
HRESULT STDMETHODCALLTYPE webview_execute_script(Object*, LPCWSTR script, void* handler) {
  if (!script) return E_INVALIDARG;
  const std::string text = utf8(script);
  log("ExecuteScript " + escaped(text));
  if (handler) add_ref(handler);
  engine_call(
      "Runtime.evaluate", "{\"expression\":" + json_quote(text) + ",\"returnByValue\":true}",
      [handler](const Json& reply) {
        const Json& result = reply["result"];
        std::string json = "null";
        if (result.has("exceptionDetails")) {
          log_exception(result["exceptionDetails"]);
        } else if (result["result"].has("value")) {
          json = result["result"]["value"].raw;
        }
        if (!handler) return;
        LPWSTR value = co_task_copy(json);
        call_slot(handler, 3, error_of(reply).empty() ? S_OK : E_FAIL, static_cast<LPCWSTR>(value));
        CoTaskMemFree(value);
        release(handler);
      });
  return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_add_message_handler(Object*, void* handler, INT64* token) {
  if (!handler || !token) return E_POINTER;
  add_ref(handler);
  *token = g_next_token++;
  g_message_handlers.emplace_back(*token, handler);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_remove_message_handler(Object*, INT64 token) {
  for (auto it = g_message_handlers.begin(); it != g_message_handlers.end(); ++it) {
    if (it->first == token) {
      release(it->second);
      g_message_handlers.erase(it);
      break;
    }
  }
  return S_OK;
}

Object* make_webview() {
  static Vtable<61> vtable = [] {
    Vtable<61> v;
    v.set(3, &webview_get_settings);
    v.set(5, &webview_navigate);
    v.set(6, &webview_navigate_to_string);
    v.set(27, &webview_add_script);
    v.set(28, &webview_remove_script);
    v.set(29, &webview_execute_script);
    v.set(34, &webview_add_message_handler);
    v.set(35, &webview_remove_message_handler);
    return v;
  }();
  g_settings_object = make_settings();
  return new_object(vtable.slots, "ICoreWebView2", {&kIidWebView});
}

// ---- ICoreWebView2Controller / Controller2 (slots 3..27) -----------------------------------

BOOL g_visible = TRUE;
RECT g_bounds{};
HWND g_parent = nullptr;
UINT32 g_background = 0xFFFFFFFF;

HRESULT STDMETHODCALLTYPE controller_get_visible(Object*, BOOL* visible) {
  if (!visible) return E_POINTER;
  *visible = g_visible;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_put_visible(Object*, BOOL visible) {
  g_visible = visible;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_get_bounds(Object*, RECT* bounds) {
  if (!bounds) return E_POINTER;
  *bounds = g_bounds;
  return S_OK;
}

// The engine's viewport takes the size the host gives the web view.
HRESULT STDMETHODCALLTYPE controller_put_bounds(Object*, RECT bounds) {
  g_bounds = bounds;
  const LONG width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
  if (width > 0 && height > 0)
    engine_call("Emulation.setDeviceMetricsOverride",
                "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
                    ",\"deviceScaleFactor\":1,\"mobile\":false}");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_get_parent(Object*, HWND* parent) {
  if (!parent) return E_POINTER;
  *parent = g_parent;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_notify_moved(Object*) { return S_OK; }

// Keyboard focus into the page: a headless tab has no window to focus, so the engine is told
// to behave as the focused page.
HRESULT STDMETHODCALLTYPE controller_move_focus(Object*, int) {
  engine_call("Emulation.setFocusEmulationEnabled", "{\"enabled\":true}");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_close(Object*) {
  engine_call("Page.close", "{}");
  g_closed = true;
  for (const auto& entry : g_message_handlers) release(entry.second);
  g_message_handlers.clear();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_get_webview(Object*, Object** out) {
  if (!out) return E_POINTER;
  add_ref(g_webview);
  *out = g_webview;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_get_background(Object*, UINT32* argb) {
  if (!argb) return E_POINTER;
  *argb = g_background;
  return S_OK;
}

// The colour arrives packed in one 32-bit argument: A, R, G, B from the low byte up.
HRESULT STDMETHODCALLTYPE controller_put_background(Object*, UINT32 argb) {
  g_background = argb;
  const unsigned a = argb & 0xFF, r = (argb >> 8) & 0xFF, g = (argb >> 16) & 0xFF,
                 b = (argb >> 24) & 0xFF;
  char color[96];
  std::snprintf(color, sizeof color, "{\"color\":{\"r\":%u,\"g\":%u,\"b\":%u,\"a\":%.4f}}", r, g, b,
                a / 255.0);
  engine_call("Emulation.setDefaultBackgroundColorOverride", color);
  return S_OK;
}

Object* make_controller() {
  static Vtable<28> vtable = [] {
    Vtable<28> v;
    v.set(3, &controller_get_visible);
    v.set(4, &controller_put_visible);
    v.set(5, &controller_get_bounds);
    v.set(6, &controller_put_bounds);
    v.set(12, &controller_move_focus);
    v.set(21, &controller_get_parent);
    v.set(23, &controller_notify_moved);
    v.set(24, &controller_close);
    v.set(25, &controller_get_webview);
    v.set(26, &controller_get_background);
    v.set(27, &controller_put_background);
    return v;
  }();
  g_webview = make_webview();
  return new_object(vtable.slots, "Controller", {&kIidController, &kIidController2});
}

// ---- ICoreWebView2Environment (slots 3..7) ------------------------------------------------

// A new page target of the engine, its socket, and the runtime's own script and binding in
// place before anything of the host's.
HRESULT STDMETHODCALLTYPE environment_create_controller(Object*, HWND parent, void* handler) {
  if (!handler) return E_POINTER;
  add_ref(handler);
  const auto fail = [handler](const std::string& why) {
    log("engine " + escaped(why));
    later([handler] {
      call_slot(handler, 3, E_FAIL, static_cast<void*>(nullptr));
      release(handler);
    });
    return S_OK;
  };
  if (g_link) return fail("a second web view is not offered");
  g_parent = parent;
  const engine::HttpReply created = engine::devtools_http(g_port, "PUT", "/json/new?about:blank");
  if (!created.ok) return fail(created.error);
  const auto target = engine::parse_json(created.body);
  if (!target || (*target)["id"].string.empty()) return fail("no target in " + created.body);
  const std::string id = (*target)["id"].string;
  std::string error;
  g_link = DevToolsLink::open(g_port, "/devtools/page/" + id, error);
  if (!g_link) return fail(error);
  log("target " + id);
  g_link->on_event(on_engine_event);
  g_link->on_closed([] {
    if (!g_closed) log("engine connection closed");
  });
  engine_call("Runtime.enable", "{}");
  engine_call("Page.enable", "{}");
  engine_call("Runtime.addBinding", std::string("{\"name\":") + json_quote(kBinding) + "}");
  engine_call("Page.addScriptToEvaluateOnNewDocument",
              std::string("{\"source\":") + json_quote(kRuntimeScript) + "}",
              [handler](const Json& reply) {
                const std::string error = error_of(reply);
                if (!error.empty()) log("engine refused the runtime script " + escaped(error));
                call_slot(handler, 3, error.empty() ? S_OK : E_FAIL,
                          static_cast<void*>(error.empty() ? make_controller() : nullptr));
                release(handler);
              });
  return S_OK;
}

Object* make_environment() {
  static Vtable<8> vtable = [] {
    Vtable<8> v;
    v.set(3, &environment_create_controller);
    return v;
  }();
  return new_object(vtable.slots, "Environment", {&kIidEnvironment});
}

}  // namespace

// Creation fails, as the real runtime's does when it cannot start, when the engine is not there.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(BOOL, UINT32, PCWSTR, void*, void* handler) {
  if (!handler) return E_POINTER;
  g_port = _wtoi(env(L"VELMORA_ENGINE_PORT").c_str());
  HRESULT status = S_OK;
  if (g_port <= 0 || g_port > 65535) {
    log("engine VELMORA_ENGINE_PORT is not set");
    status = E_FAIL;
  } else if (const engine::HttpReply version =
                 engine::devtools_http(g_port, "GET", "/json/version");
             !version.ok) {
    log("engine " + escaped(version.error));
    status = HRESULT_FROM_WIN32(ERROR_CONNECTION_REFUSED);
  }
  add_ref(handler);
  later([handler, status] {
    call_slot(handler, 3, status,
              static_cast<void*>(SUCCEEDED(status) ? make_environment() : nullptr));
    release(handler);
  });
  return S_OK;
}
