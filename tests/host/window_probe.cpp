// Looks at the host's windows from inside the Wine prefix, for the tests:
//   window_probe window TITLE      one line: found, visibility, placement, client size, frame
//   styles window_probe close TITLE       sends the window the system's close request (WM_CLOSE)
//   window_probe box CAPTION MS    waits for message boxes with that caption, prints how many and
//                                  the first one's text, then presses its OK button
#include <windows.h>

#include <string>
#include <vector>

namespace {

void print(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  out += "\n";
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written,
            nullptr);
}

int window(const wchar_t* title) {
  HWND hwnd = FindWindowW(L"VelmoraHostWindow", title);
  if (!hwnd) {
    print(L"found=0");
    return 0;
  }
  RECT w{}, c{};
  GetWindowRect(hwnd, &w);
  GetClientRect(hwnd, &c);
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  MONITORINFO m{};
  m.cbSize = sizeof m;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &m);
  print(L"found=1 visible=" + std::to_wstring(IsWindowVisible(hwnd) ? 1 : 0) + L" iconic=" +
        std::to_wstring(IsIconic(hwnd) ? 1 : 0) + L" x=" + std::to_wstring(w.left) + L" y=" +
        std::to_wstring(w.top) + L" w=" + std::to_wstring(w.right - w.left) + L" h=" +
        std::to_wstring(w.bottom - w.top) + L" client=" + std::to_wstring(c.right) + L"x" +
        std::to_wstring(c.bottom) + L" caption=" + std::to_wstring((style & WS_CAPTION) ? 1 : 0) +
        L" sizing=" + std::to_wstring((style & WS_THICKFRAME) ? 1 : 0) + L" monitor=" +
        std::to_wstring(m.rcMonitor.right - m.rcMonitor.left) + L"x" +
        std::to_wstring(m.rcMonitor.bottom - m.rcMonitor.top));
  return 0;
}

struct Boxes {
  const wchar_t* caption;
  std::vector<HWND> found;
};

BOOL CALLBACK collect(HWND hwnd, LPARAM param) {
  auto* boxes = reinterpret_cast<Boxes*>(param);
  wchar_t cls[64], text[256];
  if (IsWindowVisible(hwnd) && GetClassNameW(hwnd, cls, 64) && std::wstring(cls) == L"#32770" &&
      GetWindowTextW(hwnd, text, 256) >= 0 && std::wstring(text) == boxes->caption)
    boxes->found.push_back(hwnd);
  return TRUE;
}

int box(const wchar_t* caption, int ms) {
  const ULONGLONG start = GetTickCount64();
  Boxes boxes{caption, {}};
  while (boxes.found.empty() && GetTickCount64() - start < static_cast<ULONGLONG>(ms)) {
    Sleep(50);
    EnumWindows(collect, reinterpret_cast<LPARAM>(&boxes));
  }
  if (boxes.found.empty()) {
    print(L"boxes=0");
    return 1;
  }
  Sleep(200);  // a second box would be up by now
  boxes.found.clear();
  EnumWindows(collect, reinterpret_cast<LPARAM>(&boxes));
  wchar_t text[4096] = L"";
  GetDlgItemTextW(boxes.found[0], 0xFFFF, text, 4096);
  print(L"boxes=" + std::to_wstring(boxes.found.size()));
  print(text);
  SendMessageW(GetDlgItem(boxes.found[0], IDOK), BM_CLICK, 0, 0);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring command = argv[1];
  if (command == L"window") return window(argv[2]);
  if (command == L"close") {
    HWND hwnd = FindWindowW(L"VelmoraHostWindow", argv[2]);
    return hwnd && PostMessageW(hwnd, WM_CLOSE, 0, 0) ? 0 : 1;
  }
  if (command == L"box" && argc > 3) return box(argv[2], _wtoi(argv[3]));
  return 2;
}
