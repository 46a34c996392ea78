# Demo session of qn_commands_prompt against probehost: connect to the
# hardware server, download a bitstream onto the simulated QV3 device (the
# progress bar, then the DONE check), read the configuration back as the
# verify, and name the part that was configured.  The server's host:port
# comes in QN_DEMO_HOST, the session's log file in QN_DEMO_LOG, the
# bitstream is demo.bit in the current folder.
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

set host $env(QN_DEMO_HOST)
step "connect to the hardware server at $host" { connect_cable -host_name $host }
step "download demo.bit (configure the SRAM, then check DONE)" { download -bit demo.bit }
puts "\n== verify: read the configuration back and compare it with demo.bit"
if {[catch {download -bit demo.bit -mode x_rdbk} msg]} {
  puts "demo: verify failed: $msg"
  exit 1
}
puts "\ndemo: [header_part demo.bit] configured from demo.bit, DONE set, read back with 0 errors"
exit 0
