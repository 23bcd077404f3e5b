%{
int yylex (void);
%}
%%
expr: NUM { target (4); }
    ;
%%
int yyerror (const char *s) { return target (5); }
