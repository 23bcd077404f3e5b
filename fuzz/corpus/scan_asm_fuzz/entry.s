#include <asm.h>
#define FOO(x) x
#define BAR 1
#define BAZ (2)
ENTRY(start)
	movl $0, %eax
	call _helper
	call EXT(init)
	call SYMBOL_NAME(run)
	call C_LABEL(main)
	call foo
ALTENTRY(alt)
NENTRY(nent)
GLOBAL_ENTRY(glob)
JSBENTRY(jsb)
ENTRY (spaced)
	ret
