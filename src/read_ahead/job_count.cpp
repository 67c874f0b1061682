/*
 * Turns a -j value into a decoding thread count between 1 and kMostDecodingThreads, counting
 * usable processors for 0.
 */
#include "read_ahead/job_count.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace glimo {

unsigned AvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  // hardware_concurrency may report 0, hence the floor of 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned DecodingThreads(unsigned jobs) {
  if (jobs == 0) jobs = AvailableProcessors();
  return std::clamp(jobs, 1u, kMostDecodingThreads);
}

}  // namespace glimo
