// File-system operations on Windows paths; each returns 0 or the system error code.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/path_rules.h"

namespace velmora {

// The path as handed to the system: past the classic 260-character limit it takes the
// extended-length form, which needs no system policy; shorter paths go as they are.
std::u16string system_path(const std::u16string& path);

// The extended-length form of the path made full: names are then taken exactly as written,
// so an entry whose name ends in a dot or a space, as a listing returns it, can be reached.
std::u16string exact_path(const std::u16string& path);

// Creates the folder and every missing folder above it; an existing folder is fine.
std::uint32_t create_directories(const std::u16string& dir);

// Creates or truncates the file and writes it whole; a read-only, hidden or system file is
// overwritten too.
std::uint32_t write_whole_file(const std::u16string& path, std::span<const std::uint8_t> data);

// Deletes one file or link (never its target), read-only ones too.
std::uint32_t delete_file(const std::u16string& path);

// Deletes a folder and everything below it without following links or junctions; when the
// folder itself is a link or junction, only the link goes. Goes on past failures and returns
// the first error; a missing folder gives its not-found error.
std::uint32_t remove_tree(const std::u16string& dir);

// Renames a file or folder; an existing target is never replaced.
std::uint32_t move_path(const std::u16string& from, const std::u16string& to);

// Renames a file over another in one step; a read-only, hidden or system target is replaced too.
std::uint32_t replace_file(const std::u16string& from, const std::u16string& to);

// Copies a file, replacing the target.
std::uint32_t copy_file(const std::u16string& from, const std::u16string& to);

// The bytes the volume holding the path grants the current user; the path need not exist yet.
std::optional<std::uint64_t> free_space(const std::u16string& path);

// The path as the system resolves it (another drive letter for the same folder, a link, a
// short name all give one text), in full form; for a path that does not exist yet, its
// deepest existing folder is resolved and the rest kept.
std::u16string final_path(const std::u16string& path);

// The long form of a full path whose folders exist (8.3 names expanded); the rest kept.
std::u16string long_path(const std::u16string& path);

// One entry of a folder listing ("." and ".." left out).
struct DirEntry {
  std::u16string name;
  std::uint32_t attributes;
  std::uint32_t reparse_tag;  // 0 unless the entry is a reparse point
};

// Calls visit for each entry in the order the system returns them; returns the error when
// the folder cannot be listed.
std::uint32_t list_directory(const std::u16string& dir,
                             const std::function<void(const DirEntry&)>& visit);

// What lies at the path itself, links not followed; nothing when nothing is there.
std::optional<EntryKind> entry_kind_at(const std::u16string& path);

// Anything at the path, following links.
bool path_exists(const std::u16string& path);

bool is_not_found(std::uint32_t error);

// Which file a path names: the same for every name and every spelling of one file, and
// unchanged when the file is renamed.
struct FileIdentity {
  std::uint32_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> file_identity(const std::u16string& path);

// A sharing or lock violation: another program has the file open.
bool is_in_use(std::uint32_t error);

// Whether another program has the file open so that it cannot be deleted or written: a
// running program's file, or a file held open without delete sharing.
bool file_in_use(const std::u16string& path);

// The first file below the folder that another program has open, if any.
std::optional<std::u16string> file_in_use_below(const std::u16string& dir);

// A running program keeps its file open as an image, so opening it for writing fails with a
// sharing or lock violation. Any other failure (a folder of that name, a read-only file, a
// dangling link, nothing there) does not mean that it runs.
bool is_running_image(const std::u16string& exe);

}  // namespace velmora
