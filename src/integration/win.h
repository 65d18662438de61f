// Small Win32 owners and string bridges; Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// Zero-terminated UTF-16 for Win32 calls.
inline const wchar_t* wide(const std::u16string& s) {
  // The pointer lives only as long as s. char16_t and wchar_t are both 16 bits on Windows, hence
  // the reinterpret_cast.
  return reinterpret_cast<const wchar_t*>(s.c_str());
}
inline std::u16string from_wide(const wchar_t* s) {
  // A null pointer becomes empty text instead of being read.
  return s ? std::u16string(reinterpret_cast<const char16_t*>(s)) : std::u16string();
}

class UniqueHandle {
 public:
  UniqueHandle() = default;
  // INVALID_HANDLE_VALUE is stored as null, so operator bool and reset treat both failure values
  // alike.
  explicit UniqueHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  UniqueHandle(UniqueHandle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  // Closes the current handle before taking the other's; a self-move changes nothing.
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.h_;
      o.h_ = nullptr;
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  explicit operator bool() const { return h_ != nullptr; }
  HANDLE get() const { return h_; }
  void reset() {
    if (h_) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

class UniqueKey {
 public:
  UniqueKey() = default;
  UniqueKey(const UniqueKey&) = delete;
  UniqueKey& operator=(const UniqueKey&) = delete;
  ~UniqueKey() {
    if (key_) RegCloseKey(key_);
  }
  // Hands the slot to RegOpenKeyExW to fill; the destructor then closes whatever key it received.
  HKEY* receive() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace velmora
