/* A small call graph: top calls mid and leaf, mid calls leaf twice, ping and pong call each other,
   and hook points to leaf. */
int leaf(int x)
{
	return x + 1;
}

int mid(int x)
{
	return leaf(x) + leaf(x + 1);
}

int top(int x)
{
	return mid(x) * leaf(x);
}

int ping(int n);

int pong(int n)
{
	return n ? ping(n - 1) : 0;
}

int ping(int n)
{
	return n ? pong(n - 1) : 1;
}

int table[] = { 0, 1 };
int (*hook)(int) = leaf;
