%{
#include <stdio.h>
static int helper(int x) { return x; }
%}
%union { int num; char *str; }
%token <num> NUMBER
%token PLUS MINUS
%left PLUS MINUS
%right '='
%nonassoc UMINUS
%type <num> expr
%start input
%term OLD
%%
input: /* empty */
	| input expr '\n' { printf("%d\n", $2); }
	;
expr: NUMBER { $$ = $1; }
	| expr PLUS expr { $$ = compute($1, $3); }
	| '{' expr '}' { $$ = $2; }
	;
%%
int main(void) { return yyparse(); }
static void yyerror(const char *s) { fprintf(stderr, "%s\n", s); }
