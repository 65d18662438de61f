/*
 * Gathers the folders an install layout is built from: a test root from the environment, or else
 * three shell known folders with LOCALAPPDATA as a fallback, plus the temp folder. Absolute
 * entries are turned into long full paths before make_install_layout builds the layout.
 */
#include "integration/system_folders.h"

#include "base/path_rules.h"
#include "base/text.h"
#include "integration/file_ops.h"
#include "integration/system.h"
#include "integration/win.h"

#include <shlobj.h>

namespace velmora {
namespace {

// {B4BFCC3A-DB2C-424C-B029-7FE99A87C641}, {A77F5D77-2E2B-44C3-A6A2-ABA601054A51},
// {F1B32785-6FBA-4FCF-9D55-7B8E7F157091}
constexpr GUID kDesktopId = {
    0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};
constexpr GUID kProgramsId = {
    0xA77F5D77, 0x2E2B, 0x44C3, {0xA6, 0xA2, 0xAB, 0xA6, 0x01, 0x05, 0x4A, 0x51}};
constexpr GUID kLocalAppDataId = {
    0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};

std::optional<std::u16string> known_folder(const GUID& id) {
  PWSTR buffer = nullptr;
  // The buffer must be freed even when the call fails; only S_OK yields a path.
  const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &buffer);
  if (!buffer) return std::nullopt;
  std::optional<std::u16string> path;
  if (hr == S_OK) path = from_wide(buffer);
  CoTaskMemFree(buffer);
  return path;
}

}  // namespace

InstallLayout current_install_layout() {
  SystemFolders folders;
  folders.test_root = environment_variable(u"VELMORA_TEST_ROOT");
  // A test root that is set but empty still counts as test mode, so the shell is not asked.
  if (!folders.test_root) {
    folders.desktop = known_folder(kDesktopId);
    folders.programs = known_folder(kProgramsId);
    folders.local_app_data = known_folder(kLocalAppDataId);
    if (!folders.local_app_data)
      folders.local_app_data_variable = environment_variable(u"LOCALAPPDATA");
  }
  folders.temp = temp_folder();
  // Short names expanded where the folders exist, so that one folder has one spelling.
  for (std::optional<std::u16string>* folder :
       {&folders.test_root, &folders.desktop, &folders.programs, &folders.local_app_data,
        &folders.local_app_data_variable}) {
    // Absent or relative entries stay as they are; temp is not in this list.
    if (*folder && is_absolute_path(**folder)) **folder = long_path(full_form(**folder));
  }
  return make_install_layout(folders);
}

}  // namespace velmora
