/* assembler kept in a header */
	mov 32(%rbx), %rdi	# %rdi: not_a_variable, %rsi: nor_this
