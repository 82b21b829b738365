; A script for an alias: it counts its OnInit and the loads it hears of.
Scriptname FormsAliasScript extends ReferenceAlias

Int inits = 0
Int loads = 0

Event OnInit()
    inits = inits + 1
EndEvent

Event OnPlayerLoadGame()
    loads = loads + 1
    Debug.Notification("alias load " + loads)
EndEvent
