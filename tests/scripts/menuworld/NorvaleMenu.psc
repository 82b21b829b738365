; The tests' menu in place of the mod's, compiled against the framework's declarations: three
; pages, every kind of option, both fill modes and a cursor moved by hand, slider dialogs, the
; Default control, info texts, a value changed without a redraw, a page drawn again, and each
; call that the framework takes only in its place, made outside it.
Scriptname NorvaleMenu extends SKI_ConfigBase

Bool enabled = false
Float hours = 7.0
String mood = "calm"
Int toggleOption
Int hoursOption
Int preciseOption
Int moodOption
Int past
Int loops = 0

Event OnConfigInit()
    ; the game plugin gives the menu its name (the ModName property); without one it names itself
    If ModName == ""
        ModName = "Unnamed"
    EndIf
    Pages = new String[3]
    Pages[0] = "Settings"
    Pages[1] = "Grid"
    Pages[2] = "Loop"
    ; no page is being drawn
    AddHeaderOption("Too early")
EndEvent

Event OnPageReset(String a_page)
    If a_page == "" || a_page == "Settings"
        SetCursorFillMode(TOP_TO_BOTTOM)
        AddHeaderOption("Sleep")
        toggleOption = AddToggleOption("Sleep time requirement", enabled)
        Int flags = OPTION_FLAG_NONE
        If !enabled
            flags = OPTION_FLAG_DISABLED
        EndIf
        hoursOption = AddSliderOption("Minimum sleep", hours, "{0} hours", flags)
        preciseOption = AddSliderOption("Precise", hours, "{2} h")
        moodOption = AddTextOption("Mood", mood)
        AddTextOption("Secret", "x", OPTION_FLAG_HIDDEN)
        AddEmptyOption()
        AddMenuOption("Colour", "blue")
        SetCursorPosition(1)
        AddHeaderOption("Page " + CurrentPage)
        ; the options are being made: none of them can be changed yet
        SetToggleOptionValue(toggleOption, true)
    ElseIf a_page == "Grid"
        ; a fill mode of 3 is no fill mode: left to right stays
        SetCursorFillMode(3)
        AddTextOption("Cell 0", "0")
        AddTextOption("Cell 1", "1")
        AddTextOption("Cell 2", "2")
        SetCursorPosition(127)
        AddTextOption("Last", "127")
        past = AddTextOption("Past", "128")
        SetCursorPosition(6)
        AddTextOption("Past gave", "" + past)
        ; a text no line of the transcript can hold as it is
        SetCursorPosition(8)
        AddTextOption("Two\nlines", "tab\there")
    ElseIf a_page == "Loop"
        loops = loops + 1
        AddTextOption("Drawn", "" + loops)
        ForcePageReset()
    EndIf
EndEvent

Event OnOptionSelect(Int a_option)
    If a_option == toggleOption
        enabled = !enabled
        SetToggleOptionValue(a_option, enabled)
        If enabled
            SetOptionFlags(hoursOption, OPTION_FLAG_NONE)
        Else
            SetOptionFlags(hoursOption, OPTION_FLAG_DISABLED)
        EndIf
        ; a toggle is no slider, the dialog is not open, no page is being drawn
        SetSliderOptionValue(a_option, 1.0)
        SetSliderDialogRange(0.0, 5.0)
        AddToggleOption("Late", true)
    ElseIf a_option == moodOption
        If mood == "calm"
            mood = "restless"
        Else
            mood = "calm"
        EndIf
        ; the page shows the old value until it is drawn again
        SetTextOptionValue(a_option, mood, true)
    Else
        ; a cell of the grid: the page is drawn again
        ForcePageReset()
    EndIf
EndEvent

Event OnOptionSliderOpen(Int a_option)
    ; the precise slider keeps the dialog as the framework first sets it
    If a_option == hoursOption
        SetSliderDialogStartValue(hours)
        SetSliderDialogDefaultValue(7.0)
        SetSliderDialogRange(1.0, 24.0)
        SetSliderDialogInterval(1.0)
    EndIf
EndEvent

Event OnOptionSliderAccept(Int a_option, Float a_value)
    If a_option == hoursOption
        hours = a_value
        SetSliderOptionValue(a_option, hours, "{0} hours")
    ElseIf a_option == preciseOption
        SetSliderOptionValue(a_option, a_value, "{2} h")
    EndIf
EndEvent

Event OnOptionDefault(Int a_option)
    If a_option == hoursOption
        hours = 7.0
        SetSliderOptionValue(a_option, hours, "{0} hours")
    ElseIf a_option == toggleOption
        enabled = false
        SetToggleOptionValue(a_option, false)
        SetOptionFlags(hoursOption, OPTION_FLAG_DISABLED)
    EndIf
EndEvent

Event OnOptionHighlight(Int a_option)
    If a_option == toggleOption
        SetInfoText("Whether a sleep must last a minimum.")
    ElseIf a_option == hoursOption
        SetInfoText("The hours a sleep must last.")
    EndIf
EndEvent
