qn_add_bench(gui_merge_bench ${CMAKE_CURRENT_SOURCE_DIR}/gui_merge_bench.cpp LIBS qn_dlgui qn_platform)
