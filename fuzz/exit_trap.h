// Turns a program's exit into a return to the fuzz harness, so that a
// program that gives up on a bad input with a message and a status (what it
// is allowed to do) is not taken for a crash.  Only calls made while a trap
// is armed are caught; any other exit goes to the C library.
#ifndef VEXA_FUZZ_EXIT_TRAP_H
#define VEXA_FUZZ_EXIT_TRAP_H

#include <dlfcn.h>

#include <csetjmp>

namespace fuzz {

inline jmp_buf *exit_trap;

}  // namespace fuzz

extern "C" void exit(int status) noexcept {
  if (fuzz::exit_trap != nullptr) {
    jmp_buf *trap = fuzz::exit_trap;
    fuzz::exit_trap = nullptr;
    longjmp(*trap, 1);
  }
  typedef void (*exit_fn)(int);
  exit_fn real = (exit_fn)dlsym(RTLD_NEXT, "exit");
  real(status);
  __builtin_unreachable();
}

// Runs BODY; true when it returned, false when it called exit.
#define FUZZ_TRAP_EXIT(body)             \
  ([&]() -> bool {                       \
    jmp_buf trap;                        \
    if (setjmp(trap) != 0) return false; \
    fuzz::exit_trap = &trap;             \
    body;                                \
    fuzz::exit_trap = nullptr;           \
    return true;                         \
  }())

#endif
