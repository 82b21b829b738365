; The class Norvale with FlushBufferedExperience returning a Float: the plugin registered it with
; no result, so the game binds nothing to it.
Scriptname Norvale Hidden

Float Function FlushBufferedExperience(Float daysSlept, Bool interrupted) Global Native

Function ClearBufferedExperience() Global Native
