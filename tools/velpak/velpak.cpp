// velpak: builds, lists and verifies VELPAK1 payload archives for release engineers.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "archive/format.h"
#include "archive/payload_archive.h"
#include "archive/payload_writer.h"

namespace fs = std::filesystem;
using velmora::PayloadArchive;

namespace {

// One file to pack: the name it gets in the archive and where it is read from on disk.
struct Item {
  std::string name;  // "/"-separated, relative to the client folder
  fs::path path;
};

int usage() {
  std::cerr << "usage: velpak pack [--threads N] CLIENT_DIR OUT\n"
               "       velpak list ARCHIVE\n"
               "       velpak verify ARCHIVE\n"
               "       velpak extract ARCHIVE OUT_DIR\n";
  return 2;
}

// Recursively collects regular files under dir into items, sorting each folder's entries by file
// name so the archive order stays the same from run to run. Prefix is empty at the top and "sub/"
// one level down. A refused entry makes the result false but does not stop the walk, so a single
// run reports every problem.
bool walk(const fs::path& dir, const std::string& prefix, std::vector<Item>& items) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(*it);
  if (ec) {
    std::cerr << "velpak: cannot list " << dir << ": " << ec.message() << "\n";
    return false;
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.path().filename().native() < b.path().filename().native();
  });
  // The archive holds only files, so an empty subfolder would be lost. The top folder gets no
  // warning because its prefix is empty.
  if (entries.empty() && !prefix.empty())
    std::cerr << "velpak: warning: empty folder " << dir << " cannot be carried, skipped\n";
  bool ok = true;
  for (const auto& entry : entries) {
    const std::string name = prefix + entry.path().filename().native();
    // symlink_status does not follow links, so a link is seen as a link and refused below rather
    // than letting its target be packed.
    const auto status = entry.symlink_status(ec);
    if (ec) {
      std::cerr << "velpak: cannot read " << entry.path() << ": " << ec.message() << "\n";
      ok = false;
    } else if (fs::is_symlink(status)) {
      std::cerr << "velpak: refused " << entry.path() << ": symbolic link\n";
      ok = false;
    } else if (fs::is_directory(status)) {
      // Folder names are checked too, so a bad folder name is reported once rather than once for
      // each file under it.
      if (std::string problem = velmora::entry_name_problem(name); !problem.empty()) {
        std::cerr << "velpak: refused " << entry.path() << ": " << problem << "\n";
        ok = false;
      } else {
        // walk comes first in the && so the subfolder is still scanned and reported after an
        // earlier failure.
        ok = walk(entry.path(), name + "/", items) && ok;
      }
    } else if (fs::is_regular_file(status)) {
      if (std::string problem = velmora::entry_name_problem(name); !problem.empty()) {
        std::cerr << "velpak: refused " << entry.path() << ": " << problem << "\n";
        ok = false;
      } else {
        items.push_back(Item{name, entry.path()});
      }
    } else {
      std::cerr << "velpak: refused " << entry.path() << ": not a regular file\n";
      ok = false;
    }
  }
  return ok;
}

bool read_file(const Item& item, std::vector<std::uint8_t>& data) {
  std::FILE* f = std::fopen(item.path.c_str(), "rb");
  if (!f) {
    std::cerr << "velpak: cannot read " << item.path << ": " << std::strerror(errno) << "\n";
    return false;
  }
  std::error_code ec;
  data.resize(fs::file_size(item.path, ec));
  const std::size_t got = std::fread(data.data(), 1, data.size(), f);
  // got != size catches a file that shrank after its size was taken, and the extra fgetc catches
  // one that grew, so a file changing mid-read is rejected rather than packed cut short.
  const bool failed = std::ferror(f) || got != data.size() || std::fgetc(f) != EOF;
  std::fclose(f);
  if (failed || ec) {
    std::cerr << "velpak: cannot read " << item.path << ": read error or file changed\n";
    return false;
  }
  return true;
}

// Walks the folder, reads every file into memory, compresses them with the given thread count, and
// writes OUT.part before renaming it onto OUT. An existing OUT is therefore replaced only by a
// complete archive. Returns 0 on success and 1 on any failure.
int pack(const fs::path& client_dir, const fs::path& out_path, unsigned threads) {
  std::error_code ec;
  if (!fs::is_directory(client_dir, ec)) {
    std::cerr << "velpak: " << client_dir << " is not a folder\n";
    return 1;
  }
  std::vector<Item> items;
  if (!walk(client_dir, "", items)) return 1;
  // The count limit is checked before any file content is read.
  if (items.size() > velmora::kMaxEntryCount) {
    std::cerr << "velpak: too many files\n";
    return 1;
  }
  std::vector<velmora::PackFile> files(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    files[i].name = items[i].name;
    // One unreadable file aborts the whole pack before anything is written.
    if (!read_file(items[i], files[i].data)) return 1;
  }
  auto entries = velmora::pack_entries(std::move(files), threads);
  if (!entries) {
    std::cerr << "velpak: compression failed\n";
    return 1;
  }

  const fs::path tmp = out_path.string() + ".part";
  std::FILE* out = std::fopen(tmp.c_str(), "wb");
  if (!out) {
    std::cerr << "velpak: cannot write " << tmp << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  // The callback reports a short fwrite as false.
  bool ok = velmora::write_payload_archive(*entries, [out](std::span<const std::uint8_t> bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  });
  // fclose runs even after a write failure, and its result counts because buffered data may only
  // fail to reach the disk on close.
  ok = (std::fclose(out) == 0) && ok;
  if (!ok) {
    std::cerr << "velpak: cannot write " << tmp << "\n";
    fs::remove(tmp, ec);
    return 1;
  }
  // OUT changes only here, after the whole archive has been written and closed.
  fs::rename(tmp, out_path, ec);
  if (ec) {
    std::cerr << "velpak: cannot write " << out_path << ": " << ec.message() << "\n";
    return 1;
  }
  return 0;
}

// Reads the entire file into bytes; only a failure to open is reported.
bool load(const fs::path& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "velpak: cannot read " << path << "\n";
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// Prints one row per entry (name padded to 48 columns, then unpacked and packed sizes), then
// totals. The summed unpacked size is printed beside the header's total_unpacked_size so a
// mismatch shows.
int list(const fs::path& path) {
  std::vector<std::uint8_t> bytes;
  if (!load(path, bytes)) return 1;
  auto parsed = velmora::parse_payload_archive(bytes);
  if (!parsed.ok()) {
    std::cout << parsed.error() << "\n";
    return 1;
  }
  std::uint64_t unpacked = 0, packed = 0;
  for (const auto& e : parsed.value().entries) {
    // The explicit length lets the name print from data() without relying on a terminating null.
    std::printf("%-48.*s %14llu %14llu\n", static_cast<int>(e.name.size()), e.name.data(),
                static_cast<unsigned long long>(e.unpacked_size),
                static_cast<unsigned long long>(e.packed.size()));
    unpacked += e.unpacked_size;
    packed += e.packed.size();
  }
  std::printf("%zu entries, %llu bytes unpacked (header: %llu), %llu bytes packed\n",
              parsed.value().entries.size(), static_cast<unsigned long long>(unpacked),
              static_cast<unsigned long long>(parsed.value().total_unpacked_size),
              static_cast<unsigned long long>(packed));
  return 0;
}

// Parses, then fully decompresses each entry and discards the result; it stops with exit code 1 at
// the first entry that fails.
int verify(const fs::path& path) {
  std::vector<std::uint8_t> bytes;
  if (!load(path, bytes)) return 1;
  auto parsed = velmora::parse_payload_archive(bytes);
  if (!parsed.ok()) {
    std::cout << parsed.error() << "\n";
    return 1;
  }
  for (const auto& e : parsed.value().entries) {
    auto data = velmora::extract_entry(e);
    if (!data.ok()) {
      std::cout << data.error() << "\n";
      return 1;
    }
  }
  std::printf("OK: %zu entries\n", parsed.value().entries.size());
  return 0;
}

// Unpacks every entry under out_dir, as the setup would lay it out.
int extract(const fs::path& path, const fs::path& out_dir) {
  std::vector<std::uint8_t> bytes;
  if (!load(path, bytes)) return 1;
  auto parsed = velmora::parse_payload_archive(bytes);
  if (!parsed.ok()) {
    std::cout << parsed.error() << "\n";
    return 1;
  }
  for (const auto& e : parsed.value().entries) {
    auto data = velmora::extract_entry(e);
    if (!data.ok()) {
      std::cout << data.error() << "\n";
      return 1;
    }
    // The "/"-separated entry name is appended to out_dir to form the target path.
    const fs::path target = out_dir / fs::path(std::string(e.name));
    std::error_code ec;
    // The error is ignored here because a missing folder makes the ofstream fail, and that failure
    // is reported below.
    fs::create_directories(target.parent_path(), ec);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.value().data.get()),
              static_cast<std::streamsize>(data.value().size));
    if (!out) {
      std::cerr << "velpak: cannot write " << target << "\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace

// Exit codes are 0 for success, 1 for failure and 2 for bad usage.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  const std::string cmd = args[0];
  args.erase(args.begin());
  if (cmd == "pack") {
    // hardware_concurrency may return 0, so the default is at least one thread.
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    // --threads is recognised only as the first argument and only when exactly two more follow,
    // e.g. "pack --threads 4 client out.pak".
    if (args.size() == 4 && args[0] == "--threads") {
      threads = static_cast<unsigned>(std::stoul(args[1]));
      args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 2) return usage();
    return pack(args[0], args[1], threads);
  }
  if (cmd == "list" && args.size() == 1) return list(args[0]);
  if (cmd == "verify" && args.size() == 1) return verify(args[0]);
  if (cmd == "extract" && args.size() == 2) return extract(args[0], args[1]);
  return usage();
}
