#include "ui/webview2/loader.h"

#include <optional>
#include <vector>

#include "base/text.h"
#include "integration/system.h"
#include "integration/win.h"
#include "ui/webview2/runtime_search.h"

namespace velmora::webview2 {
namespace {

using CreateEnvironmentEntry = HRESULT(STDMETHODCALLTYPE*)(
    BOOL unknown, RuntimeKind kind, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

std::u16string exe_dir() {
  const std::u16string path = program_path().value_or(u"");
  const std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

// The only registry read of the loader: the version folder a channel's installer recorded,
// in the 32-bit view as the runtime's installer writes it.
std::optional<std::u16string> read_installed_folder(Hive hive, std::u16string_view channel_guid) {
  const std::u16string path = u"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\" + std::u16string(channel_guid);
  UniqueKey key;
  if (RegOpenKeyExW(hive == Hive::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, wide(path), 0,
                    KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.receive()) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD size = 0;
  if (RegGetValueW(key.get(), nullptr, L"EBWebView", RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  std::vector<wchar_t> value(size / sizeof(wchar_t) + 1);
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(key.get(), nullptr, L"EBWebView", RRF_RT_REG_SZ, nullptr, value.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  return from_wide(value.data());
}

bool file_exists(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(wide(path));
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

HRESULT create_environment(const std::u16string& user_data_folder,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  RuntimeSources sources;
  sources.browser_folder = environment_variable(u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  sources.preview_channels_first = environment_variable(u"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE") == u"1";
  sources.exe_dir = exe_dir();
  sources.installed_folder = read_installed_folder;
  sources.file_exists = file_exists;
  const RuntimeSearch found = find_runtime(sources);
  if (!found.ok()) return HRESULT_FROM_WIN32(found.error);

  // By full path only, its own dependencies from its own folder: never a planted DLL.
  const HMODULE dll = LoadLibraryExW(wide(found.location.client_dll), nullptr,
                                     LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!dll) return HRESULT_FROM_WIN32(GetLastError());
  // Kept loaded for the life of the process.
  const auto entry = reinterpret_cast<CreateEnvironmentEntry>(
      reinterpret_cast<void*>(GetProcAddress(dll, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (!entry) return HRESULT_FROM_WIN32(GetLastError());
  return entry(TRUE, found.location.kind, wide(user_data_folder), nullptr, handler);
}

}  // namespace velmora::webview2
