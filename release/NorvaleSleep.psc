; The script of the Norvale mod's quest (NorvaleQuest in Norvale.esp). At the end of each sleep
; it asks Norvale.dll to give the player the skill experience held back while awake.
Scriptname NorvaleSleep extends Quest

; When the sleep under way began, in game days, and whether one has begun and not yet ended.
; Both are kept in the saved game with the quest.
Float sleepStart = 0.0
Bool sleeping = false

; Runs once, when the quest starts. The game sends no other event until it returns, so it only
; asks for the sleep events.
Event OnInit()
    RegisterForSleep()
EndEvent

; Keeps the start the game gives rather than reading the clock here: the event may run late.
Event OnSleepStart(Float afSleepStartTime, Float afDesiredSleepEndTime)
    sleepStart = afSleepStartTime
    sleeping = true
EndEvent

; Hands over the days slept and tells the player what the night gave back and what stays held
; back, in whole points rounded to the nearest. A stop with no start seen (the mod installed
; during a sleep) does nothing. Without Norvale.dll the natives are unbound and give none, read
; as 0: no message, and the script goes on.
Event OnSleepStop(Bool abInterrupted)
    If sleeping
        Float before = Norvale.GetBufferedExperience()
        Norvale.FlushBufferedExperience(Utility.GetCurrentGameTime() - sleepStart, abInterrupted)
        sleeping = false
        Float after = Norvale.GetBufferedExperience()
        ; Adding 0.5 and dropping the fraction rounds a value of 0 or more to the nearest; a
        ; negative one (held-back points below 0) comes out below 1 and shows nothing.
        Int given = (before - after + 0.5) As Int
        Int held = (after + 0.5) As Int
        If given >= 1 && held >= 1
            Debug.Notification("You wake rested: " + given + " points of skill experience settle in; " + held + " stay held back.")
        ElseIf given >= 1
            Debug.Notification("You wake rested: " + given + " points of skill experience settle in.")
        ElseIf held >= 1
            Debug.Notification("Your sleep gave back nothing: " + held + " points of skill experience stay held back.")
        EndIf
    EndIf
EndEvent
