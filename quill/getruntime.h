// CPU time of the process.
#ifndef QUILL_GETRUNTIME_H
#define QUILL_GETRUNTIME_H

#include <cstdint>

// User plus system CPU time used so far by the process, in microseconds.
int64_t get_run_time();

#endif
