// Conditional assembly: the .if family, .else, .elseif and .endif, with a
// stack of frames that the statement reader consults before each statement.
#ifndef SMITHY_COND_H
#define SMITHY_COND_H

void s_if(int op);
void s_ifdef(int negate);
void s_ifc(int negate);
void s_ifeqs(int negate);
void s_ifb(int test_blank);
void s_elseif(int op);
void s_else(int arg);
void s_endif(int arg);

// 1 when the statement whose first character was just read is to be skipped.
int ignore_input();
// Reports the innermost frame opened at expansion level `level' or deeper
// (-1: the end of all input).
void cond_finish_check(int level);
// Pops the frames opened at expansion level `level' or deeper (.exitm).
void cond_exit_macro(int level);
// The conditional handlers that MRI alignment leaves alone.
bool cond_handler_exempt_from_mri_align(void (*handler)(int));

#endif
