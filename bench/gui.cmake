qn_add_bench(gui_log_bench ${CMAKE_CURRENT_SOURCE_DIR}/gui_log_bench.cpp LIBS qn_gui qn_commands qn_cfgreg)
