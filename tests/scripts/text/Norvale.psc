; The class Norvale as another mod's author might have it: daysSlept a String. A script compiled
; against it hands the native a String, which the game converts to the Float that the compiled
; Norvale.pex in Data\Scripts declares.
Scriptname Norvale Hidden

Function FlushBufferedExperience(String daysSlept, Bool interrupted) Global Native

Function ClearBufferedExperience() Global Native
