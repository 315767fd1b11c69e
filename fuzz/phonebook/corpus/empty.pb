[Index]

[Defaults]
_Entries=0
