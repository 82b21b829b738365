; The class Norvale with SetSetting taking an Int and GetSetting returning an Int: the plugin
; registered a Float for both, so the game binds neither.
Scriptname Norvale Hidden

Int Function GetSetting(String key) Global Native

Bool Function SetSetting(String key, Int value) Global Native
