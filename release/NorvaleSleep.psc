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

; Hands over the days slept. A stop with no start seen (the mod installed during a sleep) does
; nothing.
Event OnSleepStop(Bool abInterrupted)
    If sleeping
        Norvale.FlushBufferedExperience(Utility.GetCurrentGameTime() - sleepStart, abInterrupted)
        sleeping = false
    EndIf
EndEvent
