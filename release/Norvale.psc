; The script functions of the Norvale plugin (Norvale.dll). Compile your scripts with this file
; in the import path; all three functions are global. After an undisturbed sleep of 8 hours, say:
;     Norvale.FlushBufferedExperience(8.0 / 24.0, false)
; and to throw everything away:
;     Norvale.ClearBufferedExperience()
Scriptname Norvale Hidden

; Gives the player the skill experience held back while awake; call it when the player wakes.
; daysSlept: how long the player slept, in days (hours slept / 24.0, so 8 hours is 0.3333).
;   With bEnableSleepTimeRequirement=1 a sleep shorter than iMinHoursSleepNeeded gives back
;   only its share; otherwise the time slept does not matter.
; interrupted: true when the sleep was cut short; what is given back is then multiplied by
;   fInteruptedPenaltyPercent. Whatever is not given back stays held back.
Function FlushBufferedExperience(float daysSlept, bool interrupted) global native

; Throws away all held-back experience of every skill without giving any of it to the player.
Function ClearBufferedExperience() global native

; The skill experience held back now: the sum of the 18 skills' held-back points. It only reads,
; and writes nothing to Norvale.log, so a script may call it as often as it likes, say to show
; the player what a sleep would give back:
;     Debug.Notification("Held back: " + (Norvale.GetBufferedExperience() + 0.5) As Int)
Float Function GetBufferedExperience() global native
