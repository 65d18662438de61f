// The DevTools protocol of a headless Chromium on this machine, spoken over loopback sockets:
// its HTTP endpoint for targets, and one page's WebSocket for commands and events. Only
// 127.0.0.1 is ever contacted.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "json.h"

namespace engine {

std::string base64(std::string_view bytes);

struct HttpReply {
  bool ok = false;
  std::string body;   // when ok
  std::string error;  // otherwise
};

// One request to the DevTools HTTP endpoint. It keeps the connection open after answering,
// so the body is read by its Content-Length.
HttpReply devtools_http(int port, std::string_view method, std::string_view path);

// A page's WebSocket. Replies and events are handed to their callbacks on the thread that
// opened the link, through that thread's message loop, in the order they arrived. Lives until
// the process ends.
class DevToolsLink {
 public:
  using Callback = std::function<void(const Json& message)>;

  static DevToolsLink* open(int port, std::string_view path, std::string& error);

  // reply, if any, gets the whole answer ("result" or "error").
  void call(std::string_view method, std::string_view params_json, Callback reply = {});
  void on_event(Callback handler) { on_event_ = std::move(handler); }
  void on_closed(std::function<void()> handler) { on_closed_ = std::move(handler); }

 private:
  DevToolsLink(SOCKET socket, HWND window) : socket_(socket), window_(window) {}
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void read_loop(std::string pending);
  bool send_frame(unsigned opcode, std::string_view payload);
  void deliver();

  SOCKET socket_;
  HWND window_;
  std::mutex send_lock_;
  std::mutex queue_lock_;
  std::deque<std::string> arrived_;  // an empty text: the connection is gone
  int next_id_ = 1;
  std::map<int, Callback> replies_;
  Callback on_event_;
  std::function<void()> on_closed_;
};

}  // namespace engine
