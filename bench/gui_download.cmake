qn_add_bench(gui_download_bench ${CMAKE_CURRENT_SOURCE_DIR}/gui_download_bench.cpp
  LIBS qn_dlgui qn_commands qn_svf qn_cfgreg qn_probehost_sim qn_sim_bit qn_ui qn_log qn_tcl qn_platform)
add_dependencies(gui_download_bench probehost qn_commands_prompt)
