; Calls whose later argument changes the variable that an earlier one names: the cast that the
; first parameter needs is made after every argument is computed, so the call sees the change.
; Run by tests/script_machine_test.cpp.
Scriptname MachineOrder

Int v = 1

Int Function Bump()
    v = v + 10
    Return 0
EndFunction

Bool Function Flag()
    v = v + 10
    Return true
EndFunction

Float Function Pair(Float a, Int b)
    Return a + b
EndFunction

; 11.0 when v is cast after Bump() ran; 1.0 if it were cast before.
Float Function CallMember()
    Return Pair(v, Bump())
EndFunction

; MachineHelper.Twice(a, flag) is 2a, plus 100 when flag: 122.0 when v is cast after Flag() ran,
; 102.0 if it were cast before.
Float Function CallNative()
    Return MachineHelper.Twice(v, Flag())
EndFunction
