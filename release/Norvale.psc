; The script functions of the Norvale plugin (Norvale.dll). Compile your scripts with this file
; in the import path; every function is global. After an undisturbed sleep of 8 hours, say:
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

; The value in force for one key of section [General] of Data\SKSE\Plugins\Norvale.ini, in the
; key's own unit: bEnableSleepTimeRequirement 1.0 or 0.0, iMinHoursSleepNeeded the hours, and
; fPercentRequiresSleep or fInteruptedPenaltyPercent a fraction from 0.0 to 1.0. The key's letter
; case does not matter; an unknown key gives -1.0. It writes nothing to Norvale.log.
Float Function GetSetting(String key) global native

; Puts a new value in force for one of those keys at once, as the same value in Norvale.ini
; would, and writes it into the file, so that it lasts: the flag takes bit 0 of the whole part
; of the value (1.0 on, 0.0 off), the hours the whole part's magnitude, a fraction the magnitude
; up to 1.0. False, with nothing changed, for an unknown key, a value that is not a number or
; infinite, or hours or a flag beyond the range of an Int. Each call writes one line to
; Norvale.log; if the file cannot be written the value still holds until the game closes.
;     Norvale.SetSetting("fPercentRequiresSleep", 0.5)    ; hold back half of each gain
Bool Function SetSetting(String key, Float value) global native
