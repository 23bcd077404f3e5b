%{
#include <stdio.h>
static int yylex(void);
static void yyerror(const char *s) { fputs(s, stderr); }
%}
%token NUM
%left '+'
%%
expr : expr '+' term { $$ = add($1, $3); }
     | term
     ;
term : NUM ;
%%
static int
yylex(void)
{
	return getchar();
}
