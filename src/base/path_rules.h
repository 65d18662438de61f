// Path rules that need no Windows call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The folder part of a path, or nothing when the path has no separator.
std::optional<std::u16string> parent_folder(const std::u16string& path);

// Whether a listing descends into an entry: a folder that is not a link or junction
// (a reparse point whose tag has the name-surrogate bit).
bool should_descend(std::uint32_t attributes, std::uint32_t reparse_tag);

// What removing an entry means: a file (or file link) is deleted, a folder link or junction
// is removed itself and never emptied, a real folder is emptied first.
enum class EntryKind { File, FolderLink, Folder };
EntryKind entry_kind(std::uint32_t attributes, std::uint32_t reparse_tag);

// Whether path lies inside dir, compared component by component: "\" and "/" both
// separate, repeated separators and "." do not count, and letter case does not matter,
// as in Windows file names.
bool is_inside(const std::u16string& path, const std::u16string& dir);

// Whether two file names are equal as Windows compares them: without regard to letter case.
bool same_file_name(std::u16string_view a, std::u16string_view b);

// A drive path ("C:\...") or a UNC path ("\\server\share..."): anything else depends on
// the current folder or drive.
bool is_absolute_path(std::u16string_view path);

// The base folder of the install directory: the local application-data folder, else the
// LOCALAPPDATA variable when it holds an absolute path (an empty or relative one would
// install into wherever the program was started), else the temporary folder.
std::u16string install_base(const std::optional<std::u16string>& known_local,
                            const std::optional<std::u16string>& local_variable,
                            const std::u16string& temp);

// The name of the per-user lock that runs on one install directory share: the same for every
// spelling Windows treats as the same folder, different for other folders.
std::u16string install_lock_name(const std::u16string& install);

// One spelling per folder, without asking the system: "\\?\" dropped, "/" read as "\",
// "." and ".." resolved, repeated separators and trailing dots and spaces of each component
// dropped (Windows drops them too), the drive letter in upper case. Only for drive and UNC
// paths; anything else comes back as it is.
std::u16string full_form(std::u16string_view path);

// The display form of a path handed to the system in extended-length form.
std::u16string without_extended_prefix(std::u16string_view path);

// The extended-length form of a full path, which lifts the 260-character limit: "\\?\C:\..."
// or "\\?\UNC\server\share...". Other paths, and paths already in that form, come back as they are.
std::u16string extended_length_path(const std::u16string& full_path);

// The last name of a path, trailing separators ignored ("C:\a\b\" gives "b"); the whole
// path when it has no separator.
std::u16string_view last_component(std::u16string_view path);

}  // namespace velmora
