// A tiny stand-in for the real client: one window titled "Velmora" showing the
// first line of ..\velmo.conf. Running, it keeps its program file locked.
#include <windows.h>

#include <string>

namespace {

// Builds the config path from the folder holding the running executable, so the file is found one
// level above that folder whatever the working directory is. Returns the file's first line decoded
// as UTF-8, or a fixed placeholder text if the file cannot be opened.
std::wstring server_address() {
  wchar_t exe[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path(exe, n);
  // Keeps everything up to and including the last backslash, e.g. C:\app\bin\client.exe becomes
  // C:\app\bin\, so appending ..\velmo.conf names C:\app\velmo.conf.
  path.resize(path.find_last_of(L'\\') + 1);
  path += L"..\\velmo.conf";
  HANDLE f =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return L"(velmo.conf introuvable)";
  char buf[512];
  DWORD got = 0;
  // A single call reads at most 512 bytes, so a first line longer than that is cut at 512 bytes.
  ReadFile(f, buf, sizeof buf, &got, nullptr);
  CloseHandle(f);
  std::string line(buf, got);
  // Cuts at the first CR or LF; with no line break, npos as the length keeps the whole buffer.
  line = line.substr(0, line.find_first_of("\r\n"));
  // UTF-8 never yields more UTF-16 units than bytes, so this size is enough; the resize below
  // trims to the count written, and a failed conversion returning 0 leaves an empty string.
  std::wstring wide(line.size() + 1, L'\0');
  int len = MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), wide.data(),
                                static_cast<int>(wide.size()));
  wide.resize(len > 0 ? len : 0);
  return wide;
}

// Text drawn on every repaint; wWinMain sets it before creating the window, so the first WM_PAINT
// already has it.
std::wstring g_text;

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT rc;
      GetClientRect(hwnd, &rc);
      // Passing -1 makes DrawTextW take the length from the terminating null; DT_VCENTER only
      // takes effect together with DT_SINGLELINE.
      DrawTextW(dc, g_text.c_str(), -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      EndPaint(hwnd, &ps);
      return 0;
    }
    // The posted WM_QUIT makes GetMessageW return 0 and ends the loop in wWinMain.
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  g_text = server_address();
  WNDCLASSW wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"VelmoraStandInClient";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowW(wc.lpszClassName, L"Velmora", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                            CW_USEDEFAULT, 480, 200, nullptr, nullptr, instance, nullptr);
  ShowWindow(hwnd, show);
  MSG msg;
  // Testing > 0 stops on both WM_QUIT (0) and an error (-1).
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
