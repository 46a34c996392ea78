qn_add_bench(spi_svfgen_bench ${CMAKE_CURRENT_SOURCE_DIR}/spi_svfgen_bench.cpp)
