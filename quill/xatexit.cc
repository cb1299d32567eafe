// Exit hooks run by xexit, newest first.
#include "quill/xatexit.h"

#include "quill/quill.h"

#include <cstdlib>

namespace {

// Keeps exit hooks in a list of 32-slot blocks, newest block first, which xexit walks backwards
// through the runner that the first registration installs in xexit_cleanup.
struct xatexit_block {
  xatexit_block *next;  // older block
  int count;
  void (*fns[32])();
};

xatexit_block first_block;
xatexit_block *xatexit_head = &first_block;

void run_hooks(int) { xatexit_cleanup(); }

}  // namespace

int xatexit(void (*function)()) {
  if (xexit_cleanup == nullptr) xexit_cleanup = run_hooks;
  xatexit_block *block = xatexit_head;
  // The static first block takes 32 hooks without malloc; the 33rd needs a new block and fills its
  // slot 0.
  if (block->count >= 32) {
    xatexit_block *fresh = static_cast<xatexit_block *>(malloc(sizeof(xatexit_block)));
    if (fresh == nullptr) return -1;
    fresh->count = 0;
    fresh->next = block;
    xatexit_head = block = fresh;
  }
  block->fns[block->count++] = function;
  return 0;
}

void xatexit_cleanup() {
  for (xatexit_block *block = xatexit_head; block != nullptr; block = block->next)
    for (int i = block->count; i-- > 0;) block->fns[i]();
}
