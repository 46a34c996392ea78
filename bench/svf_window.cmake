qn_add_bench(svf_window_bench ${CMAKE_CURRENT_SOURCE_DIR}/svf_window_bench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/svf_play_port.cpp
  LIBS qn_dlgui qn_commands qn_vecgen qn_svf qn_cfgreg qn_ui qn_log qn_tcl qn_platform)
target_include_directories(svf_window_bench PRIVATE ${PROJECT_SOURCE_DIR}/src)
add_dependencies(svf_window_bench probehost)
