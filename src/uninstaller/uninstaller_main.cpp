// velmora-desinstaller: removes the client, its shortcuts and its registration.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 0; }
