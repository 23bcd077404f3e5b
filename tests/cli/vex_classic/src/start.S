#include "util.h"

#define SAVE(reg) push reg

	.text
ENTRY(_start)
	xor	%ebp, %ebp
	call	_main
	call	EXT(buffer_free)
	hlt
