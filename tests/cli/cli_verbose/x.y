%{
%}
%%
expr: NUM ;
%%
int helper(int a) { return a; }
