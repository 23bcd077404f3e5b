}}
int broken( { ) ;
{ { compute(1);
'unterminated
"string \" with
escapes" a\
b /* comment
spanning */ c // line comment
x = 0x1Fu + 1.5e10 + _9a;
