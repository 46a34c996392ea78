qn_add_bench(svfgen_bench ${CMAKE_CURRENT_SOURCE_DIR}/svfgen_bench.cpp LIBS qn_svfgen qn_ui qn_log qn_tcl)
