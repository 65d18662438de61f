#include "uninstaller/self_relocation.h"

#include <string>

#include "base/path_rules.h"
#include "base/text.h"
#include "integration/file_ops.h"
#include "integration/shell.h"
#include "integration/system.h"
#include "integration/win.h"
#include "uninstaller/removal.h"

namespace velmora {
namespace {

constexpr char16_t kCopyName[] = u"velmora-desinstallation";

// A name of our own that no other running uninstaller can hold: its process ID is ours.
std::u16string name_for_this_process(int attempt) {
  std::string suffix = "-";
  suffix += std::to_string(GetCurrentProcessId());
  if (attempt > 0) suffix.append("-").append(std::to_string(attempt));
  suffix += ".exe";
  std::u16string name = kCopyName;
  name += utf8_to_utf16(suffix);
  return name;
}

// Moves the running program's file out of the install tree: into the temporary folder, or,
// when that lies on another volume (a rename cannot cross volumes), beside the install
// directory. Returns the new path.
std::optional<std::u16string> move_out(const std::u16string& program, const std::u16string& install) {
  std::vector<std::u16string> folders = {temp_folder()};
  if (auto parent = parent_folder(install)) folders.push_back(*parent);
  for (const std::u16string& folder : folders) {
    if (folder.empty() || is_inside(folder, install)) continue;
    for (int attempt = 0; attempt < 4; ++attempt) {
      const std::u16string target = join_path(folder, name_for_this_process(attempt));
      const std::uint32_t error = move_path(program, target);
      if (error == 0) return target;
      if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
    }
  }
  return std::nullopt;
}

}  // namespace

bool hand_over_to_temporary_copy(const std::u16string& install) {
  const auto program = program_path();
  if (!program || !is_inside(*program, install)) return false;
  const std::u16string temp = temp_folder();
  // The usual name first; a copy still running under it keeps that file locked.
  for (const std::u16string& name : {std::u16string(kCopyName) + u".exe", name_for_this_process(0)}) {
    const std::u16string copy = join_path(temp, name);
    if (CopyFileExW(wide(system_path(*program)), wide(system_path(copy)), nullptr, nullptr, nullptr, 0)) {
      return shell_open(copy, u"", temp);
    }
  }
  return false;
}

Status ProgramFile::remove_installation_from_here(const InstallLayout& layout, const ProgressSink& progress) {
  const std::u16string& install = layout.install;
  std::lock_guard<std::mutex> hold(mutex_);
  std::optional<std::u16string> original;
  if (path_ && is_inside(*path_, install)) {
    if (auto moved = move_out(*path_, install)) {
      original = *path_;
      path_ = *moved;
    }
  }
  Status result = remove_installation(layout, progress);
  if (!result.ok() && original && move_path(*path_, *original) == 0) path_ = *original;
  return result;
}

}  // namespace velmora
