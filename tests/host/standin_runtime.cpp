// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll, for tests under Wine.
//
// Its objects are built from vtables laid out by the documented slot numbers, independently of
// the host's own declarations: a method the host declares in the wrong place lands on another
// slot and shows up in the log as a wrong or unexpected call. Callbacks are delivered later,
// through the calling thread's message loop, as the runtime does.
//
// Environment:
//   VELMORA_STANDIN_LOG       file that receives one line per call, in order (text escaped: \\ \n \r);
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
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Documented IIDs.
constexpr IID kIidEnvironment{0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
constexpr IID kIidController{0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};
constexpr IID kIidController2{0xC979903E, 0xD4CA, 0x4228, {0x92, 0xEB, 0x47, 0xEE, 0x3F, 0xA9, 0x6E, 0xAB}};
constexpr IID kIidWebView{0x76ECEACB, 0x0462, 0x4D94, {0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E}};
constexpr IID kIidSettings{0xE562E4F0, 0xD7FA, 0x43AC, {0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00}};
constexpr IID kIidSettings5{0x183E7052, 0x1D03, 0x43A0, {0xAB, 0x99, 0x98, 0xE0, 0x43, 0xB6, 0x6B, 0x39}};
constexpr IID kIidMessageArgs{0x0F99A40C, 0xE962, 0x4207, {0x9E, 0x92, 0xE3, 0xD5, 0x42, 0xEF, 0xF8, 0x49}};
constexpr IID kIidEnvironmentHandler{0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
constexpr IID kIidControllerHandler{0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
constexpr IID kIidMessageHandler{0x57213F19, 0x00E6, 0x49FA, {0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2}};
constexpr IID kIidScriptHandler{0x49511172, 0xCC67, 0x4BCA, {0x99, 0x23, 0x13, 0x71, 0x12, 0xF4, 0xC4, 0xCC}};
constexpr IID kIidAddScriptHandler{0xB99369F3, 0x9B11, 0x47B5, {0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17}};

// ---- log -------------------------------------------------------------------------------------

std::wstring env(const wchar_t* name) {
  wchar_t buffer[4096];
  const DWORD len = GetEnvironmentVariableW(name, buffer, 4096);
  return len > 0 && len < 4096 ? std::wstring(buffer, len) : std::wstring();
}

std::string utf8(const wchar_t* text) {
  if (!text) return "(null)";
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring widen(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

// Opened for each line, so that nothing is lost when the host ends its process.
void log(const std::string& line) {
  const std::wstring path = env(L"VELMORA_STANDIN_LOG");
  if (path.empty()) return;
  HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD written;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(f);
}

// ---- objects -----------------------------------------------------------------------------

struct Object {
  void* const* vtable;
  const char* name;
  std::vector<const IID*> iids;
  ULONG refs = 1;
  Object* child = nullptr;  // controller -> web view -> settings
  std::string message;      // message arguments: the text the page posted
  bool is_string = true;
};

Object* new_object(void* const* vtable, const char* name, std::vector<const IID*> iids) {
  auto* object = new Object;
  object->vtable = vtable;
  object->name = name;
  object->iids = std::move(iids);
  return object;
}

// Calls slot `slot` of a COM object handed to us (a handler of the host's), by number.
template <class... Args>
HRESULT call_slot(void* object, int slot, Args... args) {
  using Fn = HRESULT(STDMETHODCALLTYPE*)(void*, Args...);
  return reinterpret_cast<Fn>((*static_cast<void***>(object))[slot])(object, args...);
}
void add_ref(void* object) { call_slot(object, 1); }
void release(void* object) { call_slot(object, 2); }

// A handler of the host's must answer for its own interface, as the runtime asks.
void check_handler(void* handler, const IID& iid, const char* what) {
  void* same = nullptr;
  if (FAILED(call_slot(handler, 0, &iid, &same)) || same != handler) log(std::string("bad QueryInterface on ") + what);
  if (same) release(same);
}

HRESULT STDMETHODCALLTYPE query_interface(Object* self, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IID_IUnknown) {
    bool known = false;
    for (const IID* i : self->iids) known = known || *i == iid;
    if (!known) return E_NOINTERFACE;
  }
  ++self->refs;
  *out = self;
  return S_OK;
}
ULONG STDMETHODCALLTYPE add_ref_object(Object* self) { return ++self->refs; }
ULONG STDMETHODCALLTYPE release_object(Object* self) { return --self->refs; }  // never freed: a test process

template <int Slot>
HRESULT STDMETHODCALLTYPE unexpected(Object* self) {
  log(std::string("unexpected ") + self->name + " slot " + std::to_string(Slot));
  return E_NOTIMPL;
}

template <std::size_t N>
struct Vtable {
  void* slots[N];
  Vtable() { fill(std::make_index_sequence<N>()); }
  template <std::size_t... I>
  void fill(std::index_sequence<I...>) {
    ((slots[I] = reinterpret_cast<void*>(&unexpected<static_cast<int>(I)>)), ...);
    slots[0] = reinterpret_cast<void*>(&query_interface);
    slots[1] = reinterpret_cast<void*>(&add_ref_object);
    slots[2] = reinterpret_cast<void*>(&release_object);
  }
  template <class F>
  void set(int slot, F f) {
    slots[slot] = reinterpret_cast<void*>(f);
  }
};

// ---- delivery through the message loop -------------------------------------------------------

constexpr UINT kRun = WM_APP + 7;
constexpr UINT_PTR kScenarioTimer = 1;
HWND g_queue_window = nullptr;
std::deque<std::function<void()>> g_pending;

void run_scenario_step();

LRESULT CALLBACK queue_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRun) {
    while (!g_pending.empty()) {
      auto task = std::move(g_pending.front());
      g_pending.pop_front();
      task();
    }
    return 0;
  }
  if (message == WM_TIMER && wparam == kScenarioTimer) {
    run_scenario_step();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void later(std::function<void()> task) {
  if (!g_queue_window) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = queue_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelmoraStandinQueue";
    RegisterClassW(&wc);
    g_queue_window = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  }
  g_pending.push_back(std::move(task));
  PostMessageW(g_queue_window, kRun, 0, 0);
}

// ---- scenario ------------------------------------------------------------------------------

Object* g_webview = nullptr;
void* g_message_handler = nullptr;
std::vector<std::string> g_evaluated;
std::size_t g_evaluated_seen = 0;
std::vector<std::string> g_steps;
std::size_t g_step = 0;
ULONGLONG g_step_started = 0;
constexpr ULONGLONG kWaitLimitMs = 15000;

HRESULT STDMETHODCALLTYPE args_try_string(Object* self, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!self->is_string) return E_INVALIDARG;
  const std::wstring text = widen(self->message);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  memcpy(*out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE args_json(Object* self, LPWSTR* out) {
  const std::wstring text = widen(self->is_string ? "\"" + self->message + "\"" : self->message);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  memcpy(*out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return S_OK;
}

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
  call_slot(g_message_handler, 3, static_cast<void*>(g_webview), static_cast<void*>(args));
}

void run_scenario_step() {
  while (g_step < g_steps.size()) {
    const std::string& line = g_steps[g_step];
    const auto arg = [&](std::size_t skip) { return line.size() > skip ? line.substr(skip) : std::string(); };
    const ULONGLONG waited = GetTickCount64() - g_step_started;
    bool done = true;
    if (line.rfind("post-json ", 0) == 0) {
      page_posts(arg(10), false);
    } else if (line == "post" || line.rfind("post ", 0) == 0) {
      page_posts(arg(5), true);
    } else if (line.rfind("sleep ", 0) == 0) {
      done = waited >= std::stoull(arg(6));
    } else if (line.rfind("wait-script ", 0) == 0) {
      done = false;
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
      if (waited < kWaitLimitMs) return;  // again at the next tick
      log("scenario timed out at " + escaped(line));
      g_step = g_steps.size();
      break;
    }
    ++g_step;
    g_step_started = GetTickCount64();
  }
  KillTimer(g_queue_window, kScenarioTimer);
  log("scenario done");
}

void start_scenario() {
  const std::wstring path = env(L"VELMORA_STANDIN_SCENARIO");
  if (path.empty()) return;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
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
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    g_steps.push_back(line);
    start = end + 1;
  }
  g_step_started = GetTickCount64();
  SetTimer(g_queue_window, kScenarioTimer, 10, nullptr);
}

// ---- ICoreWebView2Settings (slots 3..34 through ICoreWebView2Settings7) ----------------------

const char* const kSettingNames[] = {
    nullptr, nullptr, nullptr,
    "IsScriptEnabled", "IsScriptEnabled", "IsWebMessageEnabled", "IsWebMessageEnabled",
    "AreDefaultScriptDialogsEnabled", "AreDefaultScriptDialogsEnabled", "IsStatusBarEnabled", "IsStatusBarEnabled",
    "AreDevToolsEnabled", "AreDevToolsEnabled", "AreDefaultContextMenusEnabled", "AreDefaultContextMenusEnabled",
    "AreHostObjectsAllowed", "AreHostObjectsAllowed", "IsZoomControlEnabled", "IsZoomControlEnabled",
    "IsBuiltInErrorPageEnabled", "IsBuiltInErrorPageEnabled", "UserAgent", "UserAgent",
    "AreBrowserAcceleratorKeysEnabled", "AreBrowserAcceleratorKeysEnabled", "IsPasswordAutosaveEnabled",
    "IsPasswordAutosaveEnabled", "IsGeneralAutofillEnabled", "IsGeneralAutofillEnabled", "IsPinchZoomEnabled",
    "IsPinchZoomEnabled", "IsSwipeNavigationEnabled", "IsSwipeNavigationEnabled", "HiddenPdfToolbarItems",
    "HiddenPdfToolbarItems",
};

template <int Slot>
HRESULT STDMETHODCALLTYPE put_setting(Object*, INT_PTR value) {
  log(std::string("setting ") + kSettingNames[Slot] + " " + std::to_string(static_cast<int>(value)));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE put_user_agent(Object*, LPCWSTR value) {
  log("setting UserAgent " + escaped(utf8(value)));
  return S_OK;
}

template <int... Slots>
void set_putters(Vtable<35>& v, std::integer_sequence<int, Slots...>) {
  ((v.set(4 + 2 * Slots, &put_setting<4 + 2 * Slots>)), ...);
}

Object* make_settings() {
  static Vtable<35> vtable = [] {
    Vtable<35> v;
    set_putters(v, std::make_integer_sequence<int, 16>());
    v.set(22, &put_user_agent);
    return v;
  }();
  return new_object(vtable.slots, "Settings", {&kIidSettings, &kIidSettings5});
}

// ---- ICoreWebView2 (slots 3..60) ---------------------------------------------------------

HRESULT STDMETHODCALLTYPE webview_get_settings(Object* self, Object** out) {
  log("get_Settings");
  ++self->child->refs;
  *out = self->child;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_navigate_to_string(Object*, LPCWSTR html) {
  log("NavigateToString " + escaped(utf8(html)));
  later(start_scenario);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_add_script(Object*, LPCWSTR script, void* handler) {
  log("AddScriptToExecuteOnDocumentCreated " + escaped(utf8(script)));
  if (handler) {
    check_handler(handler, kIidAddScriptHandler, "AddScriptToExecuteOnDocumentCreated handler");
    add_ref(handler);
    later([handler] {
      call_slot(handler, 3, S_OK, static_cast<LPCWSTR>(L"script-1"));
      release(handler);
    });
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_execute_script(Object*, LPCWSTR script, void* handler) {
  const std::string text = utf8(script);
  log("ExecuteScript " + escaped(text) + (handler ? "" : " (no handler)"));
  g_evaluated.push_back(text);
  if (handler) {
    check_handler(handler, kIidScriptHandler, "ExecuteScript handler");
    add_ref(handler);
    later([handler] {
      call_slot(handler, 3, S_OK, static_cast<LPCWSTR>(L"null"));
      release(handler);
    });
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_add_message_handler(Object*, void* handler, INT64* token) {
  log("add_WebMessageReceived");
  check_handler(handler, kIidMessageHandler, "WebMessageReceived handler");
  add_ref(handler);
  g_message_handler = handler;
  if (token) *token = 1;
  return S_OK;
}

Object* make_webview() {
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
  log("put_DefaultBackgroundColor A=" + std::to_string(argb & 0xFF) + " R=" + std::to_string((argb >> 8) & 0xFF) +
      " G=" + std::to_string((argb >> 16) & 0xFF) + " B=" + std::to_string((argb >> 24) & 0xFF));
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
  g_webview = controller->child;
  return controller;
}

// ---- ICoreWebView2Environment (slots 3..7) ------------------------------------------------

std::string window_state(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return "visible=" + std::to_string(IsWindowVisible(window) ? 1 : 0) + " rect=" + std::to_string(r.left) + "," +
         std::to_string(r.top) + "," + std::to_string(r.right - r.left) + "," + std::to_string(r.bottom - r.top);
}

HRESULT STDMETHODCALLTYPE environment_create_controller(Object*, HWND parent, void* handler) {
  log("CreateCoreWebView2Controller " + window_state(parent));
  if (!handler) return E_POINTER;
  check_handler(handler, kIidControllerHandler, "controller handler");
  add_ref(handler);
  const bool fail = env(L"VELMORA_STANDIN_FAIL") == L"controller";
  later([handler, fail] {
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

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    BOOL unknown, UINT32 runtime_type, PCWSTR user_data_folder, void* options, void* handler) {
  wchar_t module[MAX_PATH] = L"";
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&log), &self);
  GetModuleFileNameW(self, module, MAX_PATH);
  log("CreateWebViewEnvironmentWithOptionsInternal " + std::to_string(unknown) + " type=" +
      std::to_string(runtime_type) + " options=" + (options ? "set" : "null") + " folder=" +
      escaped(utf8(user_data_folder)) + " module=" + escaped(utf8(module)));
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
