qn_add_bench(security_bench ${CMAKE_CURRENT_SOURCE_DIR}/security_bench.cpp
  LIBS qn_commands qn_crypto qn_cfgreg qn_svf qn_ui qn_log qn_tcl qn_platform)
add_dependencies(security_bench probehost)
