qn_add_bench(bittools_bench ${CMAKE_CURRENT_SOURCE_DIR}/bittools_bench.cpp LIBS qn_frame)
