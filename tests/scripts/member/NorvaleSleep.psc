; A quest script that calls the member native it inherits from Norvale on itself.
Scriptname NorvaleSleep extends Norvale

Event OnInit()
    RegisterForSleep()
EndEvent

Event OnSleepStop(Bool abInterrupted)
    FlushBufferedExperience(0.5, abInterrupted)
EndEvent
