// Installers start from the Downloads folder, where a planted DLL would be found
// beside the program: load DLLs from the system folder only.
#pragma once

namespace velmora {

void restrict_dll_search();

}  // namespace velmora
