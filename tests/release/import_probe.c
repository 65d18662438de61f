// A program that imports dwmapi.dll, which is no KnownDLL: the loader looks for it beside
// the program before the system folder, before any of the program's code runs.
#include <windows.h>
#include <dwmapi.h>

int wmain(int argc, wchar_t** argv) {
  (void)argv;
  BOOL enabled = FALSE;
  // Never called in the test; the import alone is the point.
  if (argc > 99) DwmIsCompositionEnabled(&enabled);
  return 0;
}
