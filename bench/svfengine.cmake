qn_add_bench(svf_engine_bench ${CMAKE_CURRENT_SOURCE_DIR}/svf_engine_bench.cpp LIBS qn_svf qn_ui qn_log)
