qn_add_bench(chiptype_bench ${CMAKE_CURRENT_LIST_DIR}/chiptype_bench.cpp LIBS qn_arch)
