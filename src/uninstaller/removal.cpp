#include "uninstaller/removal.h"

#include "integration/file_ops.h"
#include "integration/install_layout.h"
#include "integration/registration.h"
#include "integration/text.h"
#include "integration/win.h"

namespace velmora {
namespace {

constexpr const char* kStillOpen =
    "Velmora est encore ouvert : ferme-le (et vérifie la zone de notification), puis réessaie.";
constexpr std::size_t kProgressEvery = 25;

}  // namespace

void collect_install_files(const std::u16string& dir, std::vector<std::u16string>& files) {
  WIN32_FIND_DATAW found;
  const std::u16string pattern = join_path(dir, u"*");
  HANDLE find = FindFirstFileExW(wide(pattern), FindExInfoBasic, &found, FindExSearchNameMatch,
                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::u16string name = from_wide(found.cFileName);
    if (name == u"." || name == u"..") continue;
    const DWORD attributes = found.dwFileAttributes;
    const DWORD tag = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? found.dwReserved0 : 0;
    if (should_descend(attributes, tag)) {
      collect_install_files(join_path(dir, name), files);
    } else {
      files.push_back(join_path(dir, name));
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

Status remove_installation(const HostProxy& proxy) {
  const std::u16string install = install_dir();
  std::vector<std::u16string> files;
  collect_install_files(install, files);

  if (!is_free_to_replace(client_exe(install))) return Failure{kStillOpen};

  const std::size_t divisor = files.empty() ? 1 : files.size();
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A link to a folder is removed as a folder entry; its target is never touched.
    const DWORD attributes = GetFileAttributesW(wide(files[i]));
    std::uint32_t error;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      error = RemoveDirectoryW(wide(files[i])) ? 0 : GetLastError();
    } else {
      error = delete_file(files[i]);
    }
    if (error != 0 && path_exists(files[i])) return Failure{kStillOpen};
    if (i % kProgressEvery == 0) {
      send_script(proxy, progress_script(static_cast<double>(i) / static_cast<double>(divisor)));
    }
  }

  (void)remove_tree(install);
  for (const ShortcutLocation& location : shortcut_locations()) (void)delete_file(location.path);
  unregister_uninstall();
  return {};
}

}  // namespace velmora
