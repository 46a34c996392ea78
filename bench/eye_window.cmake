# The margin-analysis window's roads: a DFE scan by the read thread into
# probehost beside the direct access rate, raw-data files read and analysed
# (run by hand: build/bench/eye_window_bench [percent] [rounds] [bin folder]).
qn_add_bench(eye_window_bench eye_window_bench.cpp
  LIBS qn_dlgui qn_commands qn_svf qn_cfgreg qn_eyecore qn_ui qn_log qn_tcl qn_platform)
target_include_directories(eye_window_bench PRIVATE ${PROJECT_SOURCE_DIR}/src)
add_dependencies(eye_window_bench probehost)
