qn_add_bench(program_bench ${CMAKE_CURRENT_SOURCE_DIR}/program_bench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/svf_play_port.cpp LIBS qn_commands qn_vecgen qn_svf qn_ui qn_log qn_tcl qn_platform)
