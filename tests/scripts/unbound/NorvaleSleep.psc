; A quest script that reads the result of a native that nothing bound: none, which a Float holds
; as 0.0, and the script goes on.
Scriptname NorvaleSleep extends Quest

Event OnInit()
    RegisterForSleep()
EndEvent

Event OnSleepStop(Bool abInterrupted)
    Float held = Norvale.HeldBack()
    If held == 0.0
        Debug.Notification("Norvale.HeldBack() gave none, held as 0.0")
    EndIf
    Norvale.FlushBufferedExperience(held + 0.5, abInterrupted)
EndEvent
