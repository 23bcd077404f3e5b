/* Entry points of a small runtime. */
#include <asm/linkage.h>

#define SAVE(reg)	pushl reg
#define RESTORE (reg)	popl reg
#define FRAME_SIZE 16

	.text
ENTRY(rt_start)
	xorl	%ebp, %ebp
	call	_rt_main
	call	EXT(rt_exit)
ALTENTRY(rt_start_alt) ENTRY(not_first)
NENTRY(rt_nested, 4)
GLOBAL_ENTRY(rt_global)
JSBENTRY(rt_jsb)
entry(lower_case)
label:	ENTRY(after_label)
	ENTRY(indented)
	call	C_LABEL(rt_trap)
	call	SYMBOL_NAME(rt_missing)
	call	__rt_double
	call	rt_plain
