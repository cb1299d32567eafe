// CPU time of the process.
#include "quill/getruntime.h"

#include <sys/resource.h>

int64_t get_run_time() {
  struct rusage usage;
  // A failure is reported as zero time.
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  // Seconds widen to 64 bits before scaling; 1.5 s user plus 0.25 s system gives 1750000.
  return (int64_t{usage.ru_utime.tv_sec} + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}
