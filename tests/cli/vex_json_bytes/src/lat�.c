int caf(void) { return 0; } /* caf� */
int user(void) { return caf(); } /* été */
