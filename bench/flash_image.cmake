qn_add_bench(flash_image_bench ${CMAKE_CURRENT_SOURCE_DIR}/flash_image_bench.cpp)
