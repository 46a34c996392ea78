qn_add_bench(gui_tools_bench ${CMAKE_CURRENT_SOURCE_DIR}/gui_tools_bench.cpp LIBS qn_dlgui qn_gui qn_commands)
