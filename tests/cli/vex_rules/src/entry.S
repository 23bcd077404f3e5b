#define ALIAS target
	.text
ENTRY (asm_entry)
	call target
asm_label:
	ret
