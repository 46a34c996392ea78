qn_add_bench(chain_window_bench ${CMAKE_CURRENT_SOURCE_DIR}/chain_window_bench.cpp LIBS qn_dlgui qn_commands qn_cfgreg)
