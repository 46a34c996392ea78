qn_add_bench(dispatch_bench ${CMAKE_CURRENT_SOURCE_DIR}/dispatch_bench.cpp LIBS qn_ui qn_log)
