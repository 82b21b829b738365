; A quest script that declares the plugin's native as its own member function, without Global:
; no plugin registered a function of this class, so the call binds to nothing.
Scriptname NorvaleSleep extends Quest

Function FlushBufferedExperience(Float daysSlept, Bool interrupted) Native

Event OnInit()
    RegisterForSleep()
EndEvent

Event OnSleepStop(Bool abInterrupted)
    FlushBufferedExperience(0.5, abInterrupted)
EndEvent
