// One installation or removal at a time on an install directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

// A per-user named lock, held by the installation and the removal procedures from their first
// change on disk to their last. Without it a setup and an uninstaller started together both
// report success over a half-removed client. A lock left by a killed process is taken over.
class InstallLock {
 public:
  // Waits as long as another run holds the lock. Nothing, with the system's error code, only
  // when the system cannot give it.
  static std::optional<InstallLock> acquire(const std::u16string& install, std::uint32_t& error);

  InstallLock(InstallLock&& other) noexcept : mutex_(other.mutex_) { other.mutex_ = nullptr; }
  InstallLock& operator=(InstallLock&&) = delete;
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;
  ~InstallLock();

 private:
  explicit InstallLock(void* mutex) : mutex_(mutex) {}
  void* mutex_;
};

}  // namespace velmora
