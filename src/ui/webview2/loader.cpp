#include "ui/webview2/loader.h"

#include <optional>

#include "base/path_rules.h"
#include "integration/file_ops.h"
#include "integration/registry.h"
#include "integration/system.h"
#include "integration/win.h"
#include "ui/webview2/runtime_search.h"

namespace velmora::webview2 {
namespace {

using CreateEnvironmentEntry = HRESULT(STDMETHODCALLTYPE*)(
    BOOL unknown, RuntimeKind kind, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

constexpr char16_t kClientStateKey[] = u"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";

// The only registry read of the loader: the version folder a channel's installer recorded,
// in the 32-bit view as the runtime's installer writes it.
std::optional<std::u16string> read_installed_folder(Hive hive, std::u16string_view channel_guid) {
  return read_registry_string(
      hive == Hive::Machine ? RegistryHive::LocalMachine : RegistryHive::CurrentUser,
      kClientStateKey + std::u16string(channel_guid), u"EBWebView", RegistryView::Wow64_32);
}

bool file_exists(const std::u16string& path) { return entry_kind_at(path) == EntryKind::File; }

}  // namespace

HRESULT create_environment(const std::u16string& user_data_folder,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  RuntimeSources sources;
  sources.browser_folder = environment_variable(u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  sources.preview_channels_first =
      environment_variable(u"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE") == u"1";
  sources.exe_dir = parent_folder(program_path().value_or(u"")).value_or(u"");
  sources.installed_folder = read_installed_folder;
  sources.file_exists = file_exists;
  const RuntimeSearch found = find_runtime(sources);
  if (!found.ok()) return HRESULT_FROM_WIN32(found.error);

  // By full path only, its own dependencies from its own folder: never a planted DLL.
  const HMODULE dll =
      LoadLibraryExW(wide(found.location.client_dll), nullptr,
                     LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!dll) return HRESULT_FROM_WIN32(GetLastError());
  // Kept loaded for the life of the process.
  const auto entry = reinterpret_cast<CreateEnvironmentEntry>(
      reinterpret_cast<void*>(GetProcAddress(dll, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (!entry) return HRESULT_FROM_WIN32(GetLastError());
  return entry(TRUE, found.location.kind, wide(user_data_folder), nullptr, handler);
}

}  // namespace velmora::webview2
