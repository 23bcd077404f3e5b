// The library's own system calls, routed through this module by Berkeley
// DB's replaceable system-call hooks (process-wide, installed once): every
// page it reads from a watched file passes the page check (common/dbcheck.h)
// before the library sees it, and the reason of a write that failed is kept,
// since the library reports most failures as a bare error.
#pragma once

struct dbcheck_file;

// Installs the hooks; later calls do nothing. Before the library's first use.
void dbio_install();

// The files the library opens from now on, until dbio_watch(nullptr), are
// read through the check `f`: a page that fails it is refused to the library
// as a read error. `f` must outlive those files' descriptors or be forgotten.
void dbio_watch(dbcheck_file* f);
// The descriptors still read through `f` are no longer checked.
void dbio_forget(const dbcheck_file* f);

// The errno of the library's last failed write (a full disk, a file-size
// limit), or 0; dbio_clear_write_error forgets it.
int dbio_write_error();
void dbio_clear_write_error();
