; A quest script that gives the native half a day as the text "0.5".
Scriptname NorvaleSleep extends Quest

Event OnInit()
    RegisterForSleep()
EndEvent

Event OnSleepStop(Bool abInterrupted)
    Norvale.FlushBufferedExperience("0.5", abInterrupted)
EndEvent
