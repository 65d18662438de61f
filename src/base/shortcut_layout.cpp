#include "base/shortcut_layout.h"

#include "base/text.h"

namespace velmora {
namespace {

class Writer {
 public:
  void u8(std::uint8_t v) { out.push_back(v); }
  void u16(std::uint16_t v) { le(v, 2); }
  void u32(std::uint32_t v) { le(v, 4); }
  void zeros(std::size_t n) { out.insert(out.end(), n, 0); }
  void bytes(const std::vector<std::uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); }
  void utf16(const std::u16string& s) {
    for (char16_t c : s) u16(c);
  }
  void counted(const std::string& text) {
    const std::u16string s = utf8_to_utf16(text);
    u16(static_cast<std::uint16_t>(s.size()));
    utf16(s);
  }
  std::vector<std::uint8_t> out;

 private:
  void le(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
};

// One byte per character: ASCII as itself, anything else as "?".
std::string ascii_path(const std::u16string& path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char16_t c = path[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('?');
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < path.size() && path[i + 1] >= 0xDC00 &&
          path[i + 1] <= 0xDFFF)
        ++i;
    }
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> shortcut_bytes(const ShortcutContent& content) {
  const bool has_ids = content.id_list && content.id_list->size() <= kMaxIdListSize;
  Writer w;
  // Header.
  w.u32(0x4C);
  static constexpr std::uint8_t kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                  0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  for (std::uint8_t b : kLinkClsid) w.u8(b);
  w.u32(has_ids ? 0xD7 : 0xD6);  // HasLinkInfo, HasName, HasWorkingDir, HasIconLocation, IsUnicode
  w.u32(0x20);                   // FILE_ATTRIBUTE_ARCHIVE
  w.zeros(8 * 3 + 4 + 4);        // times, file size, icon index
  w.u32(1);                      // SW_SHOWNORMAL
  w.zeros(2 + 2 + 4 + 4);
  if (has_ids) {
    w.u16(static_cast<std::uint16_t>(content.id_list->size()));
    w.bytes(*content.id_list);
  }
  // Link information: a local path, both as one byte per character and as UTF-16.
  const std::u16string target = utf8_to_utf16(content.target);
  const std::string local = ascii_path(target);
  const std::uint32_t a = static_cast<std::uint32_t>(local.size() + 1);
  const std::uint32_t u = static_cast<std::uint32_t>(2 * (target.size() + 1));
  w.u32(56 + a + u);
  w.u32(0x24);
  w.u32(1);  // VolumeIDAndLocalBasePath
  w.u32(0x24);
  w.u32(0x35);
  w.u32(0);
  w.u32(0x35 + a);
  w.u32(0x36 + a);
  w.u32(0x36 + a + u);
  w.u32(0x11);  // VolumeID: fixed drive, no serial, empty label
  w.u32(3);
  w.u32(0);
  w.u32(0x10);
  w.u8(0);
  for (char c : local) w.u8(static_cast<std::uint8_t>(c));
  w.u8(0);
  w.u8(0);  // empty common path suffix
  w.utf16(target);
  w.u16(0);
  w.u16(0);
  // String data, then the terminal block.
  w.counted(content.description);
  w.counted(content.working_dir);
  w.counted(content.icon);
  w.u32(0);
  return std::move(w.out);
}

}  // namespace velmora
