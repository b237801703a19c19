# A drag source standing in for a file manager: a small window whose label, dragged with the first
# mouse button, offers files over XDND as percent-encoded file URIs, as file managers send them.
#
# Usage: wish8.6 xdnd_drag_source.tcl X Y LIST_FILE LOG_FILE
#   X Y        the window's top-left corner on the screen
#   LIST_FILE  the paths to offer, UTF-8, one a line; read afresh at the start of every drag
#   LOG_FILE   gets "ready" once the window shows, "started" when a drag begins, "accepted" each
#              time the window under the pointer answers that it takes the drop, and "ended"
#              when the drag is over (dropped or refused)
# Paths are only ever data here: read from the file, encoded byte by byte, never run as script.
package require tkdnd

lassign $argv x y list_file log_file

proc note {word} {
  set f [open $::log_file a]
  puts $f $word
  close $f
}

# file:// plus the path's UTF-8 bytes, every byte outside the unreserved set as %XX.
proc file_uri {path} {
  set uri file://
  foreach byte [split [encoding convertto utf-8 $path] ""] {
    if {[regexp {^[A-Za-z0-9/._~-]$} $byte]} {
      append uri $byte
    } else {
      append uri [format %%%02X [scan $byte %c]]
    }
  }
  return $uri
}

proc offered_uris {} {
  set f [open $::list_file r]
  fconfigure $f -encoding utf-8
  set uris {}
  foreach path [split [read -nonewline $f] \n] {
    if {$path ne ""} {lappend uris [file_uri $path]}
  }
  close $f
  return $uris
}

wm title . "drag source"
wm geometry . 120x80+$x+$y
label .handle -text "drag me" -background yellow
pack .handle -fill both -expand 1
tkdnd::drag_source register .handle DND_Files
# tkdnd arms a 10-second timeout for the end of every drop and leaves it armed when the drop ends
# in time; firing during a later drag, it ends that drag as if no window had taken it. Every drag
# therefore begins with no such timeout pending.
proc cancel_stale_drop_timeouts {} {
  foreach id [after info] {
    if {[string match *_HandleXdndFinished* [lindex [after info $id] 0]]} {after cancel $id}
  }
}

bind .handle <<DragInitCmd>> {
  cancel_stale_drop_timeouts
  note started
  list copy DND_Files [offered_uris]
}
bind .handle <<DragEndCmd>> {note ended}
# tkdnd keeps the drop target's last answer here; a program whose drop targets cannot be looked
# into (one under Wine) is known to take the drop only through it.
trace add variable ::tkdnd::xdnd::_dodragdrop_drop_target_accepts_drop write {apply {{args} {
  if {$::tkdnd::xdnd::_dodragdrop_drop_target_accepts_drop} {note accepted}
}}}

tkwait visibility .handle
note ready
