// Loads every file of a folder into memory, then writes them all under a target folder,
// one CreateFileW and one WriteFile each, and prints the seconds the writing took:
// the floor for an installer's disk work under this system.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// One source file: its path relative to the source root, its whole contents and its byte count.
struct File {
  std::wstring relative;
  std::unique_ptr<char[]> data;
  DWORD size = 0;
};

// Walks the folder depth first, appending every file. A failed read clears `ok` but the walk goes
// on, while a file that cannot be opened stops it at once.
bool load_tree(const std::wstring& root, const std::wstring& relative, std::vector<File>& files) {
  WIN32_FIND_DATAW found;
  const std::wstring dir = relative.empty() ? root : root + L"\\" + relative;
  HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  do {
    const std::wstring name = found.cFileName;
    // Skipping these entries keeps the walk from looping back into the same folder or climbing to
    // its parent.
    if (name == L"." || name == L"..") continue;
    const std::wstring rel = relative.empty() ? name : relative + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // The recursive call comes before `&& ok`, so it still runs after an earlier failure.
      ok = load_tree(root, rel, files) && ok;
      continue;
    }
    HANDLE in = CreateFileW((root + L"\\" + rel).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    File f{rel, nullptr, found.nFileSizeLow};
    // Empty files still get a one-byte buffer, so the pointer given to ReadFile and WriteFile is
    // never null.
    f.data.reset(new char[f.size ? f.size : 1]);
    DWORD got = 0;
    ok = ReadFile(in, f.data.get(), f.size, &got, nullptr) && got == f.size && ok;
    CloseHandle(in);
    files.push_back(std::move(f));
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return ok;
}

// Creates each ancestor folder in turn, ignoring errors for folders that already exist. The search
// starts at index 3 to skip a drive prefix: "D:\out\a\b.txt" creates "D:\out" and then "D:\out\a".
void create_parents(const std::wstring& path) {
  for (std::size_t i = path.find(L'\\', 3); i != std::wstring::npos; i = path.find(L'\\', i + 1))
    CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_files SOURCE_DIR TARGET_DIR\n");
    return 2;
  }
  std::vector<File> files;
  if (!load_tree(argv[1], L"", files)) {
    std::fprintf(stderr, "write_files: cannot read the source folder\n");
    return 1;
  }
  // The clock starts only after every file is in memory, so just the writing is timed.
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  const std::wstring target = argv[2];
  for (const File& f : files) {
    const std::wstring path = target + L"\\" + f.relative;
    create_parents(path);
    // CREATE_ALWAYS replaces any file already at the target path.
    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (out == INVALID_HANDLE_VALUE || !WriteFile(out, f.data.get(), f.size, &written, nullptr) ||
        written != f.size) {
      std::fprintf(stderr, "write_files: cannot write a file\n");
      return 1;
    }
    CloseHandle(out);
  }
  QueryPerformanceCounter(&end);
  // Elapsed seconds are the tick difference divided by the tick rate: 30,000,000 ticks at
  // 10,000,000 per second is 3 s.
  std::printf("%zu files %.6f s\n", files.size(),
              static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart);
  return 0;
}
