#include "integration/file_ops.h"

#include <algorithm>

#include "base/text.h"
#include "integration/win.h"

namespace velmora {
namespace {

constexpr DWORD kSlice = 1u << 30;
// CreateDirectoryW stops at 248 characters, the rest at 260: from there on, extended form.
constexpr std::size_t kClassicLimit = 248;

// Zero-terminated system form of a path, kept alive for the call it is passed to.
class SysPath {
 public:
  explicit SysPath(const std::u16string& path) : text_(system_path(path)) {}
  operator const wchar_t*() const { return wide(text_); }

 private:
  std::u16string text_;
};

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

DirEntry entry_of(const WIN32_FIND_DATAW& found) {
  const DWORD attributes = found.dwFileAttributes;
  return {from_wide(found.cFileName), attributes,
          (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? found.dwReserved0 : 0};
}

bool clear_read_only(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(SysPath(path));
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return false;
  return SetFileAttributesW(SysPath(path), attributes & ~FILE_ATTRIBUTE_READONLY);
}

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
  if (path.size() < kClassicLimit) return path;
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

std::uint32_t create_directories(const std::u16string& dir) {
  if (dir.empty()) return 0;
  const DWORD attributes = GetFileAttributesW(SysPath(dir));
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
  if (CreateDirectoryW(SysPath(dir), nullptr)) return 0;
  DWORD error = GetLastError();
  if (error == ERROR_PATH_NOT_FOUND) {
    const auto parent = parent_folder(dir);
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
  auto open = [&] {
    return UniqueHandle(CreateFileW(SysPath(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  UniqueHandle file = open();
  if (!file) {
    const DWORD error = GetLastError();
    // A read-only file left by someone else must not block every later update.
    if (error != ERROR_ACCESS_DENIED || !clear_read_only(path)) return error;
    file = open();
    if (!file) return GetLastError();
  }
  const std::uint8_t* p = data.data();
  std::size_t left = data.size();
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

std::uint32_t delete_file(const std::u16string& path) {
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

std::uint32_t list_directory(const std::u16string& dir, const std::function<void(const DirEntry&)>& visit) {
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
  DWORD tag = 0;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // The reparse tag tells a link from other reparse points; the listing entry carries it.
    WIN32_FIND_DATAW found;
    FindHandle find(FindFirstFileExW(SysPath(path), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, 0));
    // A folder we cannot tell from a link is treated as one: its target is never emptied.
    if (!find) return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::FolderLink : EntryKind::File;
    tag = entry_of(found).reparse_tag;
  }
  return entry_kind(attributes, tag);
}

}  // namespace

std::optional<EntryKind> entry_kind_at(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(SysPath(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return kind_at(path, attributes);
}

std::uint32_t remove_tree(const std::u16string& dir) {
  const DWORD root = GetFileAttributesW(SysPath(dir));
  if (root == INVALID_FILE_ATTRIBUTES) return GetLastError();
  switch (kind_at(dir, root)) {
    case EntryKind::File: return delete_file(dir);
    case EntryKind::FolderLink: return remove_folder(dir, root);  // the link, never its target
    case EntryKind::Folder: break;
  }

  std::uint32_t first_error = 0;
  auto note = [&](std::uint32_t e) {
    if (e && !first_error) first_error = e;
  };
  note(list_directory(dir, [&](const DirEntry& entry) {
    const std::u16string path = join_path(dir, entry.name);
    switch (entry_kind(entry.attributes, entry.reparse_tag)) {
      case EntryKind::Folder: note(remove_tree(path)); break;
      case EntryKind::FolderLink: note(remove_folder(path, entry.attributes)); break;
      case EntryKind::File: note(delete_file(path)); break;
    }
  }));
  note(remove_folder(dir, root));
  return first_error;
}

std::uint32_t move_path(const std::u16string& from, const std::u16string& to) {
  return MoveFileExW(SysPath(from), SysPath(to), 0) ? 0 : GetLastError();
}

bool path_exists(const std::u16string& path) {
  return GetFileAttributesW(SysPath(path)) != INVALID_FILE_ATTRIBUTES;
}

bool is_not_found(std::uint32_t error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool is_running_image(const std::u16string& exe) {
  UniqueHandle file(CreateFileW(SysPath(exe), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  if (file) return false;
  const DWORD error = GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

}  // namespace velmora
