#include "setup/installation.h"

#include <windows.h>

#include <optional>
#include <string_view>
#include <vector>

#include "integration/file_ops.h"
#include "integration/install_layout.h"
#include "integration/registration.h"
#include "integration/shortcut.h"
#include "integration/text.h"
#include "integration/win.h"
#include "setup/embedded.h"
#include "archive/payload_archive.h"
#include "setup/product.h"

namespace velmora {
namespace {

constexpr int kRemovalAttempts = 6;
constexpr DWORD kRemovalPauseMs = 400;

std::string as_text(const std::u16string& path) { return utf16_to_utf8(path); }

std::string with_error(std::string_view prefix, std::uint32_t error) {
  return std::string(prefix) + " (" + os_error_text(error) + ").";
}

// A running client keeps its program file open; check it first so that an attempt
// never deletes half of a running client.
bool remove_client_folder(const std::u16string& install) {
  const std::u16string folder = client_folder(install);
  for (int attempt = 1; attempt <= kRemovalAttempts; ++attempt) {
    if (is_free_to_replace(client_exe(install))) {
      const std::uint32_t error = remove_tree(folder);
      if (error == 0 || is_not_found(error)) return true;
    }
    if (attempt < kRemovalAttempts) Sleep(kRemovalPauseMs);
  }
  return false;
}

std::u16string entry_path(const std::u16string& install, std::string_view name) {
  std::u16string path = install;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find('/', start);
    path = join_path(path, utf8_to_utf16(name.substr(start, end - start)));
    if (end == std::string_view::npos) return path;
    start = end + 1;
  }
}

std::vector<UninstallValue> registration_values(const std::u16string& install,
                                                std::uint64_t total_unpacked) {
  const std::string uninstaller = as_text(join_path(install, kUninstallerFile));
  return {
      {"DisplayName", std::string("Velmora")},
      {"DisplayVersion", std::string(kDisplayVersion)},
      {"Publisher", std::string("Velmora")},
      {"DisplayIcon", as_text(join_path(install, kIconFile))},
      {"InstallLocation", as_text(install)},
      {"UninstallString", "\"" + uninstaller + "\""},
      {"URLInfoAbout", std::string(kWebAddress)},
      {"EstimatedSize", static_cast<std::uint32_t>(total_unpacked / 1024)},
      {"NoModify", std::uint32_t{1}},
      {"NoRepair", std::uint32_t{1}},
  };
}

}  // namespace

Status run_installation(const HostProxy& proxy, bool desktop_shortcut) {
  const std::u16string install = install_dir();

  auto parsed = parse_payload_archive(embedded_payload());
  if (!parsed.ok()) return Failure{parsed.error()};
  const PayloadArchive& archive = parsed.value();

  if (!remove_client_folder(install)) {
    return Failure{"Velmora est encore ouvert : ferme-le (et vérifie la zone de notification), puis réessaie."};
  }

  if (const std::uint32_t error = create_directories(install)) {
    return Failure{with_error("Impossible de créer " + as_text(install), error)};
  }

  std::uint64_t done = 0;
  std::optional<std::uint64_t> last_step;
  const std::uint64_t divisor = archive.total_unpacked_size ? archive.total_unpacked_size : 1;
  for (const PayloadEntry& entry : archive.entries) {
    auto data = extract_entry(entry);
    if (!data.ok()) return Failure{data.error()};
    const std::u16string target = entry_path(install, entry.name);
    if (auto parent = parent_folder(target)) {
      if (const std::uint32_t error = create_directories(*parent)) {
        return Failure{with_error("Dossier impossible à créer : " + as_text(*parent), error)};
      }
    }
    if (const std::uint32_t error = write_whole_file(target, data.value().bytes())) {
      return Failure{with_error("Écriture impossible : " + as_text(target), error)};
    }
    data.value().data.reset();

    done += entry.unpacked_size;
    const std::uint64_t step = done * 400 / divisor;
    if (step != last_step) {
      send_script(proxy, progress_script(static_cast<double>(done) / static_cast<double>(divisor)));
      last_step = step;
    }
  }

  const std::string_view address = kWebAddress;
  if (const std::uint32_t error =
          write_whole_file(join_path(install, kConfigFile),
                           {reinterpret_cast<const std::uint8_t*>(address.data()), address.size()})) {
    return Failure{with_error("Réglages impossibles à écrire", error)};
  }
  if (const std::uint32_t error =
          write_whole_file(join_path(install, kUninstallerFile), embedded_uninstaller())) {
    return Failure{with_error("Désinstalleur impossible à écrire", error)};
  }

  const std::u16string client = client_folder(install);
  const std::u16string exe = client_exe(install);
  const std::u16string icon = join_path(install, kIconFile);
  for (const ShortcutLocation& location : shortcut_locations()) {
    if (location.folder == KnownFolder::Desktop && !desktop_shortcut) continue;
    Status written = write_shortcut(location.path, exe, client, icon, std::string(kShortcutDescription));
    if (!written.ok()) {
      return Failure{"Raccourci impossible : " + as_text(location.path) + " (" + written.error() + ")."};
    }
  }

  return register_uninstall(registration_values(install, archive.total_unpacked_size));
}

}  // namespace velmora
