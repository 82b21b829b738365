; The tests' base of a menu's parent, standing in for a framework's: a class two steps above the
; menu's script, so that a missing grandparent can be shown.
Scriptname FormsQuestBase extends Quest

Int Property Version Auto
