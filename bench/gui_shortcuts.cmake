qn_add_bench(gui_shortcuts_bench ${CMAKE_CURRENT_SOURCE_DIR}/gui_shortcuts_bench.cpp LIBS qn_gui)
