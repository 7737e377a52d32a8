T
3 1
0	'Si'	1.0	1.0
6	'(Si)'	2.0	1.0
0 Si 3 1
0	'x'	1	1
1 1 2 2.0 0 1 1 1.0
ModelOpt
	0 0 5
FitParms
	1 0 -1 3 0 1 1 0.1 -1
	continue

F(t)
1 2
	>> 0 0
End F(t)