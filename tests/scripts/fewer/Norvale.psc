; The class Norvale with FlushBufferedExperience's second parameter left out: fewer parameters
; than the plugin registered, so the game binds nothing to it.
Scriptname Norvale Hidden

Function FlushBufferedExperience(Float daysSlept) Global Native

Function ClearBufferedExperience() Global Native
