qn_add_bench(svf_play_bench ${CMAKE_CURRENT_SOURCE_DIR}/svf_play_bench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/svf_play_port.cpp LIBS qn_svf qn_ui qn_log qn_tcl qn_platform)
