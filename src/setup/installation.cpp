#include "setup/installation.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "archive/payload_archive.h"
#include "base/path_rules.h"
#include "base/product.h"
#include "base/text.h"
#include "base/texts.h"
#include "integration/file_ops.h"
#include "integration/install_lock.h"
#include "integration/leftovers.h"
#include "integration/registration.h"
#include "integration/shortcut.h"
#include "integration/system.h"
#include "setup/embedded.h"

namespace velmora {
namespace {

// About two seconds for a client that is just closing to let go of its files.
constexpr int kRemovalAttempts = 6;
constexpr DWORD kRemovalPauseMs = 400;

std::string as_text(const std::u16string& path) {
  return utf16_to_utf8(without_extended_prefix(path));
}

bool wait_for_client_to_close(const InstallLayout& layout) {
  for (int attempt = 1; attempt <= kRemovalAttempts; ++attempt) {
    if (!is_running_image(layout.client_exe())) return true;
    if (attempt < kRemovalAttempts) Sleep(kRemovalPauseMs);
  }
  return false;
}

// What the new installation occupies while the old one is still on disk: every file
// rounded up to a 4 KiB cluster.
std::uint64_t bytes_needed(const PayloadArchive& archive, std::size_t config_size) {
  constexpr std::uint64_t kCluster = 4096;
  auto on_disk = [](std::uint64_t size) { return (size + kCluster - 1) / kCluster * kCluster; };
  std::uint64_t total = on_disk(config_size) + on_disk(embedded_uninstaller().size());
  for (const PayloadEntry& entry : archive.entries) total += on_disk(entry.unpacked_size);
  return total;
}

// The text for a folder that would not move: a running program, or the system's own reason.
std::string refused_move_text(const std::u16string& folder, std::uint32_t error) {
  if (is_in_use(error) || file_in_use_below(folder)) return std::string(texts::kStillOpen);
  return texts::cannot_replace_folder(as_text(folder), os_error_text(error));
}

// What this attempt has written under work names; until the switch, a failure removes it and
// leaves the previous installation exactly as it was (and no folder a first one created).
class Staged {
 public:
  Staged(const InstallLayout& layout, std::u16string tag)
      : layout_(layout), tag_(std::move(tag)), first_(!entry_kind_at(layout.install)) {}
  Staged(const Staged&) = delete;
  Staged& operator=(const Staged&) = delete;
  ~Staged() {
    if (committed_) return;
    (void)remove_tree(folder());
    for (const auto& [staged, target] : files_) (void)delete_file(staged);
    if (first_) (void)remove_tree(layout_.install);
  }

  const std::u16string& tag() const { return tag_; }
  std::u16string folder() const { return layout_.staging_folder(tag_); }
  // Where an entry (or the file for target) is written until the switch.
  std::u16string place(const std::u16string& target, bool in_client) {
    if (in_client) return join_path(folder(), target.substr(layout_.client_folder().size() + 1));
    files_.emplace_back(InstallLayout::beside(target, tag_), target);
    return files_.back().first;
  }
  const std::vector<std::pair<std::u16string, std::u16string>>& files() const { return files_; }
  void commit() { committed_ = true; }

 private:
  const InstallLayout& layout_;
  std::u16string tag_;
  bool first_;
  bool committed_ = false;
  std::vector<std::pair<std::u16string, std::u16string>> files_;  // (written, target)
};

// The new file takes the target's name in one rename. A target that a running program holds
// (an installed uninstaller waiting for its turn) is renamed aside first, as Windows allows for
// a running program's file; a file held open otherwise stays, and the error says it is in use.
std::uint32_t put_in_place(const std::u16string& written, const std::u16string& target,
                           std::u16string_view tag) {
  const std::uint32_t error = replace_file(written, target);
  if (error == 0 || !file_in_use(target)) return error;
  const std::u16string aside = InstallLayout::set_aside(target, tag);
  if (move_path(target, aside) == 0) {
    if (move_path(written, target) == 0) return 0;
    (void)move_path(aside, target);
  }
  return ERROR_SHARING_VIOLATION;
}

// The old client aside in one rename, the new one in its place in another. Until the first
// succeeds nothing has changed; when the second fails, the first is undone.
Status switch_client(const InstallLayout& layout, const Staged& staged) {
  const std::u16string client = layout.client_folder(), aside = layout.aside_folder(staged.tag());
  bool had_client = entry_kind_at(client).has_value();
  if (had_client) {
    std::uint32_t error = 0;
    for (int attempt = 1; attempt <= kRemovalAttempts; ++attempt) {
      // A running client keeps its program file open; Windows would refuse the rename.
      error = is_running_image(layout.client_exe()) ? ERROR_SHARING_VIOLATION
                                                    : move_path(client, aside);
      if (error == 0 || is_not_found(error)) break;
      if (attempt < kRemovalAttempts) Sleep(kRemovalPauseMs);
    }
    if (is_not_found(error))
      had_client = false;
    else if (error != 0)
      return Failure{refused_move_text(client, error)};
  }
  if (const std::uint32_t error = move_path(staged.folder(), client)) {
    if (had_client) (void)move_path(aside, client);
    return Failure{texts::cannot_replace_folder(as_text(client), os_error_text(error))};
  }
  return {};
}

std::u16string entry_path(const std::u16string& install, std::string_view name) {
  std::u16string path = install;
  for (std::string_view piece : split(name, '/')) path = join_path(path, utf8_to_utf16(piece));
  return path;
}

std::vector<UninstallValue> registration_values(const InstallLayout& layout,
                                                std::uint64_t total_unpacked) {
  const std::string uninstaller = as_text(layout.uninstaller());
  return {
      {"DisplayName", std::string(kDisplayName)},
      {"DisplayVersion", std::string(kDisplayVersion)},
      {"Publisher", std::string(kPublisher)},
      {"DisplayIcon", as_text(layout.icon())},
      {"InstallLocation", as_text(layout.install)},
      {"UninstallString", "\"" + uninstaller + "\""},
      // What deployment tools run to remove a per-user program without a window.
      {"QuietUninstallString", "\"" + uninstaller + "\" " + utf16_to_utf8(kSilentOption)},
      {"URLInfoAbout", std::string(kWebAddress)},
      {"EstimatedSize", static_cast<std::uint32_t>(total_unpacked / 1024)},
      {"NoModify", std::uint32_t{1}},
      {"NoRepair", std::uint32_t{1}},
  };
}

}  // namespace

Status run_installation(const InstallLayout& layout, const ProgressSink& progress,
                        const StartOptions& options) {
  const std::u16string& install = layout.install;

  auto parsed = parse_payload_archive(embedded_payload());
  if (!parsed.ok()) return Failure{parsed.error()};
  const PayloadArchive& archive = parsed.value();

  std::uint32_t lock_error = 0;
  const auto lock = InstallLock::acquire(install, lock_error);
  if (!lock) return Failure{texts::cannot_wait_for_other_run(os_error_text(lock_error))};
  finish_interrupted_switch(layout);
  remove_leftovers(layout);

  const std::string_view address = kWebAddress;
  const std::uint64_t needed = bytes_needed(archive, address.size());
  if (const auto free = free_space(install); free && *free < needed) {
    constexpr std::uint64_t kMo = 1 << 20;
    return Failure{texts::not_enough_room(as_text(install), (needed + kMo - 1) / kMo, *free / kMo)};
  }
  if (!wait_for_client_to_close(layout)) return Failure{std::string(texts::kStillOpen)};

  Staged staged(layout, fresh_tag(layout));
  if (const std::uint32_t error = create_directories(install)) {
    return Failure{texts::cannot_create_install_dir(as_text(install), os_error_text(error))};
  }
  if (const std::uint32_t error = create_directories(staged.folder())) {
    return Failure{texts::cannot_create_folder(as_text(staged.folder()), os_error_text(error))};
  }

  InstallProgress reports(archive.total_unpacked_size);
  for (const PayloadEntry& entry : archive.entries) {
    auto data = extract_entry(entry);
    if (!data.ok()) return Failure{data.error()};
    const auto pieces = split(entry.name, '/');
    const bool in_client =
        pieces.size() > 1 && same_file_name(utf8_to_utf16(pieces.front()), kClientFolder);
    const std::u16string target = staged.place(entry_path(install, entry.name), in_client);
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
  const std::size_t written_entries = staged.files().size();
  if (const std::uint32_t error = write_whole_file(
          staged.place(layout.config_file(), false),
          {reinterpret_cast<const std::uint8_t*>(address.data()), address.size()})) {
    return Failure{texts::cannot_write_settings(os_error_text(error))};
  }
  if (const std::uint32_t error =
          write_whole_file(staged.place(layout.uninstaller(), false), embedded_uninstaller())) {
    return Failure{texts::cannot_write_uninstaller(os_error_text(error))};
  }

  if (Status switched = switch_client(layout, staged); !switched.ok()) return switched;
  staged.commit();

  // Each file replaces the old one in one rename; what is left beside goes with the next run.
  for (std::size_t i = 0; i < staged.files().size(); ++i) {
    const auto& [written, target] = staged.files()[i];
    if (const std::uint32_t error = put_in_place(written, target, staged.tag())) {
      const std::string text = os_error_text(error);
      if (i < written_entries) return Failure{texts::cannot_write(as_text(target), text)};
      if (target == layout.config_file()) return Failure{texts::cannot_write_settings(text)};
      return Failure{texts::cannot_write_uninstaller(text)};
    }
  }

  for (const ShortcutLocation& location : layout.shortcuts) {
    if (location.folder == KnownFolder::Desktop && !options.desktop_shortcut) continue;
    if (const std::uint32_t error =
            write_shortcut(location.path, layout.client_exe(), layout.client_folder(),
                           layout.icon(), std::string(texts::kShortcutDescription))) {
      return Failure{texts::cannot_write_shortcut(as_text(location.path), os_error_text(error))};
    }
  }

  Status registered;
  switch (register_uninstall(layout.uninstall_key,
                             registration_values(layout, archive.total_unpacked_size))) {
    case Registration::Written: break;
    case Registration::KeyRefused: registered = Failure{std::string(texts::kCannotRegister)}; break;
    case Registration::ValueRefused:
      registered = Failure{std::string(texts::kRegistrationRefused)};
      break;
  }
  // A file of the old client held by another program stays behind; the next run removes it.
  (void)remove_tree(layout.aside_folder(staged.tag()));
  return registered;
}

}  // namespace velmora
