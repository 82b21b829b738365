; Small functions for the substitute game's script machine: each instruction the compiler emits,
; run on an instance and its result read back by tests/script_machine_test.cpp.
Scriptname MachineOps

Int count = 3
Float scale = 1.5
Int rounds = 0

Int Function IAdd(Int a, Int b)
    Return a + b
EndFunction

Float Function FAdd(Float a, Float b)
    Return a + b
EndFunction

Int Function ISub(Int a, Int b)
    Return a - b
EndFunction

Float Function FSub(Float a, Float b)
    Return a - b
EndFunction

Int Function IMul(Int a, Int b)
    Return a * b
EndFunction

Float Function FMul(Float a, Float b)
    Return a * b
EndFunction

Int Function IDiv(Int a, Int b)
    Return a / b
EndFunction

Float Function FDiv(Float a, Float b)
    Return a / b
EndFunction

; An Int where a Float is wanted: converted at run time.
Float Function Widen(Int a)
    Return a + 0.5
EndFunction

Bool Function Equal(Int a, Int b)
    Return a == b
EndFunction

Bool Function Less(Float a, Float b)
    Return a < b
EndFunction

Bool Function LessOrEqual(Int a, Int b)
    Return a <= b
EndFunction

Bool Function Greater(Int a, Int b)
    Return a > b
EndFunction

Bool Function GreaterOrEqual(Int a, Int b)
    Return a >= b
EndFunction

; Jumps forward: each branch skips the next when its condition fails and jumps to the end.
Int Function Sign(Int a)
    If a > 0
        Return 1
    ElseIf a < 0
        Return 0 - 1
    Else
        Return 0
    EndIf
EndFunction

; Jumps back: a While's condition computed again at each round, its body a block of its own.
Int Function SumTo(Int n)
    Int total = 0
    Int i = 1
    While i <= n
        total = total + i
        i = i + 1
    EndWhile
    Return total
EndFunction

; An Int condition, cast to a Bool at each round: the halvings of n to 0.
Int Function Halvings(Int n)
    Int steps = 0
    While n
        n = n / 2
        steps = steps + 1
    EndWhile
    Return steps
EndFunction

; A While inside a While, and an If inside the inner one: the pairs (i, j), 1 <= j <= i <= n,
; whose sum is even.
Int Function EvenPairs(Int n)
    Int found = 0
    Int i = 1
    While i <= n
        Int j = 1
        While j <= i
            If (i + j) % 2 == 0
                found = found + 1
            EndIf
            j = j + 1
        EndWhile
        i = i + 1
    EndWhile
    Return found
EndFunction

; A loop whose condition stays true: five instructions a round, counted in `rounds`.
Function Spin()
    While rounds >= 0
        rounds = rounds + 1
    EndWhile
EndFunction

; An object variable, kept between calls on the same instance.
Int Function Count(Int step)
    count = count + step
    Return count
EndFunction

; A local.
Float Function Scaled(Float a)
    Float result = a * scale
    Return result
EndFunction

Float Function Half(Float a)
    Return a / 2.0
EndFunction

; A member of self and a global native of another class, each with arguments and a result.
Float Function CallBoth(Float a, Bool flag)
    Return Self.Half(a) + MachineHelper.Twice(a, flag)
EndFunction
