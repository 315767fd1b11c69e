[Index]
Mailbox=#
Zweite Box=#

[Defaults]
_Entries=2
User=gast

[Mailbox]
Number=0201-12345
User=anna
Pw=klartext

[Zweite Box]
Number=555
Pw=zcpw1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA
