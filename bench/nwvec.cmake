qn_add_bench(nwvec_bench ${CMAKE_CURRENT_SOURCE_DIR}/nwvec_bench.cpp LIBS qn_commands qn_vecgen qn_ui qn_log qn_tcl)
