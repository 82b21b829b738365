; A declaration for compiling against, not the menu framework's code: the Norvale project wrote
; it from the framework's public API documentation, so that Norvale's menu script can be
; compiled against it. Declarations only, with empty or trivial bodies: a script that extends
; this class names it as its parent, and nothing of this file is compiled into a shipped file.
; It is never shipped: at run time the game uses the framework's own compiled class.
Scriptname SKI_ConfigBase extends SKI_QuestBase
{A mod's configuration menu: its pages, its options and the events the menu sends.}

; --- properties

String Property ModName Auto
{The menu's name in the list of menus.}

String[] Property Pages Auto
{The names of the menu's pages.}

String Property CurrentPage
{The page being drawn.}
    String Function Get()
        Return ""
    EndFunction
EndProperty

Int Property OPTION_FLAG_NONE = 0x00 AutoReadonly
Int Property OPTION_FLAG_DISABLED = 0x01 AutoReadonly
Int Property OPTION_FLAG_HIDDEN = 0x02 AutoReadonly
Int Property OPTION_FLAG_WITH_UNMAP = 0x04 AutoReadonly

Int Property LEFT_TO_RIGHT = 1 AutoReadonly
Int Property TOP_TO_BOTTOM = 2 AutoReadonly

; --- events

Event OnConfigInit()
EndEvent

Event OnConfigRegister()
EndEvent

Event OnConfigOpen()
EndEvent

Event OnConfigClose()
EndEvent

Event OnPageReset(String a_page)
EndEvent

Event OnOptionHighlight(Int a_option)
EndEvent

Event OnOptionSelect(Int a_option)
EndEvent

Event OnOptionDefault(Int a_option)
EndEvent

Event OnOptionSliderOpen(Int a_option)
EndEvent

Event OnOptionSliderAccept(Int a_option, Float a_value)
EndEvent

Event OnOptionMenuOpen(Int a_option)
EndEvent

Event OnOptionMenuAccept(Int a_option, Int a_index)
EndEvent

; --- functions

Function ForcePageReset()
EndFunction

Function SetTitleText(String a_text)
EndFunction

Function SetInfoText(String a_text)
EndFunction

Function SetCursorPosition(Int a_position)
EndFunction

Function SetCursorFillMode(Int a_fillMode)
EndFunction

Int Function AddEmptyOption()
    Return -1
EndFunction

Int Function AddHeaderOption(String a_text, Int a_flags = 0)
    Return -1
EndFunction

Int Function AddTextOption(String a_text, String a_value, Int a_flags = 0)
    Return -1
EndFunction

Int Function AddToggleOption(String a_text, Bool a_checked, Int a_flags = 0)
    Return -1
EndFunction

Int Function AddSliderOption(String a_text, Float a_value, String a_formatString = "{0}", \
        Int a_flags = 0)
    Return -1
EndFunction

Int Function AddMenuOption(String a_text, String a_value, Int a_flags = 0)
    Return -1
EndFunction

Function SetOptionFlags(Int a_option, Int a_flags, Bool a_noUpdate = false)
EndFunction

Function SetTextOptionValue(Int a_option, String a_value, Bool a_noUpdate = false)
EndFunction

Function SetToggleOptionValue(Int a_option, Bool a_checked, Bool a_noUpdate = false)
EndFunction

Function SetSliderOptionValue(Int a_option, Float a_value, String a_formatString = "{0}", \
        Bool a_noUpdate = false)
EndFunction

Function SetSliderDialogStartValue(Float a_value)
EndFunction

Function SetSliderDialogDefaultValue(Float a_value)
EndFunction

Function SetSliderDialogRange(Float a_minValue, Float a_maxValue)
EndFunction

Function SetSliderDialogInterval(Float a_value)
EndFunction

Bool Function ShowMessage(String a_message, Bool a_withCancel = true, \
        String a_acceptLabel = "$Accept", String a_cancelLabel = "$Cancel")
    Return true
EndFunction
