// Exit hooks: functions run, newest first, when the program ends through xexit.
#ifndef QUILL_XATEXIT_H
#define QUILL_XATEXIT_H

// Registers function; the first call installs the hook runner in xexit.
// 0, or -1 when no room could be allocated (the function is not registered).
int xatexit(void (*function)());

// Runs the registered functions, newest first.
void xatexit_cleanup();

#endif
