// How many threads decode members: what the user asked for with -j, or by
// default one for every processor this process may run on.
#pragma once

namespace glimo {

// The most that -j accepts; more is a typing mistake, not a machine.
inline constexpr unsigned kMostJobs = 1024;
// The most decoding threads that run, whatever -j says: each holds a
// window and its share of mapped input, which memory must bound, and few
// archives give more threads anything to do.
inline constexpr unsigned kMostDecodingThreads = 8;

// The processors this process may run on (at least 1).
unsigned AvailableProcessors();

// The decoding threads for `jobs` (0: every available processor); 1 means
// the command decodes on its own thread, as with one processor.
unsigned DecodingThreads(unsigned jobs);

}  // namespace glimo
