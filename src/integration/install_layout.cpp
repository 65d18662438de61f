/*
 * Finds where the client and the shell folders around it live. Known folders and the uninstall key
 * first check the test root variable; when it is set, their paths are built under it instead of
 * being asked of the system. The install directory comes from install_base, given the local
 * application data folder, the LOCALAPPDATA variable and the temporary folder, with the product
 * folder joined on.
 */
#include "integration/install_layout.h"

#include "integration/win.h"

#include <shlobj.h>

#include "integration/path_rules.h"
#include "integration/text.h"

namespace velmora {
namespace {

std::optional<std::u16string> environment(const wchar_t* name) {
  // Cleared first so that a zero from the lookup is judged by this call's error, not by one left
  // over from earlier.
  SetLastError(ERROR_SUCCESS);
  // With no buffer, the call returns the size needed including the terminating null: a 5-character
  // value gives 6.
  const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) {
    // An empty variable also gives 0, but without ERROR_ENVVAR_NOT_FOUND.
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::u16string();
  }
  std::u16string value(needed, u'\0');
  const DWORD got = GetEnvironmentVariableW(name, reinterpret_cast<wchar_t*>(value.data()), needed);
  if (got == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  // got counts the characters without the null, so a needed size of 6 gives back 5. When the value
  // grew between the two calls, got is the larger size needed, and an empty string comes back.
  value.resize(got < needed ? got : 0);
  return value;
}

// {B4BFCC3A-DB2C-424C-B029-7FE99A87C641}, {A77F5D77-2E2B-44C3-A6A2-ABA601054A51},
// {F1B32785-6FBA-4FCF-9D55-7B8E7F157091}
constexpr GUID kDesktopId = {0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};
constexpr GUID kProgramsId = {0xA77F5D77, 0x2E2B, 0x44C3, {0xA6, 0xA2, 0xAB, 0xA6, 0x01, 0x05, 0x4A, 0x51}};
constexpr GUID kLocalAppDataId = {0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};

}  // namespace

std::optional<std::u16string> test_root() { return environment(L"VELMORA_TEST_ROOT"); }

std::optional<std::u16string> known_folder(KnownFolder kind) {
  if (auto root = test_root()) {
    switch (kind) {
      case KnownFolder::Desktop: return join_path(*root, u"Bureau");
      case KnownFolder::Programs: return join_path(*root, u"Programmes");
      case KnownFolder::LocalAppData: return join_path(*root, u"Local");
    }
  }
  const GUID& id = kind == KnownFolder::Desktop    ? kDesktopId
                   : kind == KnownFolder::Programs ? kProgramsId
                                                   : kLocalAppDataId;
  PWSTR buffer = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &buffer);
  // The buffer is freed even when the call fails, so only a null buffer leaves nothing to free.
  if (!buffer) return std::nullopt;
  std::optional<std::u16string> path;
  if (hr == S_OK) path = from_wide(buffer);
  CoTaskMemFree(buffer);
  return path;
}

std::u16string temp_folder() {
  using GetTempPath2Fn = DWORD(WINAPI*)(DWORD, LPWSTR);
  // Looked up once per process; where the system has no GetTempPath2W, the older call is used.
  static const auto get_temp_path2 = reinterpret_cast<GetTempPath2Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = get_temp_path2 ? get_temp_path2(MAX_PATH + 1, buffer)
                                 : GetTempPathW(MAX_PATH + 1, buffer);
  // A result above the size given is the size needed, so a path too long for the buffer gives an
  // empty string, as a failure does.
  if (n == 0 || n > MAX_PATH + 1) return std::u16string();
  return std::u16string(reinterpret_cast<const char16_t*>(buffer), n);
}

std::u16string install_dir() {
  return join_path(install_base(known_folder(KnownFolder::LocalAppData), environment(L"LOCALAPPDATA"),
                                temp_folder()),
                   kProductFolder);
}

std::vector<ShortcutLocation> shortcut_locations() {
  std::vector<ShortcutLocation> list;
  for (KnownFolder kind : {KnownFolder::Desktop, KnownFolder::Programs}) {
    if (auto folder = known_folder(kind)) list.push_back({kind, join_path(*folder, kShortcutFile)});
  }
  return list;
}

std::u16string uninstall_key_path() {
  return test_root() ? u"Software\\Velmora-Essai\\Velmora"
                     : u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora";
}

std::u16string client_folder(const std::u16string& install) { return join_path(install, kClientFolder); }

std::u16string client_exe(const std::u16string& install) {
  return join_path(client_folder(install), kClientExe);
}

}  // namespace velmora
