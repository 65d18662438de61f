#include "uninstaller/interactive.h"

#include <optional>

#include "integration/install_layout.h"
#include "integration/path_rules.h"
#include "integration/shell.h"
#include "integration/text.h"
#include "integration/win.h"
#include "ui/escape.h"
#include "ui/host.h"
#include "ui/page.h"
#include "uninstaller/removal.h"

namespace velmora {
namespace {

std::optional<std::u16string> program_path() {
  std::u16string buffer(MAX_PATH, u'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(buffer.data()),
                                       static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

bool hand_over_to_temporary_copy(const std::u16string& install) {
  const auto program = program_path();
  if (!program || !is_inside(*program, install)) return false;
  const std::u16string temp = temp_folder();
  const std::u16string copy = join_path(temp, u"velmora-desinstallation.exe");
  if (!CopyFileExW(wide(*program), wide(copy), nullptr, nullptr, nullptr, 0)) return false;
  return shell_open(copy, u"", temp);
}

void uninstall_worker(HostProxy proxy, bool) {
  const Status result = remove_installation(proxy);
  send_script(proxy, result.ok() ? std::string("done()")
                                 : "failed(" + quote_for_script(result.error()) + ")");
}

int run_interactive_uninstaller(const std::u16string& install) {
  const std::string page = fill_page(uninstall_page_values(utf16_to_utf8(install)));
  HostHooks hooks;
  hooks.worker = uninstall_worker;
  const std::string failure = run_host("Désinstallation d'Velmora", page, hooks);
  show_error(failure);
  return 0;
}

}  // namespace velmora
