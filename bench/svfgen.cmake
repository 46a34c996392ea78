qn_add_bench(svfgen_bench ${CMAKE_CURRENT_SOURCE_DIR}/svfgen_bench.cpp LIBS qn_svfgen qn_bit_writer qn_ui qn_log qn_tcl)
target_include_directories(svfgen_bench PRIVATE ${PROJECT_SOURCE_DIR}/src/config/packet/tests)
add_dependencies(svfgen_bench sim_bit)
