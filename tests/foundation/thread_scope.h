// Tests that compare results on several thread counts set OpenMP's count for
// a scope and leave the count as they found it.
#pragma once

#include <omp.h>

namespace stormreach::test_support {

// Sets the OpenMP threads for a scope.
class Threads {
 public:
  explicit Threads(int n) : before_(omp_get_max_threads()) { omp_set_num_threads(n); }
  ~Threads() { omp_set_num_threads(before_); }
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;

 private:
  int before_;
};

}  // namespace stormreach::test_support
