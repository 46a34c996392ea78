# Demo session of qn_commands_prompt against probehost: connect to the
# hardware server, download a bitstream onto the simulated QV3 device (the
# progress bar, then the DONE check), read the configuration back as the
# verify, and name the part that was configured.  The server's host:port
# comes in QN_DEMO_HOST, the session's log file in QN_DEMO_LOG, the
# server's scan log in QN_DEMO_SCAN_LOG, the bitstream is demo.bit in the
# current folder.  The last line names the part.
proc step {title script} {
  puts "\n== $title"
  if {[catch {uplevel 1 $script} msg]} {
    puts "demo: $title failed: $msg"
    exit 1
  }
}

# The part that the bitstream's header names.
proc header_part {file} {
  set f [open $file rb]
  set part ""
  while {[gets $f line] >= 0 && [string match "#*" $line]} {
    regexp {^#Package:\s*(.*)$} $line -> part
  }
  close $f
  return $part
}

# The last scans that the simulated chain logged (QN_DEMO_SCAN_LOG), each
# cut to 100 characters.
proc last_scans {count} {
  if {![info exists ::env(QN_DEMO_SCAN_LOG)] || [catch {open $::env(QN_DEMO_SCAN_LOG) r} f]} return
  set lines [split [string trimright [read $f] "\n"] "\n"]
  close $f
  puts "\nlast scans seen by the simulated chain:"
  foreach line [lrange $lines end-[expr {$count - 1}] end] { puts [string range $line 0 99] }
}

set host $env(QN_DEMO_HOST)
step "connect to the hardware server at $host" { connect_cable -host_name $host }
step "download demo.bit (configure the SRAM, then check DONE)" { download -bit demo.bit }
puts "\n== verify: read the configuration back and compare it with demo.bit"
puts "(demo.bit has no mask file demo.bmk beside it, so every frame bit is compared;"
puts " the warning PRG-5006 \"Cannot find mask file\" below says that and nothing worse)"
if {[catch {download -bit demo.bit -mode x_rdbk} msg]} {
  puts "demo: verify failed: $msg"
  exit 1
}
last_scans 8
puts "\ndemo: [header_part demo.bit] configured from demo.bit, DONE set, read back with 0 errors"
exit 0
