#include "scanner/cond_track.h"

void cond_track(cond_state*, int) {}
bool cond_is_directive(int) { return false; }
