qn_add_bench(download_bench ${CMAKE_CURRENT_SOURCE_DIR}/download_bench.cpp
  LIBS qn_commands qn_svf qn_cfgreg qn_probehost_sim qn_sim_bit qn_bit_writer qn_ui qn_log qn_tcl qn_platform)
target_include_directories(download_bench PRIVATE ${PROJECT_SOURCE_DIR}/src/config/packet/tests ${PROJECT_SOURCE_DIR}/tools/probehost/tests)
add_dependencies(download_bench probehost)
