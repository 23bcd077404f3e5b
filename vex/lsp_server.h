// The language server's loop: messages read from the client one at a time,
// in order, on this one thread.
//
// Before a request is answered, every message that has already arrived is
// read: a $/cancelRequest for a request still waiting cancels it, and saves
// and changes of watched files only mark the index as wanting an update.
// The update (vex/index.h's, in this process, under the index's locks as
// `vex update` takes them) runs once for all of them, before the next
// request that reads the index or when no message waits. No timer decides
// anything. The readers' lock is held while a request reads the index,
// never during an update; an index changed by another process (a `vex
// update` in a terminal) is opened again before the next answer.
#pragma once

// Serves the client on the descriptors `in` and `out` until it says exit or
// goes away. Returns the exit status: 0 after shutdown and exit, else 1.
// `verbose`: the time each request took is logged (standard error).
int lsp_serve(int in, int out, bool verbose);
