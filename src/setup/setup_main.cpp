// Velmora-Setup: installs or updates the client for the current user.
#include <windows.h>

#include "setup/embedded.h"
#include "setup/payload_archive.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  auto archive = velmora::parse_payload_archive(velmora::embedded_payload());
  return archive.ok() && !velmora::embedded_uninstaller().empty() ? 0 : 1;
}
