qn_add_bench(config_load_bench ${CMAKE_CURRENT_SOURCE_DIR}/config_load_bench.cpp LIBS qn_probehost_sim qn_sim_bit)
