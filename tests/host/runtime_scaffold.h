// The COM scaffolding both WebView2 runtimes of the tests are built on (the logging stand-in
// and the engine-backed one): objects whose vtables are laid out by the documented slot
// numbers, independently of the host's own declarations, so that a slot the host declares in
// the wrong place shows up as an "unexpected" call; calls into the host's handlers by slot
// number; callbacks delivered later through the calling thread's message loop.
//
// Each runtime defines what differs between them: log(), the file its lines go to, and
// kFreeReleasedObjects.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace runtime_scaffold {

// Documented IIDs.
inline constexpr IID kIidEnvironment{
    0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
inline constexpr IID kIidController{
    0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};
inline constexpr IID kIidController2{
    0xC979903E, 0xD4CA, 0x4228, {0x92, 0xEB, 0x47, 0xEE, 0x3F, 0xA9, 0x6E, 0xAB}};
inline constexpr IID kIidWebView{
    0x76ECEACB, 0x0462, 0x4D94, {0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E}};
inline constexpr IID kIidSettings{
    0xE562E4F0, 0xD7FA, 0x43AC, {0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00}};
inline constexpr IID kIidSettings5{
    0x183E7052, 0x1D03, 0x43A0, {0xAB, 0x99, 0x98, 0xE0, 0x43, 0xB6, 0x6B, 0x39}};
inline constexpr IID kIidMessageArgs{
    0x0F99A40C, 0xE962, 0x4207, {0x9E, 0x92, 0xE3, 0xD5, 0x42, 0xEF, 0xF8, 0x49}};
inline constexpr IID kIidEnvironmentHandler{
    0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
inline constexpr IID kIidControllerHandler{
    0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
inline constexpr IID kIidMessageHandler{
    0x57213F19, 0x00E6, 0x49FA, {0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2}};
inline constexpr IID kIidScriptHandler{
    0x49511172, 0xCC67, 0x4BCA, {0x99, 0x23, 0x13, 0x71, 0x12, 0xF4, 0xC4, 0xCC}};
inline constexpr IID kIidAddScriptHandler{
    0xB99369F3, 0x9B11, 0x47B5, {0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17}};

// ---- defined by each runtime -----------------------------------------------------------------

// One line of the runtime's log.
void log(const std::string& line);
// Whether an object is deleted when the host releases its last reference (the logging
// stand-in keeps them all).
extern const bool kFreeReleasedObjects;

// ---- text ------------------------------------------------------------------------------------

// The variable's value; empty when it is not set.
std::wstring env(const wchar_t* name);
// Empty for a null text.
std::string utf8(const wchar_t* text);
std::wstring widen(const std::string& text);
// A copy the caller frees with CoTaskMemFree, as the runtime's strings are; null when out
// of memory.
LPWSTR co_task_copy(const std::string& text);
// For one log line: "\" "\n" "\r" escaped.
std::string escaped(const std::string& text);
// The line appended to the file the variable names (test_log::append_line); nothing when unset.
void append_line(const wchar_t* variable, const std::string& line);

// ---- objects ---------------------------------------------------------------------------------

struct Object {
  void* const* vtable;
  const char* name;
  std::vector<const IID*> iids;
  ULONG refs = 1;
  Object* child = nullptr;  // what the object hands out: controller -> web view -> settings
  std::string message;      // message arguments: what the page posted
  bool is_string = true;    // ...and whether it is a string
};

Object* new_object(void* const* vtable, const char* name, std::vector<const IID*> iids);

// Calls slot `slot` of a COM object handed to us (a handler of the host's), by number.
template <class... Args>
HRESULT call_slot(void* object, int slot, Args... args) {
  using Fn = HRESULT(STDMETHODCALLTYPE*)(void*, Args...);
  return reinterpret_cast<Fn>((*static_cast<void***>(object))[slot])(object, args...);
}
inline void add_ref(void* object) { call_slot(object, 1); }
inline void release(void* object) { call_slot(object, 2); }

// A handler of the host's must answer for its own interface, as the runtime asks; logs when not.
void check_handler(void* handler, const IID& iid, const char* what);

HRESULT STDMETHODCALLTYPE query_interface(Object* self, REFIID iid, void** out);
ULONG STDMETHODCALLTYPE add_ref_object(Object* self);
ULONG STDMETHODCALLTYPE release_object(Object* self);

template <int Slot>
HRESULT STDMETHODCALLTYPE unexpected(Object* self) {
  log(std::string("unexpected ") + self->name + " slot " + std::to_string(Slot));
  return E_NOTIMPL;
}

// N slots: IUnknown's three, every other one logged as unexpected until set.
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

// ---- delivery through the message loop ---------------------------------------------------------

// The task runs from the calling thread's message loop, after the current call has returned.
void later(std::function<void()> task);
// The message-only window the tasks arrive through, for timers of the same thread.
HWND queue_window();

}  // namespace runtime_scaffold
