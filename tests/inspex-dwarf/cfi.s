# Line rows from .loc and call-frame information from .cfi_* directives,
# for two functions.
	.file 1 "cfi.c"
	.text
	.globl f
	.type f,@function
f:
	.cfi_startproc
	.loc 1 3 0
	stwu 1,-32(1)
	.cfi_def_cfa_offset 32
	.loc 1 4 0
	mflr 0
	stw 31,28(1)
	stw 0,36(1)
	.cfi_offset 31, -4
	.cfi_offset 65, 4
	.loc 1 6 0
	lwz 0,36(1)
	mtlr 0
	.cfi_remember_state
	lwz 31,28(1)
	.cfi_restore 31
	addi 1,1,32
	.cfi_def_cfa_offset 0
	blr
	.cfi_restore_state
	.loc 1 9 0
	li 3,0
	blr
	.cfi_endproc
	.size f,.-f

	.globl g
	.type g,@function
g:
	.cfi_startproc
	.loc 1 12 0
	li 3,1
	.loc 1 13 0
	blr
	.cfi_endproc
	.size g,.-g
