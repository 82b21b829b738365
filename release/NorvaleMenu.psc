; The script of the Norvale mod's menu quest (NorvaleMenuQuest in Norvale.esp): Norvale's page in
; the mod configuration menu of the menu framework, which ships SKI_ConfigBase and runs it.
Scriptname NorvaleMenu extends SKI_ConfigBase
{Norvale's settings in the game's mod configuration menu, and the experience held back.}

; Every change goes to Norvale.dll at once through Norvale.SetSetting, which also writes it into
; Data\SKSE\Plugins\Norvale.ini, so that it lasts in every save; each option then shows what
; Norvale.GetSetting gives, the value in force. Without Norvale.dll the natives are unbound and
; give none, read as 0: the page shows that and nothing else breaks.

; The ids of the options drawn last; the framework gives them anew at each page reset.
Int toggleOption = -1
Int hoursOption = -1
Int shareOption = -1
Int penaltyOption = -1
Int heldOption = -1

; Once, when the quest first starts. ModName comes from the quest's script properties.
Event OnConfigInit()
    Pages = new String[1]
    Pages[0] = "Settings"
EndEvent

; The menu opens on the page "" and has one page of its own, "Settings": both show these options.
Event OnPageReset(String a_page)
    SetCursorFillMode(TOP_TO_BOTTOM)
    AddHeaderOption("Sleep")
    Bool required = RequirementOn()
    toggleOption = AddToggleOption("Sleep time requirement", required)
    hoursOption = AddSliderOption("Minimum sleep", Norvale.GetSetting("iMinHoursSleepNeeded"), \
        "{0} hours", HoursFlags(required))
    shareOption = AddSliderOption("Held back until sleep", \
        Norvale.GetSetting("fPercentRequiresSleep") * 100.0, "{0}%")
    penaltyOption = AddSliderOption("Interrupted sleep gives", \
        Norvale.GetSetting("fInteruptedPenaltyPercent") * 100.0, "{0}%")
    heldOption = AddTextOption("Experience held back", HeldBackText())
EndEvent

Event OnOptionSelect(Int a_option)
    If a_option == toggleOption
        Float turned = 1.0
        If RequirementOn()
            turned = 0.0
        EndIf
        Norvale.SetSetting("bEnableSleepTimeRequirement", turned)
        ShowRequirement()
    EndIf
EndEvent

Event OnOptionSliderOpen(Int a_option)
    If a_option == hoursOption
        SetSliderDialogStartValue(Norvale.GetSetting("iMinHoursSleepNeeded"))
        SetSliderDialogDefaultValue(7.0)
        SetSliderDialogRange(1.0, 24.0)
        SetSliderDialogInterval(1.0)
    ElseIf a_option == shareOption || a_option == penaltyOption
        SetSliderDialogStartValue(Norvale.GetSetting(FractionKey(a_option)) * 100.0)
        SetSliderDialogDefaultValue(100.0)
        SetSliderDialogRange(0.0, 100.0)
        SetSliderDialogInterval(5.0)
    EndIf
EndEvent

; The two shares are percent on the page and fractions in the plugin.
Event OnOptionSliderAccept(Int a_option, Float a_value)
    If a_option == hoursOption
        Norvale.SetSetting("iMinHoursSleepNeeded", a_value)
        ShowHours()
    ElseIf a_option == shareOption || a_option == penaltyOption
        Norvale.SetSetting(FractionKey(a_option), a_value / 100.0)
        ShowFraction(a_option)
    EndIf
EndEvent

; Back to what Norvale.ini gives without the key.
Event OnOptionDefault(Int a_option)
    If a_option == toggleOption
        Norvale.SetSetting("bEnableSleepTimeRequirement", 0.0)
        ShowRequirement()
    ElseIf a_option == hoursOption
        Norvale.SetSetting("iMinHoursSleepNeeded", 7.0)
        ShowHours()
    ElseIf a_option == shareOption || a_option == penaltyOption
        Norvale.SetSetting(FractionKey(a_option), 1.0)
        ShowFraction(a_option)
    EndIf
EndEvent

Event OnOptionHighlight(Int a_option)
    If a_option == toggleOption
        SetInfoText("When on, a sleep shorter than the minimum gives back only part of the experience held back, in proportion to its length.")
    ElseIf a_option == hoursOption
        SetInfoText("The hours of sleep that give back all the experience held back while the requirement is on.")
    ElseIf a_option == shareOption
        SetInfoText("The share of each skill experience gain that is held back until you sleep; the rest counts at once.")
    ElseIf a_option == penaltyOption
        SetInfoText("The share of what a sleep gives back that you still get when the sleep is interrupted.")
    ElseIf a_option == heldOption
        SetInfoText("The skill experience held back now, in whole points, that your sleeps can still give back.")
    EndIf
EndEvent

Bool Function RequirementOn()
    Return Norvale.GetSetting("bEnableSleepTimeRequirement") == 1.0
EndFunction

; The minimum sleep counts only while the requirement is on.
Int Function HoursFlags(Bool required)
    If required
        Return OPTION_FLAG_NONE
    EndIf
    Return OPTION_FLAG_DISABLED
EndFunction

String Function FractionKey(Int a_option)
    If a_option == shareOption
        Return "fPercentRequiresSleep"
    EndIf
    Return "fInteruptedPenaltyPercent"
EndFunction

Function ShowRequirement()
    Bool required = RequirementOn()
    SetToggleOptionValue(toggleOption, required)
    SetOptionFlags(hoursOption, HoursFlags(required))
EndFunction

Function ShowHours()
    SetSliderOptionValue(hoursOption, Norvale.GetSetting("iMinHoursSleepNeeded"), "{0} hours")
EndFunction

Function ShowFraction(Int a_option)
    SetSliderOptionValue(a_option, Norvale.GetSetting(FractionKey(a_option)) * 100.0, "{0}%")
EndFunction

; Whole points rounded to the nearest, as the message on waking rounds them: adding 0.5 and
; dropping the fraction. An owed total (below 0) is rounded the same way on its own side, since
; dropping the fraction goes toward 0.
String Function HeldBackText()
    Float held = Norvale.GetBufferedExperience()
    If held < 0.0
        Return (-((0.5 - held) As Int)) As String
    EndIf
    Return ((held + 0.5) As Int) As String
EndFunction
