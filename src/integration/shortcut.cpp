/*
 * Builds a shortcut file's bytes from UTF-8 copies of the target, folder, icon and description,
 * plus the shell's ID list for the target. It creates the link's folder, writes the bytes under a
 * work name tagged with this process, then renames them over the link.
 */
#include "integration/shortcut.h"

#include "integration/win.h"

#include <shlobj.h>

#include "base/install_layout.h"
#include "base/shortcut_layout.h"
#include "base/text.h"
#include "integration/file_ops.h"
#include "integration/system.h"

namespace velmora {

std::uint32_t write_shortcut(const std::u16string& link, const std::u16string& target,
                             const std::u16string& working_dir, const std::u16string& icon,
                             const std::string& description) {
  ShortcutContent content{utf16_to_utf8(target), utf16_to_utf8(working_dir), utf16_to_utf8(icon),
                          description, std::nullopt};
  // A null list, or one above kMaxIdListSize, leaves id_list empty; the shortcut is still written.
  if (PIDLIST_ABSOLUTE ids = ILCreateFromPathW(wide(target))) {
    const UINT size = ILGetSize(ids);
    if (size <= kMaxIdListSize) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(ids);
      content.id_list.emplace(p, p + size);
    }
    ILFree(ids);
  }
  const std::vector<std::uint8_t> bytes = shortcut_bytes(content);
  if (auto parent = parent_folder(link)) {
    // The first folder that cannot be created ends the call with its error code.
    if (const std::uint32_t error = create_directories(*parent)) return error;
  }
  // Written beside and renamed over the old one: a cut-off never leaves half a shortcut.
  const std::u16string beside = InstallLayout::beside(link, process_tag());
  if (const std::uint32_t error = write_whole_file(beside, bytes)) {
    (void)delete_file(beside);
    return error;
  }
  const std::uint32_t error = replace_file(beside, link);
  // A failed rename deletes the work file, so no copy stays beside the link.
  if (error) (void)delete_file(beside);
  return error;
}

}  // namespace velmora
