# qn_add_library(<target> [DIR <dir>])
#   One library per subsystem folder.  Sources are the folder's *.cpp files
#   (not recursive, tests/ excluded).  A folder without sources yet gives an
#   INTERFACE library, so dependents can already name it.
function(qn_add_library target)
  cmake_parse_arguments(A "" "DIR" "" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp ${A_DIR}/*.c)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
  endif()
endfunction()

# qn_link(<target> <libs...>): link with the keyword the library kind needs.
function(qn_link target)
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${target} INTERFACE ${ARGN})
  else()
    target_link_libraries(${target} PUBLIC ${ARGN})
  endif()
endfunction()

# qn_add_gtest(<exe> LABEL <unit|console|sim|gui|interop> SOURCES <files...> LIBS <libs...>)
#   A GoogleTest program whose cases are discovered by CTest and labelled.
#   Test programs are built in <build>/tests, not in the installation tree;
#   the test support finds the build and source trees without help.
function(qn_add_gtest exe)
  # SERIAL: no other test runs beside them (tests that send real input to
  # the shared X display and need its focus, tests that time servers paced
  # in real time).
  cmake_parse_arguments(A "SERIAL" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_executable(${exe} ${A_SOURCES})
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${exe} PRIVATE ${A_LIBS} qn_test_support GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set(serial)
  if(A_SERIAL)
    set(serial RUN_SERIAL TRUE)
  elseif(A_LABEL STREQUAL "gui")
    # A saved screen is a grab of the shared display: a window of a test
    # running beside would cover the one under test.
    set(serial RESOURCE_LOCK x_display)
  endif()
  gtest_discover_tests(${exe}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${A_LABEL} TIMEOUT ${A_TIMEOUT}
               ENVIRONMENT "QN_STAGE_DIR=${QN_STAGE_DIR}" ${serial})
endfunction()
