#include "integration/file_ops.h"

#include <algorithm>

#include "integration/text.h"
#include "integration/win.h"

namespace velmora {
namespace {

constexpr DWORD kSlice = 1u << 30;

}  // namespace

std::uint32_t create_directories(const std::u16string& dir) {
  if (dir.empty()) return 0;
  const DWORD attributes = GetFileAttributesW(wide(dir));
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
  if (CreateDirectoryW(wide(dir), nullptr)) return 0;
  DWORD error = GetLastError();
  if (error == ERROR_PATH_NOT_FOUND) {
    const auto parent = parent_folder(dir);
    if (parent && *parent != dir) {
      if (const std::uint32_t parent_error = create_directories(*parent)) return parent_error;
      if (CreateDirectoryW(wide(dir), nullptr)) return 0;
      error = GetLastError();
    }
  }
  if (error == ERROR_ALREADY_EXISTS) {
    const DWORD again = GetFileAttributesW(wide(dir));
    if (again != INVALID_FILE_ATTRIBUTES && (again & FILE_ATTRIBUTE_DIRECTORY)) return 0;
  }
  return error;
}

std::uint32_t write_whole_file(const std::u16string& path, std::span<const std::uint8_t> data) {
  UniqueHandle file(CreateFileW(wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return GetLastError();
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
  if (DeleteFileW(wide(path))) return 0;
  const DWORD error = GetLastError();
  if (error != ERROR_ACCESS_DENIED) return error;
  const DWORD attributes = GetFileAttributesW(wide(path));
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    SetFileAttributesW(wide(path), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (DeleteFileW(wide(path))) return 0;
    SetFileAttributesW(wide(path), attributes);  // the first error stands
  }
  return error;
}

std::uint32_t remove_tree(const std::u16string& dir) {
  const DWORD root = GetFileAttributesW(wide(dir));
  if (root == INVALID_FILE_ATTRIBUTES) return GetLastError();
  if (!(root & FILE_ATTRIBUTE_DIRECTORY)) return delete_file(dir);

  std::uint32_t first_error = 0;
  auto note = [&](std::uint32_t e) {
    if (e && !first_error) first_error = e;
  };
  WIN32_FIND_DATAW found;
  const std::u16string pattern = join_path(dir, u"*");
  HANDLE find = FindFirstFileExW(wide(pattern), FindExInfoBasic, &found, FindExSearchNameMatch,
                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::u16string name = from_wide(found.cFileName);
      if (name == u"." || name == u"..") continue;
      const std::u16string path = join_path(dir, name);
      const DWORD attributes = found.dwFileAttributes;
      const DWORD tag = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? found.dwReserved0 : 0;
      if (should_descend(attributes, tag)) {
        note(remove_tree(path));
      } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A link or junction to a folder: remove the link, never what it points to.
        if (!RemoveDirectoryW(wide(path))) note(GetLastError());
      } else {
        note(delete_file(path));
      }
    } while (FindNextFileW(find, &found));
    FindClose(find);
  } else {
    note(GetLastError());
  }
  if (!RemoveDirectoryW(wide(dir))) {
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED && (root & FILE_ATTRIBUTE_READONLY)) {
      SetFileAttributesW(wide(dir), root & ~FILE_ATTRIBUTE_READONLY);
      if (!RemoveDirectoryW(wide(dir))) note(error);
    } else {
      note(error);
    }
  }
  return first_error;
}

bool path_exists(const std::u16string& path) {
  return GetFileAttributesW(wide(path)) != INVALID_FILE_ATTRIBUTES;
}

bool is_not_found(std::uint32_t error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool is_free_to_replace(const std::u16string& exe) {
  if (!path_exists(exe)) return true;
  UniqueHandle file(CreateFileW(wide(exe), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  return static_cast<bool>(file);
}

}  // namespace velmora
