; A quest script whose message holds a line feed: the transcript shows it as one line.
Scriptname NorvaleSleep extends Quest

Event OnInit()
    RegisterForSleep()
EndEvent

Event OnSleepStop(Bool abInterrupted)
    Debug.Notification("two\nlines")
    Norvale.FlushBufferedExperience(0.5, abInterrupted)
EndEvent
