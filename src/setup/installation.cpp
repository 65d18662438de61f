#include "setup/installation.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "archive/payload_archive.h"
#include "base/path_rules.h"
#include "base/text.h"
#include "base/texts.h"
#include "integration/file_ops.h"
#include "integration/install_lock.h"
#include "integration/registration.h"
#include "integration/shortcut.h"
#include "integration/system.h"
#include "setup/embedded.h"
#include "setup/product.h"

namespace velmora {
namespace {

// About two seconds for a client that is just closing to let go of its files.
constexpr int kRemovalAttempts = 6;
constexpr DWORD kRemovalPauseMs = 400;
constexpr std::size_t kAsideNames = 8;

std::string as_text(const std::u16string& path) { return utf16_to_utf8(path); }


// Aside names for the previous client folder: outside the archive's own top-level names, so
// that a leftover can never be taken for part of the new client.
std::vector<std::u16string> aside_names(const PayloadArchive& archive) {
  std::vector<std::u16string> names;
  for (int n = 1; names.size() < kAsideNames; ++n) {
    std::u16string name = u"electron.ancien";
    if (n > 1) name.append(u"-").append(utf8_to_utf16(std::to_string(n)));
    const bool clashes = std::any_of(archive.entries.begin(), archive.entries.end(), [&](const PayloadEntry& e) {
      return same_file_name(utf8_to_utf16(split(e.name, '/').front()), name);
    });
    if (!clashes) names.push_back(std::move(name));
  }
  return names;
}

// The previous client goes in one rename or not at all, so that an interrupted or refused
// removal never leaves half a client. Returns false while the client keeps running.
// What is left of an earlier aside folder (a file someone held) goes first.
bool move_client_folder_aside(const InstallLayout& layout, const PayloadArchive& archive,
                              std::optional<std::u16string>& aside) {
  const std::u16string& install = layout.install;
  const std::vector<std::u16string> names = aside_names(archive);
  for (const std::u16string& name : names) {
    const std::u16string leftover = join_path(install, name);
    if (path_exists(leftover)) (void)remove_tree(leftover);
  }
  const std::u16string folder = layout.client_folder();
  for (int attempt = 1; attempt <= kRemovalAttempts; ++attempt) {
    // A running client keeps its program file open; check it first.
    if (!is_running_image(layout.client_exe())) {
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
  for (std::string_view piece : split(name, '/')) path = join_path(path, utf8_to_utf16(piece));
  return path;
}

std::vector<UninstallValue> registration_values(const InstallLayout& layout, std::uint64_t total_unpacked) {
  const std::string uninstaller = as_text(layout.uninstaller());
  return {
      {"DisplayName", std::string(kDisplayName)},
      {"DisplayVersion", std::string(kDisplayVersion)},
      {"Publisher", std::string(kPublisher)},
      {"DisplayIcon", as_text(layout.icon())},
      {"InstallLocation", as_text(layout.install)},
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

Status run_installation(const InstallLayout& layout, const ProgressSink& progress, bool desktop_shortcut) {
  const std::u16string& install = layout.install;

  auto parsed = parse_payload_archive(embedded_payload());
  if (!parsed.ok()) return Failure{parsed.error()};
  const PayloadArchive& archive = parsed.value();

  auto lock = InstallLock::acquire(install);
  if (!lock.ok()) return Failure{lock.error()};

  std::optional<std::u16string> aside;
  if (!move_client_folder_aside(layout, archive, aside)) return Failure{std::string(texts::kStillOpen)};
  // A file of the old client held by another program stays behind in the aside folder; the
  // next setup or the uninstaller removes it.
  if (aside) (void)remove_tree(*aside);

  if (const std::uint32_t error = create_directories(install)) {
    return Failure{texts::cannot_create_install_dir(as_text(install), os_error_text(error))};
  }

  InstallProgress reports(archive.total_unpacked_size);
  for (const PayloadEntry& entry : archive.entries) {
    auto data = extract_entry(entry);
    if (!data.ok()) return Failure{data.error()};
    const std::u16string target = entry_path(install, entry.name);
    if (auto parent = parent_folder(target)) {
      if (const std::uint32_t error = create_directories(*parent)) {
        return Failure{texts::cannot_create_folder(as_text(*parent), os_error_text(error))};
      }
    }
    if (const std::uint32_t error = write_whole_file(target, data.value().bytes())) {
      return Failure{texts::cannot_write(as_text(target), os_error_text(error))};
    }
    data.value().data.reset();
    reports.entry_written(entry.unpacked_size, progress);
  }

  const std::string_view address = kWebAddress;
  if (const std::uint32_t error = write_whole_file(
          layout.config_file(), {reinterpret_cast<const std::uint8_t*>(address.data()), address.size()})) {
    return Failure{texts::cannot_write_settings(os_error_text(error))};
  }
  if (const std::uint32_t error = write_whole_file(layout.uninstaller(), embedded_uninstaller())) {
    return Failure{texts::cannot_write_uninstaller(os_error_text(error))};
  }

  for (const ShortcutLocation& location : layout.shortcuts) {
    if (location.folder == KnownFolder::Desktop && !desktop_shortcut) continue;
    Status written = write_shortcut(location.path, layout.client_exe(), layout.client_folder(), layout.icon(),
                                    std::string(texts::kShortcutDescription));
    if (!written.ok()) return Failure{texts::cannot_write_shortcut(as_text(location.path), written.error())};
  }

  return register_uninstall(layout.uninstall_key, registration_values(layout, archive.total_unpacked_size));
}

}  // namespace velmora
