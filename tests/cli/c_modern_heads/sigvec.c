/* Old-style heads, macro calls at file level and prototypes with
   attributes, as glibc writes them.  */
#include <signal.h>

extern void *malloc (size_t) __THROW __attribute_malloc__;

int
__sigvec (sig, vec, ovec)
     int sig;
     const struct sigvec *vec;
     struct sigvec *ovec;
{
  return 0;
}
libc_hidden_def (__sigvec)
weak_alias (__sigvec, sigvec)

ElfW(Addr)
_dl_lookup (int a)
{
  return a;
}
IMPL (memcpy, 1)
IMPL (memmove, 2)

static int __attribute__ ((format (printf, 1, 2)))
xprintf (const char *fmt)
{
  return 0;
}
