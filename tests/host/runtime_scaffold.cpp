/*
 * Implements the shared scaffolding: text conversion, per-line logging to a file named by a
 * variable, reference-counted COM objects, and a queue of deferred tasks. Each object's
 * QueryInterface answers IUnknown and the IIDs it was created with, always handing back the object
 * itself, since one vtable serves all of them. later() appends a task and posts kRun to a
 * message-only window; queue_proc then drains the whole queue, so tasks run in order from the
 * message loop of the thread that created that window.
 */
#include "runtime_scaffold.h"

#include <objbase.h>

#include <cstring>
#include <deque>

#include "log_line.h"

namespace runtime_scaffold {
namespace {

constexpr UINT kRun = WM_APP + 7;
HWND g_queue_window = nullptr;
std::deque<std::function<void()>> g_pending;

LRESULT CALLBACK queue_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRun) {
    // Drains everything, so one kRun message can run several tasks; later kRun messages that find
    // the queue empty do nothing.
    while (!g_pending.empty()) {
      // Taken off the queue before it runs, so a task that calls later() adds behind the rest and
      // is run by this same loop.
      auto task = std::move(g_pending.front());
      g_pending.pop_front();
      task();
    }
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

std::wstring env(const wchar_t* name) {
  wchar_t buffer[4096];
  // A result of 4096 or more is the size the value would need, so a value that long is treated
  // like an unset one.
  const DWORD len = GetEnvironmentVariableW(name, buffer, 4096);
  return len > 0 && len < 4096 ? std::wstring(buffer, len) : std::wstring();
}

std::string utf8(const wchar_t* text) {
  if (!text) return {};
  // The count includes the terminator: L"é" gives 3, so the string holds 2 bytes.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring widen(const std::string& text) {
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

LPWSTR co_task_copy(const std::string& text) {
  const std::wstring wide = widen(text);
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
  if (out) std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  return out;
}

// Backslashes are doubled first, so a real newline (written \n) and a literal backslash followed
// by n (written \\n) stay distinct in the log.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

void append_line(const wchar_t* variable, const std::string& line) {
  const std::wstring path = env(variable);
  if (!path.empty()) test_log::append_line(path, line);
}

// The object starts with one reference, which belongs to the caller.
Object* new_object(void* const* vtable, const char* name, std::vector<const IID*> iids) {
  auto* object = new Object;
  object->vtable = vtable;
  object->name = name;
  object->iids = std::move(iids);
  return object;
}

void check_handler(void* handler, const IID& iid, const char* what) {
  void* same = nullptr;
  // The handler must accept its own IID and return the very pointer it was given.
  if (FAILED(call_slot(handler, 0, &iid, &same)) || same != handler)
    log(std::string("bad QueryInterface on ") + what);
  if (same) release(same);
}

HRESULT STDMETHODCALLTYPE query_interface(Object* self, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // IUnknown is always answered; any other IID must appear in the object's list.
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

ULONG STDMETHODCALLTYPE release_object(Object* self) {
  const ULONG left = --self->refs;
  if (left == 0 && kFreeReleasedObjects) delete self;
  return left;
}

// Created on first use; the window is message-only, so it never shows and only carries kRun and
// the timers.
HWND queue_window() {
  if (!g_queue_window) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = queue_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelmoraRuntimeQueue";
    RegisterClassW(&wc);
    g_queue_window = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   wc.hInstance, nullptr);
  }
  return g_queue_window;
}

void later(std::function<void()> task) {
  g_pending.push_back(std::move(task));
  PostMessageW(queue_window(), kRun, 0, 0);
}

}  // namespace runtime_scaffold
