// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll, for tests under Wine.
//
// Its objects are built from vtables laid out by the documented slot numbers, independently of
// the host's own declarations: a method the host declares in the wrong place lands on another
// slot and shows up in the log as a wrong or unexpected call. Callbacks are delivered later,
// through the calling thread's message loop, as the runtime does.
//
// Environment:
//   VELMORA_STANDIN_LOG       file that receives one line per call, in order
//                             (text escaped: \\ \n \r);
//                             settings are logged as "setting NAME VALUE"
//   VELMORA_STANDIN_SCENARIO  page behaviour once the document is navigated to, one step a line:
//                               post TEXT        the page posts TEXT (a string message)
//                               post-json JSON   the page posts a non-string value
//                               wait-script TEXT wait until the host evaluates TEXT
//                               wait-file PATH   wait until PATH exists
//                               sleep MS
//   VELMORA_STANDIN_FAIL      "environment" or "controller": that creation completes with an error
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime_scaffold.h"

namespace runtime_scaffold {

// The log file is opened again for each line, and nothing is logged when VELMORA_STANDIN_LOG is
// unset.
void log(const std::string& line) { append_line(L"VELMORA_STANDIN_LOG", line); }
// Never freed: a test process, whose globals keep pointing at its objects.
const bool kFreeReleasedObjects = false;

}  // namespace runtime_scaffold

namespace {

using namespace runtime_scaffold;

// ---- log -------------------------------------------------------------------------------------

// A null text is logged as such.
std::string logged(const wchar_t* text) { return text ? utf8(text) : "(null)"; }

// ---- scenario ------------------------------------------------------------------------------

Object* g_webview = nullptr;
// The host's message handler; page_posts delivers to it, and only the last one registered is kept.
void* g_message_handler = nullptr;
// Every script the host has evaluated, in order; g_evaluated_seen marks how far wait-script steps
// have consumed it, so each evaluation satisfies at most one wait.
std::vector<std::string> g_evaluated;
std::size_t g_evaluated_seen = 0;
std::vector<std::string> g_steps;
std::size_t g_step = 0;
// When the current step began; sleep and the wait limit are both measured from here.
ULONGLONG g_step_started = 0;
constexpr ULONGLONG kWaitLimitMs = 15000;
constexpr UINT_PTR kScenarioTimer = 1;

HRESULT STDMETHODCALLTYPE args_try_string(Object* self, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!self->is_string) return E_INVALIDARG;
  *out = co_task_copy(self->message);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// A string message comes back wrapped in quotes, so "hi" is returned as the JSON text "hi" with
// quotes; a non-string message is returned as posted.
HRESULT STDMETHODCALLTYPE args_json(Object* self, LPWSTR* out) {
  *out = co_task_copy(self->is_string ? "\"" + self->message + "\"" : self->message);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The post is logged even when no handler is registered yet, but it is delivered only when one is.
void page_posts(const std::string& text, bool is_string) {
  static Vtable<6> vtable = [] {
    Vtable<6> v;
    v.set(4, &args_json);
    v.set(5, &args_try_string);
    return v;
  }();
  log(std::string(is_string ? "page posts " : "page posts json ") + escaped(text));
  if (!g_message_handler) return;
  auto* args = new_object(vtable.slots, "WebMessageReceivedEventArgs", {&kIidMessageArgs});
  args->message = text;
  args->is_string = is_string;
  // Slot 3 is the handler's Invoke, given the current web view as the sender and the new arguments
  // object.
  call_slot(g_message_handler, 3, static_cast<void*>(g_webview), static_cast<void*>(args));
}

// Called by the 10 ms timer; it runs as many steps as are already finished within one tick, and
// returns at the first step that is still waiting.
void CALLBACK run_scenario_step(HWND, UINT, UINT_PTR, DWORD) {
  while (g_step < g_steps.size()) {
    const std::string& line = g_steps[g_step];
    const auto arg = [&](std::size_t skip) {
      // A bare "post" has no argument and posts an empty string.
      return line.size() > skip ? line.substr(skip) : std::string();
    };
    const ULONGLONG waited = GetTickCount64() - g_step_started;
    bool done = true;
    if (line.rfind("post-json ", 0) == 0) {
      page_posts(arg(10), false);
    } else if (line == "post" || line.rfind("post ", 0) == 0) {
      page_posts(arg(5), true);
    } else if (line.rfind("sleep ", 0) == 0) {
      // "sleep 200" stays unfinished until 200 ms have passed since the step began; a sleep longer
      // than kWaitLimitMs ends as a timeout instead.
      done = waited >= std::stoull(arg(6));
    } else if (line.rfind("wait-script ", 0) == 0) {
      done = false;
      // The search starts after the last matched evaluation, so two "wait-script step(1)" lines
      // need two evaluations of step(1).
      for (std::size_t i = g_evaluated_seen; i < g_evaluated.size() && !done; ++i) {
        if (g_evaluated[i] == arg(12)) {
          g_evaluated_seen = i + 1;
          done = true;
        }
      }
    } else if (line.rfind("wait-file ", 0) == 0) {
      done = GetFileAttributesW(widen(arg(10)).c_str()) != INVALID_FILE_ATTRIBUTES;
    } else if (!line.empty()) {
      log("bad scenario step " + escaped(line));
    }
    if (!done) {
      // The same limit applies to every waiting step, measured from that step's start.
      if (waited < kWaitLimitMs) return;  // again at the next tick
      log("scenario timed out at " + escaped(line));
      // Jumping to the end stops the scenario; the timer is then killed below, like after the last
      // step.
      g_step = g_steps.size();
      break;
    }
    ++g_step;
    g_step_started = GetTickCount64();
  }
  // Reached both after the last step and after a timeout, so "scenario done" follows "timed out"
  // in the log.
  KillTimer(queue_window(), kScenarioTimer);
  log("scenario done");
}

// Runs through later() after NavigateToString, so the page's steps begin only after the host's
// navigate call has returned.
void start_scenario() {
  const std::wstring path = env(L"VELMORA_STANDIN_SCENARIO");
  if (path.empty()) return;
  HANDLE f =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    log("no scenario file");
    return;
  }
  std::string text;
  char buffer[4096];
  DWORD got;
  while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(f);
  std::size_t start = 0;
  // A trailing newline adds no empty step; an empty line in the middle is kept and skipped when
  // run.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Lines ending in CRLF lose their carriage return, so files written with either ending give
    // the same steps.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    g_steps.push_back(line);
    start = end + 1;
  }
  g_step_started = GetTickCount64();
  // The timer belongs to the queue window, so the steps run from the same thread's message loop as
  // the other deferred callbacks.
  SetTimer(queue_window(), kScenarioTimer, 10, run_scenario_step);
}

// ---- ICoreWebView2Settings (slots 3..34 through ICoreWebView2Settings7) ----------------------

const char* const kSettingNames[] = {
    nullptr,
    nullptr,
    nullptr,
    "IsScriptEnabled",
    "IsScriptEnabled",
    "IsWebMessageEnabled",
    "IsWebMessageEnabled",
    "AreDefaultScriptDialogsEnabled",
    "AreDefaultScriptDialogsEnabled",
    "IsStatusBarEnabled",
    "IsStatusBarEnabled",
    "AreDevToolsEnabled",
    "AreDevToolsEnabled",
    "AreDefaultContextMenusEnabled",
    "AreDefaultContextMenusEnabled",
    "AreHostObjectsAllowed",
    "AreHostObjectsAllowed",
    "IsZoomControlEnabled",
    "IsZoomControlEnabled",
    "IsBuiltInErrorPageEnabled",
    "IsBuiltInErrorPageEnabled",
    "UserAgent",
    "UserAgent",
    "AreBrowserAcceleratorKeysEnabled",
    "AreBrowserAcceleratorKeysEnabled",
    "IsPasswordAutosaveEnabled",
    "IsPasswordAutosaveEnabled",
    "IsGeneralAutofillEnabled",
    "IsGeneralAutofillEnabled",
    "IsPinchZoomEnabled",
    "IsPinchZoomEnabled",
    "IsSwipeNavigationEnabled",
    "IsSwipeNavigationEnabled",
    "HiddenPdfToolbarItems",
    "HiddenPdfToolbarItems",
};

// One instance per setter slot, so the slot number picks the setting's name out of kSettingNames.
template <int Slot>
HRESULT STDMETHODCALLTYPE put_setting(Object*, INT_PTR value) {
  log(std::string("setting ") + kSettingNames[Slot] + " " +
      std::to_string(static_cast<int>(value)));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE put_user_agent(Object*, LPCWSTR value) {
  log("setting UserAgent " + escaped(logged(value)));
  return S_OK;
}

// Slots 4, 6, ..., 34: each even slot from 4 is a setter, the odd slot before it its getter.
template <int... Slots>
void set_putters(Vtable<35>& v, std::integer_sequence<int, Slots...>) {
  ((v.set(4 + 2 * Slots, &put_setting<4 + 2 * Slots>)), ...);
}

Object* make_settings() {
  static Vtable<35> vtable = [] {
    Vtable<35> v;
    set_putters(v, std::make_integer_sequence<int, 16>());
    // Slot 22 takes a string, so it replaces the numeric logger placed there by set_putters.
    v.set(22, &put_user_agent);
    return v;
  }();
  // The settings object also answers the Settings5 IID, so the host can reach the later setters
  // through the same vtable.
  return new_object(vtable.slots, "Settings", {&kIidSettings, &kIidSettings5});
}

// ---- ICoreWebView2 (slots 3..60) ---------------------------------------------------------

HRESULT STDMETHODCALLTYPE webview_get_settings(Object* self, Object** out) {
  log("get_Settings");
  // A getter hands out its own reference, which the caller releases.
  ++self->child->refs;
  *out = self->child;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_navigate_to_string(Object*, LPCWSTR html) {
  log("NavigateToString " + escaped(logged(html)));
  // The scenario starts only after this call has returned.
  later(start_scenario);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_add_script(Object*, LPCWSTR script, void* handler) {
  log("AddScriptToExecuteOnDocumentCreated " + escaped(logged(script)));
  if (handler) {
    check_handler(handler, kIidAddScriptHandler, "AddScriptToExecuteOnDocumentCreated handler");
    // The reference is held until the deferred completion has run, and is released there.
    add_ref(handler);
    later([handler] {
      // Completes with S_OK and the fixed id "script-1" for every added script.
      call_slot(handler, 3, S_OK, static_cast<LPCWSTR>(L"script-1"));
      release(handler);
    });
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_execute_script(Object*, LPCWSTR script, void* handler) {
  const std::string text = logged(script);
  log("ExecuteScript " + escaped(text) + (handler ? "" : " (no handler)"));
  // Recorded for wait-script steps whether or not a result handler was given.
  g_evaluated.push_back(text);
  if (handler) {
    check_handler(handler, kIidScriptHandler, "ExecuteScript handler");
    add_ref(handler);
    later([handler] {
      // Each script completes with the JSON result null.
      call_slot(handler, 3, S_OK, static_cast<LPCWSTR>(L"null"));
      release(handler);
    });
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_add_message_handler(Object*, void* handler, INT64* token) {
  log("add_WebMessageReceived");
  check_handler(handler, kIidMessageHandler, "WebMessageReceived handler");
  // The runtime keeps its own reference, and each new registration replaces the previous handler,
  // which stays referenced.
  add_ref(handler);
  g_message_handler = handler;
  if (token) *token = 1;
  return S_OK;
}

Object* make_webview() {
  // The vtable is built once and shared by every web view; only the slots the host is expected to
  // call are filled.
  static Vtable<61> vtable = [] {
    Vtable<61> v;
    v.set(3, &webview_get_settings);
    v.set(6, &webview_navigate_to_string);
    v.set(27, &webview_add_script);
    v.set(29, &webview_execute_script);
    v.set(34, &webview_add_message_handler);
    return v;
  }();
  auto* webview = new_object(vtable.slots, "ICoreWebView2", {&kIidWebView});
  // Each web view owns its own settings object, handed out by get_Settings.
  webview->child = make_settings();
  return webview;
}

// ---- ICoreWebView2Controller / Controller2 (slots 3..27) -----------------------------------

HRESULT STDMETHODCALLTYPE controller_put_bounds(Object*, RECT bounds) {
  log("put_Bounds " + std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " +
      std::to_string(bounds.right) + " " + std::to_string(bounds.bottom));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_put_visible(Object*, BOOL visible) {
  log("put_IsVisible " + std::to_string(visible));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_notify_moved(Object*) {
  log("NotifyParentWindowPositionChanged");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_move_focus(Object*, int reason) {
  log("MoveFocus " + std::to_string(reason));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_close(Object*) {
  log("Close");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_get_webview(Object* self, Object** out) {
  log("get_CoreWebView2");
  ++self->child->refs;
  *out = self->child;
  return S_OK;
}

// The colour arrives packed in one 32-bit argument, alpha in the low byte.
HRESULT STDMETHODCALLTYPE controller_put_background(Object*, UINT32 argb) {
  log("put_DefaultBackgroundColor A=" + std::to_string(argb & 0xFF) +
      " R=" + std::to_string((argb >> 8) & 0xFF) + " G=" + std::to_string((argb >> 16) & 0xFF) +
      " B=" + std::to_string((argb >> 24) & 0xFF));
  return S_OK;
}

Object* make_controller() {
  static Vtable<28> vtable = [] {
    Vtable<28> v;
    v.set(4, &controller_put_visible);
    v.set(6, &controller_put_bounds);
    v.set(12, &controller_move_focus);
    v.set(23, &controller_notify_moved);
    v.set(24, &controller_close);
    v.set(25, &controller_get_webview);
    v.set(27, &controller_put_background);
    return v;
  }();
  auto* controller = new_object(vtable.slots, "Controller", {&kIidController, &kIidController2});
  controller->child = make_webview();
  // The newest controller's web view becomes the sender of page messages.
  g_webview = controller->child;
  return controller;
}

// ---- ICoreWebView2Environment (slots 3..7) ------------------------------------------------

std::string window_state(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return "visible=" + std::to_string(IsWindowVisible(window) ? 1 : 0) +
         " rect=" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right - r.left) + "," + std::to_string(r.bottom - r.top);
}

HRESULT STDMETHODCALLTYPE environment_create_controller(Object*, HWND parent, void* handler) {
  // The parent window's visibility and placement are logged as they are when creation is
  // requested.
  log("CreateCoreWebView2Controller " + window_state(parent));
  if (!handler) return E_POINTER;
  check_handler(handler, kIidControllerHandler, "controller handler");
  add_ref(handler);
  // Read at each call, so a test can change VELMORA_STANDIN_FAIL between runs of the host.
  const bool fail = env(L"VELMORA_STANDIN_FAIL") == L"controller";
  later([handler, fail] {
    // Failure completes the handler with E_FAIL and no controller, after the call has already
    // returned S_OK.
    if (fail)
      call_slot(handler, 3, E_FAIL, static_cast<void*>(nullptr));
    else
      call_slot(handler, 3, S_OK, static_cast<void*>(make_controller()));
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

// The exported entry point: it logs its arguments, then completes the host's handler later with a
// new environment or, when VELMORA_STANDIN_FAIL is "environment", with E_ACCESSDENIED.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(BOOL unknown, UINT32 runtime_type,
                                                PCWSTR user_data_folder, void* options,
                                                void* handler) {
  wchar_t module[MAX_PATH] = L"";
  HMODULE self = nullptr;
  // Looking up the module from the address of log finds this DLL rather than the program, without
  // adding a reference to it.
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&log), &self);
  // The DLL's own path is logged, so a test can tell which file the host actually loaded.
  GetModuleFileNameW(self, module, MAX_PATH);
  log("CreateWebViewEnvironmentWithOptionsInternal " + std::to_string(unknown) +
      " type=" + std::to_string(runtime_type) + " options=" + (options ? "set" : "null") +
      " folder=" + escaped(logged(user_data_folder)) + " module=" + escaped(logged(module)));
  // With no handler nothing can be completed, so no callback is queued.
  if (!handler) return E_POINTER;
  check_handler(handler, kIidEnvironmentHandler, "environment handler");
  add_ref(handler);
  const bool fail = env(L"VELMORA_STANDIN_FAIL") == L"environment";
  later([handler, fail] {
    if (fail)
      call_slot(handler, 3, E_ACCESSDENIED, static_cast<void*>(nullptr));
    else
      call_slot(handler, 3, S_OK, static_cast<void*>(make_environment()));
    release(handler);
  });
  return S_OK;
}
