%{
#include <stdio.h>
int yylex(void);
void yyerror(const char *msg);
%}
%token NUMBER
%left '+' '-'
%%
expr	: expr '+' expr	{ $$ = add($1, $3); }
	| NUMBER
	;
%%
int
add(int a, int b)
{
	return a + b;
}

void
yyerror(const char *msg)
{
	fprintf(stderr, "%s\n", msg);
}
