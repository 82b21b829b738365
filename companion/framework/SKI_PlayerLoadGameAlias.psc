; A declaration for compiling against, not the menu framework's code: the Norvale project wrote
; it from the framework's public API documentation. Nothing of it is compiled into a shipped
; file, and it is never shipped: the framework ships its own.
Scriptname SKI_PlayerLoadGameAlias extends ReferenceAlias Hidden
{On a reference alias filled with the player: makes the menu's quest reload after each load.}

Event OnPlayerLoadGame()
EndEvent
