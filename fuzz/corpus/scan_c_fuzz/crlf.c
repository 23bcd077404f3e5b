int a(void)
{
  return b();
}
#define CRLF(x) x
