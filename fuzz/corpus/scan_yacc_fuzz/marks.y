%%
rule: A { x(); } ;
%%
 %% not column 0
%unknown
% blank
