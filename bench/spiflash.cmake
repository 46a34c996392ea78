qn_add_bench(spiflash_bench ${CMAKE_CURRENT_SOURCE_DIR}/spiflash_bench.cpp
  LIBS qn_commands qn_vecgen qn_svf qn_probehost_sim qn_ui qn_log qn_tcl qn_platform)
add_dependencies(spiflash_bench probehost)
target_include_directories(spiflash_bench PRIVATE ${PROJECT_SOURCE_DIR}/tools/probehost/tests)
