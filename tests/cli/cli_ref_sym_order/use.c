/* Returns helper() plus the value of counter as the exit status. */
int main(void)
{
	return helper() + counter;
}
