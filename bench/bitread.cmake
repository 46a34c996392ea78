qn_add_bench(bitread_bench ${CMAKE_CURRENT_SOURCE_DIR}/bitread_bench.cpp LIBS qn_packet)
