/* Declares api, which takes no arguments and returns an int. */
int api(void);
