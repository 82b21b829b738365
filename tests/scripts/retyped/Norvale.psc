; The class Norvale with FlushBufferedExperience taking an Int: its parameters are not those the
; plugin registered, so the game binds nothing to it.
Scriptname Norvale Hidden

Function FlushBufferedExperience(Int daysSlept, Bool interrupted) Global Native

Function ClearBufferedExperience() Global Native
