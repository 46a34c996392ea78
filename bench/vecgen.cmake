qn_add_bench(vecgen_bench ${CMAKE_CURRENT_SOURCE_DIR}/vecgen_bench.cpp LIBS qn_commands qn_vecgen qn_ui qn_log qn_tcl)
