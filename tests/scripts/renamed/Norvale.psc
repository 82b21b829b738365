; The class Norvale with FlushBufferedExperience misspelt: the quest's call of it finds no
; declaration, so the game binds nothing to it.
Scriptname Norvale Hidden

Function FlushBufferedExperiences(Float daysSlept, Bool interrupted) Global Native

Function ClearBufferedExperience() Global Native
