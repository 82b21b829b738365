; A global native for MachineOps to call: the test's game answers it.
Scriptname MachineHelper Hidden

Float Function Twice(Float a, Bool flag) Global Native
