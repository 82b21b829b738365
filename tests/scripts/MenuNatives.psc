; Two global natives of the shape a menu's settings take, for the menu script of the tests.
Scriptname MenuNatives Hidden

Float Function GetSetting(String key) Global Native
Bool Function SetSetting(String key, Float value) Global Native
