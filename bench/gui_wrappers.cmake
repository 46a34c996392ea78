qn_add_bench(gui_wrappers_bench ${CMAKE_CURRENT_SOURCE_DIR}/gui_wrappers_bench.cpp LIBS qn_gui)
