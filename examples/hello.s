# A static PowerPC program for Linux user mode: write a greeting, exit 0.
	.section .text
	.globl	_start
	.type	_start, @function
_start:
	li	0, 4		# write(1, msg, len)
	li	3, 1
	lis	4, msg@ha
	addi	4, 4, msg@l
	li	5, len
	sc
	li	0, 1		# exit(0)
	li	3, 0
	sc
	.size	_start, . - _start

	.section .rodata
msg:	.ascii	"Hello from the vexa toolchain\n"
	.set	len, . - msg
