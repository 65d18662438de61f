#include "integration/install_lock.h"

#include "base/path_rules.h"
#include "base/text.h"
#include "base/texts.h"
#include "integration/file_ops.h"
#include "integration/system.h"
#include "integration/win.h"

namespace velmora {
namespace {

std::string lock_failure(std::uint32_t error) { return texts::cannot_wait_for_other_run(os_error_text(error)); }

}  // namespace

Result<InstallLock> InstallLock::acquire(const std::u16string& install) {
  // Every spelling of the folder (another drive letter, a short name) takes the same lock.
  const std::u16string name = install_lock_name(final_path(install));
  HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(name));
  if (!mutex) return Failure{lock_failure(GetLastError())};
  // WAIT_ABANDONED: the holder died mid-run; the lock is ours and the next run starts afresh.
  const DWORD waited = WaitForSingleObject(mutex, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    const DWORD error = waited == WAIT_FAILED ? GetLastError() : ERROR_INVALID_HANDLE;
    CloseHandle(mutex);
    return Failure{lock_failure(error)};
  }
  return InstallLock(mutex);
}

InstallLock::~InstallLock() {
  if (!mutex_) return;
  ReleaseMutex(static_cast<HANDLE>(mutex_));
  CloseHandle(static_cast<HANDLE>(mutex_));
}

}  // namespace velmora
