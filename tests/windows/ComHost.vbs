' vexa32.ocx from a script, as a mapping program's macro would drive it:
' through its ProgID, against the receiver the settings file names. Every
' result is written as NAME=VALUE for com_vbscript.py to check. Arguments:
' the log to play, the log to record.
Option Explicit
Dim gps, played, recorded, started, code, lat, lon, n
played = WScript.Arguments(0)
recorded = WScript.Arguments(1)

Sub Say(name, value)
    WScript.Echo name & "=" & value
End Sub

Sub VEXA_Tick()
    Say "tick", gps.Status
End Sub

' A host may have no way to wait that serves the control's timers (Wine's
' WScript.Sleep is one); what it could not do is said, not failed.
Sub Wait(ms)
    On Error Resume Next
    WScript.Sleep ms
    If Err.Number <> 0 Then Say "sleep", Err.Number
    On Error GoTo 0
End Sub

Set gps = CreateObject("VEXA32.VEXACtrl.1")

' A log played back in place of a receiver: its first record is there at once.
Say "play", gps.PlayLog(played, 1)
Say "playlat", gps.Latitude
Say "playlon", gps.Longitude
Say "playspeed", gps.SetLogSpeed(60)
Wait 2000
Say "atend", gps.AtEndOfLog
gps.Stop

On Error Resume Next
WScript.ConnectObject gps, "VEXA_"
Say "connect", Err.Number
Err.Clear
On Error GoTo 0

' Live: the saved settings, a Tick every second; wait for a fix.
Say "start", gps.Start(-1)
started = Timer
Do While gps.Status < 2 And Abs(Timer - started) < 60
Loop
Say "status", gps.Status
Say "latitude", gps.Latitude
Say "longitude", gps.Longitude
Say "date", gps.Date
Say "time", gps.Time
Say "garmin45", gps.IsGarmin45
Say "record", gps.RecordLog(recorded, False)
Wait 3000

gps.ClearWaypoints
gps.AddWaypoint 42.25, -71.75
gps.AddWaypoint 42.75, -71.25
Say "send", gps.SendToDevice(-1)
Say "get", gps.GetFromDevice(-1)
Say "count", gps.GetWaypointCount
gps.RestartWaypoints
n = 0
Do While gps.GetNextWaypoint(lat, lon)
    n = n + 1
    Say "waypoint", lat & "," & lon
Loop
Say "read", n
Say "bytes", gps.TotalBytes
gps.Stop
Say "stopped", gps.Status
Set gps = Nothing
Say "done", 1
