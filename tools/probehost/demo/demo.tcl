# Demo session of qn_commands_prompt against probehost: connect to the
# hardware server, read the IDCODEs of the chain, play an SVF file with the
# console progress bar.  The server's host:port comes in QN_DEMO_HOST.
proc step {title script} {
  puts "\n== $title"
  if {[catch {uplevel 1 $script} msg]} {
    puts "demo: $title failed $msg"
    exit 1
  }
}

set host $env(QN_DEMO_HOST)
step "connect to the hardware server at $host" { connect_cable -host_name $host }
step "the cable in use" { connect_cable -current }
step "read the IDCODEs of the chain (first device first)" { program_svf -svf idcode.svf -rdbk "" }
step "write, wait and check a register with an SVF file" { program_svf -svf pattern.svf -spd 6 }
puts "\ndemo finished"
exit 0
