; The tests' menu script, of the name the menu's quest attaches: it shows the name its game plugin
; gave its parent's property when it starts.
Scriptname NorvaleMenu extends FormsMenuBase

Int inits = 0

Event OnInit()
    inits = inits + 1
    Debug.Notification("menu " + ModName + " starts, OnInit " + inits)
EndEvent
