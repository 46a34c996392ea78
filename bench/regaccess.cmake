qn_add_bench(regaccess_bench ${CMAKE_CURRENT_SOURCE_DIR}/regaccess_bench.cpp
  LIBS qn_commands qn_svf qn_ui qn_log qn_tcl qn_platform)
