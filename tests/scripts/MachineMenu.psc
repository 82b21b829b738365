; A configuration menu on the menu framework, of the shape the mod's own takes: one page, a
; header, a toggle, three sliders with their dialogs, a text option, defaults and info texts.
; Compiled against the framework's declarations; the tests run it with the parent the world
; gives.
Scriptname MachineMenu extends SKI_ConfigBase
{The tests' menu.}

Int toggleOption
Int hoursOption
Int shareOption
Int penaltyOption
Int heldOption

Event OnConfigInit()
    ModName = "Machine"
    Pages = new String[1]
    Pages[0] = "Settings"
EndEvent

Event OnPageReset(String a_page)
    SetCursorFillMode(TOP_TO_BOTTOM)
    AddHeaderOption("Sleep")
    Bool required = MenuNatives.GetSetting("bEnableSleepTimeRequirement") == 1.0
    toggleOption = AddToggleOption("Sleep time requirement", required)
    Int flags = OPTION_FLAG_NONE
    If !required
        flags = OPTION_FLAG_DISABLED
    EndIf
    hoursOption = AddSliderOption("Minimum sleep", \
        MenuNatives.GetSetting("iMinHoursSleepNeeded"), "{0} hours", flags)
    shareOption = AddSliderOption("Held back until sleep", \
        MenuNatives.GetSetting("fPercentRequiresSleep") * 100.0, "{0}%")
    penaltyOption = AddSliderOption("Interrupted sleep gives", \
        MenuNatives.GetSetting("fInteruptedPenaltyPercent") * 100.0, "{0}%")
    heldOption = AddTextOption("Experience held back", "" + Pages.Find(a_page))
EndEvent

Event OnOptionSelect(Int a_option)
    If a_option == toggleOption
        Bool now = MenuNatives.GetSetting("bEnableSleepTimeRequirement") != 1.0
        Float value = 0.0
        If now
            value = 1.0
        EndIf
        MenuNatives.SetSetting("bEnableSleepTimeRequirement", value)
        SetToggleOptionValue(a_option, now)
        If now
            SetOptionFlags(hoursOption, OPTION_FLAG_NONE)
        Else
            SetOptionFlags(hoursOption, OPTION_FLAG_DISABLED)
        EndIf
    EndIf
EndEvent

Event OnOptionSliderOpen(Int a_option)
    If a_option == hoursOption
        SetSliderDialogStartValue(MenuNatives.GetSetting("iMinHoursSleepNeeded"))
        SetSliderDialogDefaultValue(7)
        SetSliderDialogRange(1, 24)
        SetSliderDialogInterval(1)
    ElseIf a_option == shareOption || a_option == penaltyOption
        String key = KeyOf(a_option)
        SetSliderDialogStartValue(MenuNatives.GetSetting(key) * 100.0)
        SetSliderDialogDefaultValue(100.0)
        SetSliderDialogRange(0.0, 100.0)
        SetSliderDialogInterval(5.0)
    EndIf
EndEvent

Event OnOptionSliderAccept(Int a_option, Float a_value)
    If a_option == hoursOption
        MenuNatives.SetSetting("iMinHoursSleepNeeded", a_value)
        SetSliderOptionValue(a_option, MenuNatives.GetSetting("iMinHoursSleepNeeded"), \
            "{0} hours")
    ElseIf a_option == shareOption || a_option == penaltyOption
        MenuNatives.SetSetting(KeyOf(a_option), a_value / 100.0)
        SetSliderOptionValue(a_option, MenuNatives.GetSetting(KeyOf(a_option)) * 100.0, "{0}%")
    EndIf
EndEvent

Event OnOptionDefault(Int a_option)
    If a_option == toggleOption
        MenuNatives.SetSetting("bEnableSleepTimeRequirement", 0.0)
        SetToggleOptionValue(a_option, false)
    ElseIf a_option == hoursOption
        MenuNatives.SetSetting("iMinHoursSleepNeeded", 7.0)
        SetSliderOptionValue(a_option, 7.0, "{0} hours")
    ElseIf a_option == shareOption || a_option == penaltyOption
        MenuNatives.SetSetting(KeyOf(a_option), 1.0)
        SetSliderOptionValue(a_option, 100.0, "{0}%")
    EndIf
EndEvent

Event OnOptionHighlight(Int a_option)
    If a_option == toggleOption
        SetInfoText("Whether a sleep must last a minimum before it releases experience.")
    ElseIf a_option == hoursOption
        SetInfoText("The hours a sleep must last when the requirement is on.")
    ElseIf a_option == shareOption
        SetInfoText("The share of each gain held back until you sleep.")
    ElseIf a_option == penaltyOption
        SetInfoText("The share an interrupted sleep still releases.")
    ElseIf a_option == heldOption
        SetInfoText("The experience held back now.")
    EndIf
EndEvent

String Function KeyOf(Int a_option)
    If a_option == shareOption
        Return "fPercentRequiresSleep"
    EndIf
    Return "fInteruptedPenaltyPercent"
EndFunction
