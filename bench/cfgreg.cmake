qn_add_bench(cfgreg_bench ${CMAKE_CURRENT_LIST_DIR}/cfgreg_bench.cpp LIBS qn_cfgreg qn_arch qn_log qn_ui)
