/*
 * Wraps the Windows file calls the install and removal procedures use. Each returns 0 or a Windows
 * error code instead of throwing. Every path passes through SysPath and system_path, which switch
 * to extended-length form from 248 characters on, so deep install trees still work. Several
 * operations retry once after clearing read-only, hidden or system attributes on
 * ERROR_ACCESS_DENIED. In test mode, environment hooks read once into a static can inject a
 * failure code per operation and path substring, or imitate refusals Windows makes and Wine does
 * not. remove_tree and file_in_use_below walk folders through list_directory and entry_kind and
 * never descend into links or junctions.
 */
#include "integration/file_ops.h"

#include <algorithm>

#include "base/text.h"
#include "integration/system.h"
#include "integration/win.h"

namespace velmora {
namespace {

// WriteFile takes a DWORD count, so data is written in slices of at most 1 GiB. A 3 GiB buffer
// takes three calls.
constexpr DWORD kSlice = 1u << 30;
// CreateDirectoryW stops at 248 characters, the rest at 260: from there on, extended form.
constexpr std::size_t kClassicLimit = 248;

// Zero-terminated system form of a path, kept alive for the call it is passed to.
class SysPath {
 public:
  // system_path runs once per SysPath. A temporary SysPath lives until the end of the full
  // expression holding the call, so the pointer it yields stays valid for that call only.
  explicit SysPath(const std::u16string& path) : text_(system_path(path)) {}
  operator const wchar_t*() const { return wide(text_); }

 private:
  std::u16string text_;
};

// Owns a search handle, which must be closed with FindClose rather than CloseHandle. Copying is
// deleted so the handle is closed exactly once.
class FindHandle {
 public:
  explicit FindHandle(HANDLE h) : h_(h) {}
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  ~FindHandle() {
    if (h_ != INVALID_HANDLE_VALUE) FindClose(h_);
  }
  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// dwReserved0 holds the reparse tag only when the reparse-point attribute is set. Otherwise the
// tag is 0, so entry_kind never mistakes a plain entry for a link.
DirEntry entry_of(const WIN32_FIND_DATAW& found) {
  const DWORD attributes = found.dwFileAttributes;
  return {from_wide(found.cFileName), attributes,
          (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? found.dwReserved0 : 0};
}

// Read-only, hidden and system: the attributes clear_in_the_way removes before a retry.
constexpr DWORD kInTheWay = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Attributes that make Windows refuse to overwrite or replace a file, cleared.
bool clear_in_the_way(const std::u16string& path) {
  // Returns false when the path is missing or has none of these attributes. Callers then keep
  // their first error instead of retrying for nothing.
  const DWORD attributes = GetFileAttributesW(SysPath(path));
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & kInTheWay)) return false;
  return SetFileAttributesW(SysPath(path), attributes & ~kInTheWay);
}

// Test hooks, read only in test mode (VELMORA_TEST_ROOT set), never in a user's run.
// VELMORA_TEST_WINDOWS_RULES: refuse what Windows refuses and Wine allows (overwriting a
// hidden or system file with plain attributes, renaming a folder with a file open inside).
// VELMORA_TEST_FAULT="operation:text:code": that operation on a path containing the text
// fails with the code, as a full disk or a refused folder would.
struct TestHooks {
  // Set by VELMORA_TEST_WINDOWS_RULES: makes write_whole_file, replace_file and move_path refuse
  // what Windows would refuse.
  bool windows_rules = false;
  // The operation name ("mkdir", "write", "delete", "move", "copy") and the path substring that
  // together trigger an injected fault.
  std::u16string fault_operation, fault_text;
  // The code to return; 0 means no fault is injected.
  std::uint32_t fault_code = 0;
};

const TestHooks& test_hooks() {
  // Built once, on first use, from the environment. Variables changed later in the run are not
  // seen.
  static const TestHooks hooks = [] {
    TestHooks h;
    if (!environment_variable(u"VELMORA_TEST_ROOT")) return h;
    h.windows_rules = environment_variable(u"VELMORA_TEST_WINDOWS_RULES").has_value();
    if (auto fault = environment_variable(u"VELMORA_TEST_FAULT")) {
      // The operation ends at the first colon and the code starts after the last, so the text may
      // itself hold colons. For example, "write:C:\x:5" gives operation "write", text "C:\x" and
      // code 5.
      const std::size_t first = fault->find(u':'), last = fault->rfind(u':');
      if (first != std::u16string::npos && last > first) {
        h.fault_operation = fault->substr(0, first);
        h.fault_text = fault->substr(first + 1, last - first - 1);
        h.fault_code =
            static_cast<std::uint32_t>(std::stoul(utf16_to_utf8(fault->substr(last + 1))));
      }
    }
    return h;
  }();
  return hooks;
}

// Returns 0, meaning "go ahead", unless a fault code is set, the operation matches exactly, and
// the path contains the text.
std::uint32_t injected(std::u16string_view operation, const std::u16string& path) {
  const TestHooks& h = test_hooks();
  if (h.fault_code == 0 || operation != h.fault_operation) return 0;
  return path.find(h.fault_text) != std::u16string::npos ? h.fault_code : 0;
}

// Windows refuses to remove a read-only folder with access denied. In that case the bit is cleared
// and removal tried once more. If that also fails, the first error is returned.
std::uint32_t remove_folder(const std::u16string& dir, DWORD attributes) {
  if (RemoveDirectoryW(SysPath(dir))) return 0;
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY)) {
    SetFileAttributesW(SysPath(dir), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (RemoveDirectoryW(SysPath(dir))) return 0;
  }
  return error;
}

}  // namespace

std::u16string system_path(const std::u16string& path) {
  if (path.starts_with(u"\\\\?\\") || path.starts_with(u"\\\\.\\")) return path;
  if (path.size() < kClassicLimit) return path;
  return exact_path(path);
}

// GetFullPathNameW returns the length without terminator when the buffer is large enough, and the
// required size with terminator when it is not. The loop grows the buffer until the first case. On
// failure the path comes back unchanged.
std::u16string exact_path(const std::u16string& path) {
  if (path.starts_with(u"\\\\?\\") || path.starts_with(u"\\\\.\\")) return path;
  std::u16string full(path.size() + MAX_PATH, u'\0');
  for (;;) {
    const DWORD n = GetFullPathNameW(wide(path), static_cast<DWORD>(full.size()),
                                     reinterpret_cast<wchar_t*>(full.data()), nullptr);
    if (n == 0) return path;
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n + 1);
  }
  return extended_length_path(full);
}

// An empty path and an existing folder both succeed at once. ERROR_PATH_NOT_FOUND creates the
// parents recursively, then retries. ERROR_ALREADY_EXISTS counts as success only when a folder
// really stands there; if a file does, the error is returned.
std::uint32_t create_directories(const std::u16string& dir) {
  if (dir.empty()) return 0;
  if (const std::uint32_t error = injected(u"mkdir", dir)) return error;
  const DWORD attributes = GetFileAttributesW(SysPath(dir));
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
  if (CreateDirectoryW(SysPath(dir), nullptr)) return 0;
  DWORD error = GetLastError();
  if (error == ERROR_PATH_NOT_FOUND) {
    const auto parent = parent_folder(dir);
    // Recursion stops when there is no parent, or when the parent equals the path itself.
    if (parent && *parent != dir) {
      if (const std::uint32_t parent_error = create_directories(*parent)) return parent_error;
      if (CreateDirectoryW(SysPath(dir), nullptr)) return 0;
      error = GetLastError();
    }
  }
  if (error == ERROR_ALREADY_EXISTS) {
    const DWORD again = GetFileAttributesW(SysPath(dir));
    if (again != INVALID_FILE_ATTRIBUTES && (again & FILE_ATTRIBUTE_DIRECTORY)) return 0;
  }
  return error;
}

std::uint32_t write_whole_file(const std::u16string& path, std::span<const std::uint8_t> data) {
  // CREATE_ALWAYS creates the file or truncates an existing one. Share mode 0 keeps other openers
  // out while the data is written.
  auto open = [&] {
    return UniqueHandle(CreateFileW(SysPath(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  if (const std::uint32_t error = injected(u"write", path)) return error;
  UniqueHandle file;
  const DWORD existing = GetFileAttributesW(SysPath(path));
  // Under the Windows-rules hook, an existing hidden or system target is refused with access
  // denied, as Windows does when it is opened with FILE_ATTRIBUTE_NORMAL. That sends the test down
  // the same clear-and-retry path a user's run takes.
  const bool refused = test_hooks().windows_rules && existing != INVALID_FILE_ATTRIBUTES &&
                       (existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  if (!refused) file = open();
  if (!file) {
    const DWORD error = refused ? ERROR_ACCESS_DENIED : GetLastError();
    // A read-only, hidden or system file left by someone else must not block every update.
    if (error != ERROR_ACCESS_DENIED || !clear_in_the_way(path)) return error;
    file = open();
    if (!file) return GetLastError();
  }
  const std::uint8_t* p = data.data();
  std::size_t left = data.size();
  // Loops over partial writes. A write reporting zero bytes returns ERROR_WRITE_FAULT rather than
  // looping forever.
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, kSlice));
    DWORD written = 0;
    if (!WriteFile(file.get(), p, chunk, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    p += written;
    left -= written;
  }
  return 0;
}

// Only access denied leads to clearing the read-only bit. If the second delete still fails, the
// original attributes are restored and the first error is returned.
std::uint32_t delete_file(const std::u16string& path) {
  if (const std::uint32_t error = injected(u"delete", path)) return error;
  if (DeleteFileW(SysPath(path))) return 0;
  const DWORD error = GetLastError();
  if (error != ERROR_ACCESS_DENIED) return error;
  const DWORD attributes = GetFileAttributesW(SysPath(path));
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    SetFileAttributesW(SysPath(path), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (DeleteFileW(SysPath(path))) return 0;
    SetFileAttributesW(SysPath(path), attributes);  // the first error stands
  }
  return error;
}

// Visits every entry except "." and "..", in the order the system lists them. FindExInfoBasic
// skips short names. An error opening the search, such as a missing folder, is returned before any
// visit.
std::uint32_t list_directory(const std::u16string& dir,
                             const std::function<void(const DirEntry&)>& visit) {
  WIN32_FIND_DATAW found;
  FindHandle find(FindFirstFileExW(SysPath(join_path(dir, u"*")), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (!find) return GetLastError();
  do {
    DirEntry entry = entry_of(found);
    if (entry.name == u"." || entry.name == u"..") continue;
    visit(entry);
  } while (FindNextFileW(find.get(), &found));
  return 0;
}

namespace {

// What lies at a path whose attributes are known.
EntryKind kind_at(const std::u16string& path, DWORD attributes) {
  // Without the reparse-point attribute the tag stays 0, so entry_kind judges by the folder
  // attribute alone.
  DWORD tag = 0;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // The reparse tag tells a link from other reparse points; the listing entry carries it.
    WIN32_FIND_DATAW found;
    FindHandle find(FindFirstFileExW(SysPath(path), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, 0));
    // A folder we cannot tell from a link is treated as one: its target is never emptied.
    if (!find)
      return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::FolderLink : EntryKind::File;
    tag = entry_of(found).reparse_tag;
  }
  return entry_kind(attributes, tag);
}

}  // namespace

// Returns nothing when the attributes cannot be read, for example when the path does not exist.
std::optional<EntryKind> entry_kind_at(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(SysPath(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return kind_at(path, attributes);
}

// Removes a file, a link alone, or a real folder depth first. Failures do not stop the walk: every
// removable entry goes, and the first error is returned. A missing root returns GetLastError,
// which callers can test with is_not_found.
std::uint32_t remove_tree(const std::u16string& path) {
  // Listed names are used exactly as listed, so that names ending in a dot or a space go too.
  const std::u16string dir = exact_path(path);
  const DWORD root = GetFileAttributesW(SysPath(dir));
  if (root == INVALID_FILE_ATTRIBUTES) return GetLastError();
  switch (kind_at(dir, root)) {
    case EntryKind::File: return delete_file(dir);
    case EntryKind::FolderLink: return remove_folder(dir, root);  // the link, never its target
    case EntryKind::Folder: break;
  }

  // Records only the first nonzero code; later errors are dropped.
  std::uint32_t first_error = 0;
  auto note = [&](std::uint32_t e) {
    if (e && !first_error) first_error = e;
  };
  // Entries are removed during the listing. A listing error is noted like any other.
  note(list_directory(dir, [&](const DirEntry& entry) {
    const std::u16string path = join_path(dir, entry.name);
    switch (entry_kind(entry.attributes, entry.reparse_tag)) {
      case EntryKind::Folder: note(remove_tree(path)); break;
      case EntryKind::FolderLink: note(remove_folder(path, entry.attributes)); break;
      case EntryKind::File: note(delete_file(path)); break;
    }
  }));
  // Removed last because RemoveDirectoryW needs an empty folder. If any entry stayed, this fails
  // too, but the earlier error is the one reported.
  note(remove_folder(dir, root));
  return first_error;
}

// Flags 0: fails if the target exists, and does not copy across volumes. The fault hook is keyed
// on the source path.
std::uint32_t move_path(const std::u16string& from, const std::u16string& to) {
  if (const std::uint32_t error = injected(u"move", from)) return error;
  if (test_hooks().windows_rules && entry_kind_at(from) == EntryKind::Folder &&
      file_in_use_below(from)) {
    return ERROR_ACCESS_DENIED;  // Windows renames no folder with a file open inside
  }
  return MoveFileExW(SysPath(from), SysPath(to), 0) ? 0 : GetLastError();
}

// Replaces an existing target. On access denied it clears the target's read-only, hidden or system
// attributes and tries once more. The fault hook uses the "move" name and the source path.
std::uint32_t replace_file(const std::u16string& from, const std::u16string& to) {
  if (const std::uint32_t error = injected(u"move", from)) return error;
  const DWORD existing = GetFileAttributesW(SysPath(to));
  const bool refused = test_hooks().windows_rules && existing != INVALID_FILE_ATTRIBUTES &&
                       (existing & FILE_ATTRIBUTE_READONLY);
  if (!refused && MoveFileExW(SysPath(from), SysPath(to), MOVEFILE_REPLACE_EXISTING)) return 0;
  const DWORD error = refused ? ERROR_ACCESS_DENIED : GetLastError();
  if (error != ERROR_ACCESS_DENIED || !clear_in_the_way(to)) return error;
  return MoveFileExW(SysPath(from), SysPath(to), MOVEFILE_REPLACE_EXISTING) ? 0 : GetLastError();
}

// Fails when the copy cannot be made. The fault hook is keyed on the destination, unlike move and
// replace.
std::uint32_t copy_file(const std::u16string& from, const std::u16string& to) {
  if (const std::uint32_t error = injected(u"copy", to)) return error;
  return CopyFileExW(SysPath(from), SysPath(to), nullptr, nullptr, nullptr, 0) ? 0 : GetLastError();
}

namespace {

// The deepest part of the path that exists, and what follows it.
std::pair<std::u16string, std::u16string> split_existing(const std::u16string& path) {
  // Walks up until a path exists. Example: with only C:\a present, "C:\a\b\c" gives {"C:\a",
  // "b\c"}. An empty first member means nothing along the path exists.
  std::u16string existing = path, rest;
  while (GetFileAttributesW(SysPath(existing)) == INVALID_FILE_ATTRIBUTES) {
    const auto parent = parent_folder(existing);
    if (!parent || *parent == existing) return {std::u16string(), path};
    // The ends_with check avoids doubling the separator when the parent is a root that already
    // ends in "\".
    rest = existing.substr(parent->size() + (parent->ends_with(u'\\') ? 0 : 1)) +
           (rest.empty() ? u"" : u"\\") + rest;
    existing = *parent;
  }
  return {existing, rest};
}

}  // namespace

// Asks about the nearest existing folder, so a not-yet-created install directory still gets an
// answer. The value is what is available to the calling user, which quotas can reduce.
std::optional<std::uint64_t> free_space(const std::u16string& path) {
  const auto [existing, rest] = split_existing(path);
  if (existing.empty()) return std::nullopt;
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(SysPath(existing), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

// Resolves the existing part through an open handle, which follows links and junctions and gives
// the stored letter case. It then appends the part that does not exist yet and normalizes the
// whole with full_form.
std::u16string final_path(const std::u16string& path) {
  const auto [existing, rest] = split_existing(path);
  if (existing.empty()) return full_form(path);
  // Access 0 only queries the object. FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at
  // all.
  UniqueHandle handle(CreateFileW(SysPath(existing), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  std::u16string resolved;
  if (handle) {
    std::u16string buffer(MAX_PATH, u'\0');
    // Same sizing rule as GetFullPathNameW: a result not below the buffer size is the required
    // size, terminator included.
    for (;;) {
      const DWORD n =
          GetFinalPathNameByHandleW(handle.get(), reinterpret_cast<wchar_t*>(buffer.data()),
                                    static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
      if (n == 0) break;
      if (n < buffer.size()) {
        resolved = buffer.substr(0, n);
        break;
      }
      buffer.resize(n + 1);
    }
  }
  // If the handle could not be opened or queried, expanding short names is the best available
  // spelling.
  if (resolved.empty()) resolved = long_path(existing);
  return full_form(rest.empty() ? resolved : join_path(resolved, rest));
}

// Expands short names in the existing part only; the rest is appended as given. Any failure
// returns the path unchanged.
std::u16string long_path(const std::u16string& path) {
  const auto [existing, rest] = split_existing(path);
  if (existing.empty()) return path;
  std::u16string buffer(MAX_PATH, u'\0');
  for (;;) {
    const DWORD n = GetLongPathNameW(wide(existing), reinterpret_cast<wchar_t*>(buffer.data()),
                                     static_cast<DWORD>(buffer.size()));
    // On failure the whole input comes back as given.
    if (n == 0) return path;
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(n + 1);
  }
  return rest.empty() ? buffer : join_path(buffer, rest);
}

bool path_exists(const std::u16string& path) {
  return GetFileAttributesW(SysPath(path)) != INVALID_FILE_ATTRIBUTES;
}

// Both codes mean "nothing there": a missing file, or a missing folder on the way to it.
bool is_not_found(std::uint32_t error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, not its target. The volume serial and file
// index then identify one object however it is spelled.
std::optional<FileIdentity> file_identity(const std::u16string& path) {
  UniqueHandle file(CreateFileW(
      SysPath(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || !GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

bool is_in_use(std::uint32_t error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

bool file_in_use(const std::u16string& path) {
  // Delete access meets a handle opened without delete sharing; write access meets a
  // running program's image, which Wine maps with delete sharing.
  for (DWORD access : {DWORD(DELETE), DWORD(GENERIC_WRITE)}) {
    UniqueHandle file(CreateFileW(SysPath(path), access,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // Only sharing and lock violations count. A missing file or access denied means "not in use"
    // here.
    if (!file && is_in_use(GetLastError())) return true;
  }
  return false;
}

// Stops checking once one file is found; the remaining listing callbacks return at once. Links and
// junctions are not followed, and listing errors are ignored.
std::optional<std::u16string> file_in_use_below(const std::u16string& dir) {
  std::optional<std::u16string> found;
  const std::u16string root = exact_path(dir);
  std::function<void(const std::u16string&)> walk = [&](const std::u16string& folder) {
    (void)list_directory(folder, [&](const DirEntry& entry) {
      if (found) return;
      const std::u16string path = join_path(folder, entry.name);
      if (entry_kind(entry.attributes, entry.reparse_tag) == EntryKind::Folder) {
        walk(path);
      } else if (file_in_use(path)) {
        found = path;
      }
    });
  };
  walk(root);
  return found;
}

// With full sharing asked for, only a conflicting holder such as a mapped running image can make
// this open fail with a sharing or lock violation. A successful open or any other error gives
// false.
bool is_running_image(const std::u16string& exe) {
  UniqueHandle file(CreateFileW(SysPath(exe), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  if (file) return false;
  return is_in_use(GetLastError());
}

}  // namespace velmora
