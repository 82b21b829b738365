; The tests' stand-in, of the framework's name, for the script on the menu quest's player alias:
; it counts the loads it hears of and shows each.
Scriptname SKI_PlayerLoadGameAlias extends ReferenceAlias

Int loads = 0

Event OnPlayerLoadGame()
    loads = loads + 1
    Debug.Notification("the player alias hears load " + loads)
EndEvent
