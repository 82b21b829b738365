; The class Norvale made a quest script whose FlushBufferedExperience is a member function, not
; Global: the plugin registered a global function of that name, so the game binds nothing to it.
Scriptname Norvale extends Quest Hidden

Function FlushBufferedExperience(Float daysSlept, Bool interrupted) Native
