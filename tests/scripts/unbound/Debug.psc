; The game's class Debug, as far as these scripts use it.
Scriptname Debug Hidden

Function Notification(String asNotificationText) Global Native
