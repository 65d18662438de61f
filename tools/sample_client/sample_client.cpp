// Generates the sample client folder: the 25 files of the shipped client, small by
// default, or at their shipped sizes with realistic, deterministic content (--full).
// With --real-bytes DIR (a browser build of the engine the client ships, such as Debian's
// /usr/lib/chromium), --full takes machine code and data files from there instead of
// generating them: generated code-like bytes are far more literal-heavy than real code,
// which makes them slower to inflate and harder to pack than the shipped client.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/shipped_content.h"

namespace fs = std::filesystem;

namespace {

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t next() {
    s_ ^= s_ >> 12;
    s_ ^= s_ << 25;
    s_ ^= s_ >> 27;
    return s_ * 0x2545F4914F6CDD1Dull;
  }
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }

 private:
  std::uint64_t s_;
};

std::uint64_t seed_of(std::string_view name) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Machine-code-like bytes: frequent instruction patterns with random operands,
// packing to a little under half with DEFLATE, as compiled code does.
void append_code(std::string& out, std::uint64_t size, Rng& rng) {
  static std::vector<std::string> phrases = [] {
    Rng r(42);
    std::vector<std::string> p(2048);
    for (auto& s : p) {
      s.resize(2 + r.below(7));
      for (auto& c : s) c = static_cast<char>(r.below(4) == 0 ? 0 : r.below(256));
    }
    return p;
  }();
  while (out.size() < size) {
    // Skewed choice: a few patterns are very common, most are rare.
    const std::uint32_t a = rng.below(2048), b = rng.below(2048);
    out += phrases[(static_cast<std::uint64_t>(a) * b) >> 11];
    const std::uint32_t operand = rng.below(16);
    if (operand < 3) {
      for (std::uint32_t k = 0; k < 1 + operand / 2; ++k)
        out.push_back(static_cast<char>(rng.below(256)));
    }
  }
  out.resize(size);
}

void append_text(std::string& out, std::uint64_t size, Rng& rng, bool markup) {
  static const char* words[] = {"the",          "of",
                                "and",          "to",
                                "in",           "software",
                                "license",      "copyright",
                                "permission",   "without",
                                "warranty",     "notice",
                                "provided",     "source",
                                "binary",       "forms",
                                "with",         "or",
                                "are",          "that",
                                "this",         "list",
                                "conditions",   "following",
                                "disclaimer",   "redistribution",
                                "use",          "modification",
                                "must",         "retain",
                                "above",        "authors",
                                "contributors", "may",
                                "be",           "used",
                                "endorse",      "promote",
                                "products",     "derived",
                                "from",         "specific",
                                "prior",        "written",
                                "implied",      "merchantability",
                                "fitness",      "particular",
                                "purpose",      "event",
                                "shall",        "liable",
                                "direct",       "indirect",
                                "damages",      "function",
                                "const",        "return",
                                "window",       "electron",
                                "velmora",      "serveur",
                                "vocal",        "salon",
                                "aventure",     "module",
                                "require",      "exports",
                                "options",      "true",
                                "false"};
  constexpr std::size_t count = sizeof words / sizeof words[0];
  std::size_t column = 0;
  while (out.size() < size) {
    if (markup && rng.below(40) == 0) out += rng.below(2) ? "<p>" : "</a></li>\n<li><a href=\"#";
    const std::uint32_t a = rng.below(count), b = rng.below(count);
    const char* w = words[(static_cast<std::uint64_t>(a) * b) / count];
    out += w;
    column += std::string_view(w).size() + 1;
    if (column > 72) {
      out += "\n";
      column = 0;
    } else {
      out += rng.below(12) == 0 ? ", " : " ";
    }
  }
  out.resize(size);
}

void append_random(std::string& out, std::uint64_t size, Rng& rng) {
  while (out.size() < size) out.push_back(static_cast<char>(rng.below(256)));
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Offset of an ELF64 file's ".rodata" section: from there on the main binary holds
// constants and code, as a Windows image does, and not the relocation table that a
// position-independent ELF program carries in front (megabytes of near-identical records).
std::uint64_t elf_rodata_offset(std::ifstream& in) {
  auto read_at = [&](std::uint64_t offset, void* to, std::size_t n) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char*>(to), static_cast<std::streamsize>(n));
    return static_cast<bool>(in);
  };
  unsigned char header[64];
  if (!read_at(0, header, sizeof header) || std::memcmp(header,
                                                        "\x7f"
                                                        "ELF\x02\x01",
                                                        6) != 0)
    return 0;
  auto u16 = [](const unsigned char* p) { return static_cast<std::uint64_t>(p[0] | p[1] << 8); };
  auto u64 = [](const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
  };
  const std::uint64_t shoff = u64(header + 0x28), shentsize = u16(header + 0x3A);
  const std::uint64_t shnum = u16(header + 0x3C), shstrndx = u16(header + 0x3E);
  if (shentsize < 64 || shstrndx >= shnum) return 0;
  std::vector<unsigned char> sections(shnum * shentsize);
  if (!read_at(shoff, sections.data(), sections.size())) return 0;
  const unsigned char* names_header = &sections[shstrndx * shentsize];
  std::string names(std::min<std::uint64_t>(u64(names_header + 0x20), 1 << 20), '\0');
  if (!read_at(u64(names_header + 0x18), names.data(), names.size())) return 0;
  for (std::uint64_t i = 0; i < shnum; ++i) {
    const unsigned char* sh = &sections[i * shentsize];
    const std::uint64_t name =
        sh[0] | sh[1] << 8 | sh[2] << 16 | static_cast<std::uint64_t>(sh[3]) << 24;
    if (name < names.size() && std::strcmp(names.c_str() + name, ".rodata") == 0)
      return u64(sh + 0x18);
  }
  return 0;
}

// Real bytes for --full: one stream of machine code handed out in disjoint slices (so that
// no two files share content a solid compressor could exploit), and the data files that the
// engine ships under the same names.
class RealBytes {
 public:
  explicit RealBytes(fs::path dir)
      : dir_(std::move(dir)), code_(dir_ / "chromium", std::ios::binary) {
    if (code_) code_.seekg(static_cast<std::streamoff>(elf_rodata_offset(code_)));
  }
  bool ok() const { return static_cast<bool>(code_); }

  // Appends the next slice of code, up to `size` bytes in all; fewer at the stream's end.
  void append_code(std::string& out, std::uint64_t size) { append_from(code_, out, size); }

  // Appends the start of the engine's file of the same name, if it has one.
  void append_file(std::string& out, std::string_view name, std::uint64_t size) {
    std::ifstream in(dir_ / fs::path(std::string(name.substr(name.find('/') + 1))),
                     std::ios::binary);
    if (in) append_from(in, out, size);
  }

 private:
  static void append_from(std::istream& in, std::string& out, std::uint64_t size) {
    const std::size_t at = out.size();
    out.resize(size);
    in.read(out.data() + at, static_cast<std::streamsize>(size - at));
    out.resize(at + static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  }

  fs::path dir_;
  std::ifstream code_;
};

std::string content(std::string_view name, std::uint64_t size, const std::string& client_exe,
                    RealBytes* real) {
  Rng rng(seed_of(name));
  std::string out;
  out.reserve(size);
  if (name == "electron/Velmora.exe") {
    out = client_exe;  // a real program: extra bytes after its image are ignored by the loader
    if (real && out.size() < size) real->append_code(out, size);
    if (out.size() < size) append_code(out, size, rng);
    return out;
  }
  if (real && ends_with(name, ".dll")) {
    real->append_code(out, size);
  } else if (real && (ends_with(name, ".pak") || ends_with(name, ".bin") ||
                      ends_with(name, ".dat") || ends_with(name, "_icd.json"))) {
    real->append_file(out, name, size);
  }
  if (out.size() == size) return out;
  if (name == "electron/version") return std::string("35.2.0").substr(0, size);
  if (ends_with(name, ".png") || ends_with(name, ".ico")) {
    append_random(out, size / 2, rng);
    append_code(out, size, rng);
  } else if (ends_with(name, ".html")) {
    append_text(out, size, rng, true);
  } else if (ends_with(name, ".js") || ends_with(name, ".json") || ends_with(name, "LICENSE")) {
    append_text(out, size, rng, false);
  } else {
    append_code(out, size, rng);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool full = false;
  std::string exe_path, out_dir, real_dir;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--full") {
      full = true;
    } else if (a == "--exe" && i + 1 < argc) {
      exe_path = argv[++i];
    } else if (a == "--real-bytes" && i + 1 < argc) {
      real_dir = argv[++i];
    } else if (out_dir.empty()) {
      out_dir = a;
    } else {
      out_dir.clear();
      break;
    }
  }
  if (out_dir.empty() || exe_path.empty()) {
    std::cerr << "usage: velmora-sample-client [--full [--real-bytes ENGINE_DIR]] --exe "
                 "STANDIN_CLIENT.exe "
                 "OUT_DIR\n";
    return 2;
  }
  std::unique_ptr<RealBytes> real;
  if (!real_dir.empty()) {
    real = std::make_unique<RealBytes>(real_dir);
    if (!full || !real->ok()) {
      std::cerr
          << "velmora-sample-client: --real-bytes needs --full and a folder with the engine's "
             "\"chromium\" binary\n";
      return 2;
    }
  }
  std::ifstream exe_in(exe_path, std::ios::binary);
  if (!exe_in) {
    std::cerr << "velmora-sample-client: cannot read " << exe_path << "\n";
    return 1;
  }
  const std::string client_exe((std::istreambuf_iterator<char>(exe_in)), {});

  std::error_code ec;
  fs::remove_all(out_dir, ec);
  for (const auto& f : velmora::kShippedContent) {
    const std::string_view name = f.name;
    std::string bytes;
    if (full) {
      bytes = content(name, f.unpacked_size, client_exe, real.get());
    } else if (name == "electron/Velmora.exe") {
      bytes = client_exe;
    } else {
      bytes = content(name, std::min<std::uint64_t>(f.unpacked_size, 64 + seed_of(name) % 2000),
                      client_exe, nullptr);
    }
    const fs::path path = fs::path(out_dir) / name;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::cerr << "velmora-sample-client: cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
