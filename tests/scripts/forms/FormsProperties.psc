; A quest script with a property of each kind a game plugin can fill: auto properties of the four
; types and of an array, one of its parent's, a full one with a setter, a read-only one.
Scriptname FormsProperties extends FormsMenuBase

String Property Text Auto
Int Property Count Auto
Float Property Share Auto
Bool Property Enabled Auto
String[] Property Names Auto
Int Property Limit = 24 AutoReadOnly

Int setterRan = 0
Int fullValue = 0

Int Property Full
    Int Function Get()
        Return fullValue
    EndFunction
    Function Set(Int value)
        setterRan = setterRan + 1
        fullValue = value * 2
    EndFunction
EndProperty
