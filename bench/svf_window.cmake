qn_add_bench(svf_window_bench ${CMAKE_CURRENT_SOURCE_DIR}/svf_window_bench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/svf_play_port.cpp
  ${PROJECT_SOURCE_DIR}/src/download/debug/svf_run.cpp ${PROJECT_SOURCE_DIR}/src/download/debug/svf_report.cpp
  LIBS qn_commands qn_vecgen qn_svf qn_ui qn_log qn_tcl qn_platform)
target_include_directories(svf_window_bench PRIVATE ${PROJECT_SOURCE_DIR}/src)
