#include "integration/install_lock.h"

#include "base/path_rules.h"
#include "integration/file_ops.h"
#include "integration/win.h"

namespace velmora {

std::optional<InstallLock> InstallLock::acquire(const std::u16string& install,
                                                std::uint32_t& error) {
  // Every spelling of the folder (another drive letter, a short name) takes the same lock.
  const std::u16string name = install_lock_name(final_path(install));
  HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(name));
  if (!mutex) {
    error = GetLastError();
    return std::nullopt;
  }
  // WAIT_ABANDONED: the holder died mid-run; the lock is ours and the next run starts afresh.
  const DWORD waited = WaitForSingleObject(mutex, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    error = waited == WAIT_FAILED ? GetLastError() : ERROR_INVALID_HANDLE;
    CloseHandle(mutex);
    return std::nullopt;
  }
  return InstallLock(mutex);
}

InstallLock::~InstallLock() {
  if (!mutex_) return;
  ReleaseMutex(static_cast<HANDLE>(mutex_));
  CloseHandle(static_cast<HANDLE>(mutex_));
}

}  // namespace velmora
