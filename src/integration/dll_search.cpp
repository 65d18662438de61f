#include "integration/dll_search.h"

#include "integration/win.h"

namespace velmora {

void restrict_dll_search() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Also drop the current folder from the search for anything loaded the old way.
  SetDllDirectoryW(L"");
}

}  // namespace velmora
