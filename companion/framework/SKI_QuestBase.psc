; A declaration for compiling against, not the menu framework's code: the Norvale project wrote
; it from the framework's public API documentation, so that Norvale's menu script can be
; compiled against the framework's classes. Nothing of it is compiled into a shipped file, and
; it is never shipped: players get the framework's own classes from the framework.
Scriptname SKI_QuestBase extends Quest Hidden
{The framework's base of its quest scripts.}

Event OnGameReload()
{Each time a save is loaded, and when the quest starts.}
EndEvent

Event OnVersionUpdate(Int a_version)
EndEvent

Int Function GetVersion()
    Return 0
EndFunction

Int Property CurrentVersion Auto Hidden
