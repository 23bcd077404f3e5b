ENTRY(
call
#define
ENTRY(x
call EXT(
call _
