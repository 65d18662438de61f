/*
 * Talks to a browser's DevTools endpoint over loopback TCP: devtools_http makes one HTTP/1.1
 * request and reads a Content-Length body, while DevToolsLink::open upgrades a connection to a
 * WebSocket and keeps it. A detached thread runs read_loop, which reassembles frames into
 * messages, queues them under queue_lock_ and posts kArrived to a message-only window. window_proc
 * then runs deliver on the thread that owns that window, which hands each reply to the callback of
 * the call with the same id and each other parsed message to on_event_.
 */
#include "devtools_link.h"

#include <ws2tcpip.h>

#include <cstdint>
#include <cstdlib>
#include <thread>

namespace engine {
namespace {

constexpr UINT kArrived = WM_APP + 11;
constexpr wchar_t kWindowClass[] = L"VelmoraEngineLink";

std::string socket_error(const char* what) {
  return std::string(what) + " failed (" + std::to_string(WSAGetLastError()) + ")";
}

// WSAStartup runs once, on the first connection, through a function-local static; a failed start
// is remembered and every later call fails the same way.
SOCKET connect_loopback(int port, std::string& error) {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) {
    error = "WSAStartup failed";
    return INVALID_SOCKET;
  }
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    error = socket_error("socket");
    return s;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = socket_error(("connect to 127.0.0.1:" + std::to_string(port)).c_str());
    closesocket(s);
    return INVALID_SOCKET;
  }
  const BOOL no_delay = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay),
             sizeof no_delay);
  return s;
}

bool send_all(SOCKET s, std::string_view data) {
  while (!data.empty()) {
    const int sent = send(s, data.data(), static_cast<int>(data.size()), 0);
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads until `buffer` holds at least `size` bytes.
bool fill(SOCKET s, std::string& buffer, std::size_t size) {
  char chunk[16384];
  while (buffer.size() < size) {
    const int got = recv(s, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

// Reads an HTTP head; what came after it stays in `buffer`.
bool read_head(SOCKET s, std::string& buffer, std::string& head) {
  char chunk[4096];
  for (;;) {
    const std::size_t end = buffer.find("\r\n\r\n");
    if (end != std::string::npos) {
      // The head keeps the last line's CRLF, so every header line, the first included, follows a
      // CRLF; the blank line is dropped and body bytes already read stay in buffer.
      head = buffer.substr(0, end + 2);
      buffer.erase(0, end + 4);
      return true;
    }
    const int got = recv(s, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Compares the text after the first space, so "HTTP/1.1 101 Switching Protocols" matches code 101.
bool status_is(const std::string& head, std::string_view code) {
  const std::size_t space = head.find(' ');
  return space != std::string::npos && head.compare(space + 1, code.size(), code) == 0;
}

std::uint32_t random_word() {
  static std::uint32_t state =
      static_cast<std::uint32_t>(GetTickCount64()) ^ (GetCurrentProcessId() << 16) ^ 0x9E3779B9u;
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// Looks up the module that contains this function, so the window class belongs to the image this
// code is linked into.
HINSTANCE this_module() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&this_module), &module);
  return module;
}

}  // namespace

// Standard alphabet with '=' padding, three bytes to four digits: a 16-byte key gives five full
// groups and one lone byte, 24 characters ending in "==".
std::string base64(std::string_view bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (std::size_t i = 0; i < size; i += 3) {
    const std::uint32_t n =
        (data[i] << 16) | (i + 1 < size ? data[i + 1] << 8 : 0) | (i + 2 < size ? data[i + 2] : 0);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < size ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < size ? kDigits[n & 63] : '=';
  }
  return out;
}

HttpReply devtools_http(int port, std::string_view method, std::string_view path) {
  HttpReply reply;
  const SOCKET s = connect_loopback(port, reply.error);
  if (s == INVALID_SOCKET) return reply;
  const std::string request = std::string(method) + " " + std::string(path) +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nContent-Length: 0\r\n\r\n";
  std::string buffer, head;
  if (!send_all(s, request) || !read_head(s, buffer, head)) {
    reply.error = "no answer from the DevTools endpoint";
  } else if (!status_is(head, "200")) {
    reply.error = "DevTools endpoint answered " + head.substr(0, head.find('\r'));
  } else {
    const std::string fields = lower(head);
    // 17 is the length of \r\ncontent-length:; the search runs on a lowercased copy so the header
    // matches in any case, and a reply without it counts as an empty body.
    const std::size_t at = fields.find("\r\ncontent-length:");
    const std::size_t length =
        at == std::string::npos ? 0 : std::strtoul(fields.c_str() + at + 17, nullptr, 10);
    // Exactly length bytes become the body; reply.ok is set only on status 200 with the full body
    // read.
    if (fill(s, buffer, length)) {
      reply.ok = true;
      reply.body = buffer.substr(0, length);
    } else {
      reply.error = "DevTools answer cut short";
    }
  }
  closesocket(s);
  return reply;
}

DevToolsLink* DevToolsLink::open(int port, std::string_view path, std::string& error) {
  const SOCKET s = connect_loopback(port, error);
  if (s == INVALID_SOCKET) return nullptr;
  std::string key;
  for (int i = 0; i < 16; ++i) key += static_cast<char>(random_word() & 0xFF);
  // No Origin header: the browser refuses WebSocket clients that send one it does not allow.
  const std::string request =
      "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + base64(key) +
      "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  std::string buffer, head;
  if (!send_all(s, request) || !read_head(s, buffer, head) || !status_is(head, "101")) {
    error = "WebSocket refused: " + head.substr(0, head.find('\r'));
    closesocket(s);
    return nullptr;
  }

  const HINSTANCE module = this_module();
  WNDCLASSW wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = module;
  wc.lpszClassName = kWindowClass;
  RegisterClassW(&wc);
  // HWND_MESSAGE makes a message-only window: never shown, it exists to receive kArrived on the
  // thread that called open.
  const HWND window =
      CreateWindowW(kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
  if (!window) {
    error = "no message window (" + std::to_string(GetLastError()) + ")";
    closesocket(s);
    return nullptr;
  }
  auto* link = new DevToolsLink(s, window);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(link));
  // The bytes read past the handshake head go to the reader, since a frame may have arrived
  // together with the reply.
  std::thread([link, rest = std::move(buffer)]() mutable {
    link->read_loop(std::move(rest));
  }).detach();
  return link;
}

void DevToolsLink::call(std::string_view method, std::string_view params_json, Callback reply) {
  // Ids count up from next_id_; a call without a callback still sends, and its reply is skipped in
  // deliver because no entry holds that id.
  const int id = next_id_++;
  if (reply) replies_[id] = std::move(reply);
  send_frame(0x1, "{\"id\":" + std::to_string(id) + ",\"method\":" + json_quote(method) +
                      ",\"params\":" + std::string(params_json) + "}");
}

bool DevToolsLink::send_frame(unsigned opcode, std::string_view payload) {
  std::string frame;
  frame += static_cast<char>(0x80 | opcode);
  const std::size_t n = payload.size();
  // Length in 7 bits below 126, else marker 126 with 16 bits or marker 127 with 64 bits,
  // big-endian; 0x80 sets the mask bit, so a 300-byte payload gives 0xFE, 0x01, 0x2C.
  if (n < 126) {
    frame += static_cast<char>(0x80 | n);
  } else if (n < 65536) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(n >> 8);
    frame += static_cast<char>(n & 0xFF);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8)
      frame += static_cast<char>((static_cast<std::uint64_t>(n) >> shift) & 0xFF);
  }
  // A client masks every frame it sends.
  const std::uint32_t word = random_word();
  const unsigned char mask[4] = {
      static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
      static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
  frame.append(reinterpret_cast<const char*>(mask), 4);
  for (std::size_t i = 0; i < n; ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  // The lock covers only the send, so a pong from the reader and a request from call never
  // interleave their bytes.
  std::lock_guard<std::mutex> hold(send_lock_);
  return send_all(socket_, frame);
}

void DevToolsLink::read_loop(std::string buffer) {
  std::string message;
  for (;;) {
    if (!fill(socket_, buffer, 2)) break;
    const auto b0 = static_cast<unsigned char>(buffer[0]);
    const auto b1 = static_cast<unsigned char>(buffer[1]);
    // Header size grows by 2 for a 16-bit length, 8 for a 64-bit one and 4 for a mask key; for b1
    // = 0xFE it is 2 + 2 + 4 = 8.
    std::size_t header = 2;
    std::uint64_t length = b1 & 0x7F;
    if (length == 126) header = 4;
    if (length == 127) header = 10;
    const bool masked = b1 & 0x80;
    if (masked) header += 4;
    if (!fill(socket_, buffer, header)) break;
    if (length >= 126) {
      length = 0;
      for (std::size_t i = 2; i < (header - (masked ? 4 : 0)); ++i)
        length = (length << 8) | static_cast<unsigned char>(buffer[i]);
    }
    if (!fill(socket_, buffer, header + length)) break;
    std::string payload = buffer.substr(header, length);
    if (masked)
      for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(payload[i] ^ buffer[header - 4 + i % 4]);
    buffer.erase(0, header + length);

    const unsigned opcode = b0 & 0x0F;
    if (opcode == 0x8) break;  // close
    // A ping is answered at once with a pong carrying the same payload; other control frames, such
    // as pong, are dropped below.
    if (opcode == 0x9) {       // ping
      send_frame(0xA, payload);
      continue;
    }
    if (opcode != 0x0 && opcode != 0x1 && opcode != 0x2) continue;
    // Continuation, text and binary payloads gather in message until a frame with the FIN bit
    // arrives.
    message += payload;
    if (!(b0 & 0x80)) continue;  // more fragments follow
    {
      std::lock_guard<std::mutex> hold(queue_lock_);
      arrived_.push_back(std::move(message));
    }
    message.clear();
    PostMessageW(window_, kArrived, 0, 0);
  }
  {
    // An empty string queued last marks the end of the connection for deliver, which then calls
    // on_closed_.
    std::lock_guard<std::mutex> hold(queue_lock_);
    arrived_.push_back(std::string());
  }
  PostMessageW(window_, kArrived, 0, 0);
}

// Drains the whole queue per kArrived; the lock is held only while popping, so callbacks run
// unlocked and may call again.
void DevToolsLink::deliver() {
  for (;;) {
    std::string text;
    {
      std::lock_guard<std::mutex> hold(queue_lock_);
      if (arrived_.empty()) return;
      text = std::move(arrived_.front());
      arrived_.pop_front();
    }
    if (text.empty()) {
      if (on_closed_) on_closed_();
      continue;
    }
    const auto message = parse_json(text);
    if (!message) continue;
    const Json& id = (*message)["id"];
    if (id.type == Json::Type::Number) {
      const auto found = replies_.find(static_cast<int>(std::strtol(id.raw.c_str(), nullptr, 10)));
      if (found == replies_.end()) continue;
      // The callback is moved out and erased before it runs, so a callback that calls call and
      // inserts into replies_ leaves nothing dangling.
      Callback reply = std::move(found->second);
      replies_.erase(found);
      reply(*message);
    } else if (on_event_) {
      on_event_(*message);
    }
  }
}

LRESULT CALLBACK DevToolsLink::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kArrived) {
    if (auto* link = reinterpret_cast<DevToolsLink*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
      link->deliver();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace engine
