; The tests' parent of a menu script, standing in for the menu framework's: it declares the
; property a game plugin gives the menu, so that a value for a parent's property can be shown.
Scriptname FormsMenuBase extends FormsQuestBase

String Property ModName Auto
