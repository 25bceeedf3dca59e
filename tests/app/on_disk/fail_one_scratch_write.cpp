// Linked, with -Wl,--wrap=pwrite, into a build of the stormreach program that
// keeps every grid in a scratch file (all_grids_on_disk.cpp): the write to a
// scratch file numbered by STORMREACH_FAIL_SCRATCH_WRITE (from 1, over the
// whole run) fails as on a full disk, and every other write goes through.
// With STORMREACH_COUNT_SCRATCH_WRITES set, the program says at exit how many
// writes to scratch files it made, so that a test can fail each one in turn.
#include <errno.h>
#include <limits.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" ssize_t __real_pwrite(int fd, const void* buffer, size_t bytes, off_t offset);

namespace {

std::atomic<long> gScratchWrites{0};

// Scratch files are named Scratch<n> in the scratch folder.
bool IsScratchFile(int fd) {
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  const char* slash = std::strrchr(target, '/');
  return std::strncmp(slash ? slash + 1 : target, "Scratch", 7) == 0;
}

long WriteToFail() {
  const char* text = std::getenv("STORMREACH_FAIL_SCRATCH_WRITE");
  return text ? std::atol(text) : 0;
}

void TellScratchWrites() { std::printf(" Scratch writes: %ld\n", gScratchWrites.load()); }

[[maybe_unused]] const bool kCounting =
    std::getenv("STORMREACH_COUNT_SCRATCH_WRITES") != nullptr && std::atexit(TellScratchWrites) == 0;

}  // namespace

extern "C" ssize_t __wrap_pwrite(int fd, const void* buffer, size_t bytes, off_t offset) {
  static const long failAt = WriteToFail();
  if (IsScratchFile(fd) && ++gScratchWrites == failAt) {
    errno = ENOSPC;
    return -1;
  }
  return __real_pwrite(fd, buffer, bytes, offset);
}
