#include "setup/installation.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "integration/file_ops.h"
#include "integration/install_layout.h"
#include "integration/install_lock.h"
#include "integration/path_rules.h"
#include "integration/registration.h"
#include "integration/shortcut.h"
#include "integration/text.h"
#include "integration/win.h"
#include "setup/embedded.h"
#include "setup/payload_archive.h"
#include "setup/product.h"

namespace velmora {
namespace {

// About two seconds for a client that is just closing to let go of its files.
constexpr int kRemovalAttempts = 6;
constexpr DWORD kRemovalPauseMs = 400;
constexpr std::size_t kAsideNames = 8;

std::string as_text(const std::u16string& path) { return utf16_to_utf8(path); }

std::string with_error(std::string_view prefix, std::uint32_t error) {
  return std::string(prefix) + " (" + os_error_text(error) + ").";
}

// Aside names for the previous client folder: outside the archive's own top-level names, so
// that a leftover can never be taken for part of the new client.
std::vector<std::u16string> aside_names(const PayloadArchive& archive) {
  std::vector<std::u16string> names;
  for (int n = 1; names.size() < kAsideNames; ++n) {
    std::u16string name = u"electron.ancien";
    if (n > 1) name.append(u"-").append(utf8_to_utf16(std::to_string(n)));
    const bool clashes = std::any_of(archive.entries.begin(), archive.entries.end(), [&](const PayloadEntry& e) {
      return same_file_name(utf8_to_utf16(e.name.substr(0, e.name.find('/'))), name);
    });
    if (!clashes) names.push_back(std::move(name));
  }
  return names;
}

// The previous client goes in one rename or not at all, so that an interrupted or refused
// removal never leaves half a client. Returns false while the client keeps running.
// What is left of an earlier aside folder (a file someone held) goes first.
bool move_client_folder_aside(const std::u16string& install, const PayloadArchive& archive,
                              std::optional<std::u16string>& aside) {
  const std::vector<std::u16string> names = aside_names(archive);
  for (const std::u16string& name : names) {
    const std::u16string leftover = join_path(install, name);
    if (path_exists(leftover)) (void)remove_tree(leftover);
  }
  const std::u16string folder = client_folder(install);
  for (int attempt = 1; attempt <= kRemovalAttempts; ++attempt) {
    // A running client keeps its program file open; check it first.
    if (!is_running_image(client_exe(install))) {
      for (const std::u16string& name : names) {
        const std::u16string target = join_path(install, name);
        if (path_exists(target)) continue;
        const std::uint32_t error = move_path(folder, target);
        if (error == 0) {
          aside = target;
          return true;
        }
        if (is_not_found(error)) return true;  // nothing to remove, as on a first installation
        break;
      }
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
      // What deployment tools run to remove a per-user program without a window.
      {"QuietUninstallString", "\"" + uninstaller + "\" --silencieux"},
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

  auto lock = InstallLock::acquire(install);
  if (!lock.ok()) return Failure{lock.error()};

  std::optional<std::u16string> aside;
  if (!move_client_folder_aside(install, archive, aside)) {
    return Failure{"Velmora est encore ouvert : ferme-le (et vérifie la zone de notification), puis réessaie."};
  }
  // A file of the old client held by another program stays behind in the aside folder; the
  // next setup or the uninstaller removes it.
  if (aside) (void)remove_tree(*aside);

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
