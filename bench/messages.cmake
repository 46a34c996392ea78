qn_add_bench(report_message_bench ${CMAKE_CURRENT_SOURCE_DIR}/report_message_bench.cpp LIBS qn_ui qn_log)
