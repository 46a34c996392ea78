qn_add_bench(eye_scan_model_bench ${CMAKE_CURRENT_SOURCE_DIR}/eye_scan_model_bench.cpp
  LIBS qn_commands qn_svf qn_probehost_sim qn_ui qn_log qn_tcl qn_platform)
