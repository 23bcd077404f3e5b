int Entry(void) { return 1; }
