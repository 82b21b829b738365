; The class Norvale with a Float native that no plugin registers.
Scriptname Norvale Hidden

Float Function HeldBack() Global Native

Function FlushBufferedExperience(Float daysSlept, Bool interrupted) Global Native

Function ClearBufferedExperience() Global Native
