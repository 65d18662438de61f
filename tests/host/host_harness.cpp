// Runs the host as a program would, for the tests under Wine:
//   host_harness PAGE RECORD [launch]
// shows PAGE (a UTF-8 file); each worker appends "worker desktop=0|1" to RECORD, then posts
// step(1) ... step(20) and done(). With "launch", launch_client appends "launch". When
// VELMORA_HARNESS_PAIR is set, each worker first waits (up to 5 s) for a second one and
// records "together" or "alone". VELMORA_HARNESS_DPI_AWARE declares per-monitor DPI awareness
// at run time, as the programs' manifest does. A failure text from run_host is recorded and
// shown in the box.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <string>

#include "base/texts.h"
#include "integration/dll_search.h"
#include "integration/shell.h"
#include "log_line.h"
#include "ui/host.h"

namespace {

std::wstring g_record;

void record(const std::string& line) { test_log::append_line(g_record, line); }

std::string read_file(const wchar_t* path) {
  std::string text;
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return text;
  char buffer[65536];
  DWORD got;
  while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(f);
  return text;
}

std::atomic<int> g_workers{0};

void test_worker(velmora::HostProxy proxy, velmora::StartOptions options) {
  record(std::string("worker desktop=") + (options.desktop_shortcut ? "1" : "0"));
  if (GetEnvironmentVariableW(L"VELMORA_HARNESS_PAIR", nullptr, 0) > 0) {
    ++g_workers;
    const ULONGLONG start = GetTickCount64();
    while (g_workers.load() < 2 && GetTickCount64() - start < 5000) Sleep(10);
    record(g_workers.load() >= 2 ? "together" : "alone");
  }
  for (int i = 1; i <= 20; ++i) velmora::send_script(proxy, "step(" + std::to_string(i) + ")");
  velmora::send_script(proxy, "done()");
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  velmora::restrict_dll_search();  // as the programs do, before the runtime is loaded
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 3) return 2;
  g_record = argv[2];
  if (GetEnvironmentVariableW(L"VELMORA_HARNESS_DPI_AWARE", nullptr, 0) > 0)
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  velmora::HostHooks hooks;
  hooks.worker = test_worker;
  if (argc > 3 && std::wstring(argv[3]) == L"launch")
    hooks.launch_client = [] { record("launch"); };
  const velmora::Status hosted =
      velmora::run_host("Désinstallation d'Velmora", read_file(argv[1]), hooks);
  record("run_host returned " + hosted.error());
  velmora::show_error(velmora::texts::kErrorBoxTitle, hosted.error());
  return 0;
}
