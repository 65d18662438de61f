#include "program/program.h"

#include <algorithm>
#include <memory>

#include "base/account.h"
#include "base/start_options.h"
#include "base/texts.h"
#include "base/text.h"
#include "integration/account.h"
#include "integration/dll_search.h"
#include "integration/shell.h"
#include "integration/system.h"
#include "integration/system_folders.h"
#include "ui/page_protocol.h"

namespace velmora {
namespace {

// The service-account refusal, before anything is touched. An account that cannot be read is
// not refused: the check guards against deployment tools, it must not stop a user whose token
// query fails for a reason of its own.
Status check_running_account() {
  const std::optional<std::u16string> sid = running_account_sid();
  if (sid && is_service_account(*sid)) return Failure{std::string(texts::kServiceAccount)};
  return {};
}

}  // namespace

int run_program(const Program& program) {
  restrict_dll_search();
  const std::vector<std::u16string> args = command_line_arguments();
  // Shared with the workers, which may outlive this frame's use of it.
  const auto layout = std::make_shared<const InstallLayout>(current_install_layout());

  // Before anything is touched: no hand-over copy, no lock, no file, no key.
  const Status account = check_running_account();
  if (has_option(args, kSilentOption)) {
    if (!account.ok()) {
      write_error_line(account.error());
      return 1;
    }
    const StartOptions options =
        program.silent_options ? program.silent_options(args) : StartOptions{};
    const Status result = program.procedure(*layout, ignore_progress, options);
    if (result.ok()) return 0;
    write_error_line(result.error());
    return 1;
  }

  if (account.ok() && program.hand_over && program.hand_over(*layout)) return 0;
  PageValues values = program.page_values(*layout);
  HostHooks hooks;
  if (!account.ok()) {
    // The page opens on the refusal; its retry refuses again.
    values.failure = account.error();
    hooks.worker = [account](HostProxy proxy, StartOptions) {
      send_script(proxy, outcome_script(account));
    };
  } else {
    hooks.worker = [procedure = program.procedure, layout](HostProxy proxy, StartOptions options) {
      const ProgressSink to_page = [&proxy](double fraction) {
        send_script(proxy, progress_script(fraction));
      };
      send_script(proxy, outcome_script(procedure(*layout, to_page, options)));
    };
    if (program.launch_client) {
      hooks.launch_client = [launch = program.launch_client, layout] { launch(*layout); };
    }
  }
  const std::string page = fill_page(values);
  if (const Status hosted = run_host(std::string(program.title), page, hooks); !hosted.ok())
    show_error(texts::kErrorBoxTitle, hosted.error());
  return 0;
}

}  // namespace velmora
