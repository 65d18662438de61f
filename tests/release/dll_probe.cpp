// Loads each DLL named on its command line by bare name, as careless code (ours or the
// system's) would, after restricting the DLL search unless "--unprotected" comes first.
#include <cwchar>

#include "integration/dll_search.h"
#include "integration/win.h"

int wmain(int argc, wchar_t** argv) {
  int first = 1;
  if (argc > 1 && std::wcscmp(argv[1], L"--unprotected") == 0) {
    first = 2;
  } else {
    velmora::restrict_dll_search();
  }
  for (int i = first; i < argc; ++i) {
    if (HMODULE module = LoadLibraryW(argv[i])) FreeLibrary(module);
  }
  return 0;
}
