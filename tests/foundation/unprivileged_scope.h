// Tests of outputs that may not be written: a process running as root may
// write a read-only file, so such tests act as an unprivileged user.
#pragma once

#include <sys/types.h>
#include <unistd.h>

namespace stormreach::test_support {

// While it lives, a process running as root acts as an unprivileged user, for
// whom permission bits hold (root may write a read-only file); for anyone
// else it changes nothing.
class UnprivilegedScope {
 public:
  UnprivilegedScope() {
    if (::geteuid() != 0) return;
    constexpr uid_t kNobody = 65534;
    if (::setegid(kNobody) != 0) return;
    if (::seteuid(kNobody) != 0) {
      (void)::setegid(0);
      return;
    }
    dropped_ = true;
  }
  ~UnprivilegedScope() {
    if (!dropped_) return;
    (void)::seteuid(0);
    (void)::setegid(0);
  }
  UnprivilegedScope(const UnprivilegedScope&) = delete;
  UnprivilegedScope& operator=(const UnprivilegedScope&) = delete;

 private:
  bool dropped_ = false;
};

}  // namespace stormreach::test_support
