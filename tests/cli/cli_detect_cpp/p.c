/* class template virtual operator */
const char *s = "class";
int plain(void) { return 0; }
