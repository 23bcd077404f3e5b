/*
 * Calls to target from nested blocks, from a local macro, after alias macros and in an old-style
 * head; table holds target.
 */
#include "rules.h"

static int
outer (int x)
{
#define TWICE(v) ((v) * 2)
  if (x)
    {
      { x = target (x); }
    }
  return TWICE (target (x));
}
libc_hidden_def (outer)
weak_alias (outer, outer_alias)

int
after_alias (int y)
{
  return target (y);
}

int
old_style (a, b)
     int a;
     char *b;
{
  return target (a);
}

int (*table[]) (int) = { target };
