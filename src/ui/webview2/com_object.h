// A COM pointer owner and a one-method handler object for the WebView2 callbacks.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

namespace velmora::webview2 {

template <class I>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() {
    if (p_) p_->Release();
  }

  // Takes a borrowed pointer (one handed to a callback) and keeps its own reference.
  static ComPtr borrow(I* p) {
    ComPtr c;
    c.p_ = p;
    if (p) p->AddRef();
    return c;
  }

  I* get() const { return p_; }
  I* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what is held first.
  I** receive() {
    *this = ComPtr();
    return &p_;
  }

  template <class Other>
  HRESULT query(REFIID iid, ComPtr<Other>& out) const {
    return p_ ? p_->QueryInterface(iid, reinterpret_cast<void**>(out.receive())) : E_POINTER;
  }

 private:
  I* p_ = nullptr;
};

// Implements a handler interface whose only method is Invoke.
template <class Interface, const IID& Iid, class... Args>
class Handler final : public Interface {
 public:
  explicit Handler(std::function<HRESULT(Args...)> invoke) : invoke_(std::move(invoke)) {}

  static ComPtr<Interface> make(std::function<HRESULT(Args...)> invoke) {
    ComPtr<Interface> p = ComPtr<Interface>::borrow(new Handler(std::move(invoke)));
    p->Release();  // the owner now holds the only reference
    return p;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == Iid) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return invoke_(args...); }

 private:
  std::atomic<ULONG> refs_{1};
  std::function<HRESULT(Args...)> invoke_;
};

}  // namespace velmora::webview2
