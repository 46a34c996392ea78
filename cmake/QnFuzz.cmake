# Coverage-guided fuzz targets (libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer), one way for the whole tree.
#
#   qn_add_fuzz_target(<name> SOURCES <files...> LIBS <libs...>
#                      [RUNS <inputs>] [MAX_LEN <bytes>])
#
# A target is declared once, in the fuzz/ folder beside its reader.  The
# declaration does one of two things:
#   - in the fuzz build (QN_FUZZ=ON, clang), it builds the target program;
#   - in the ordinary build, when clang++ is installed, it adds the CTest
#     entry fuzz_<name>, which runs the program from the fuzz build for a
#     capped number of inputs with a fixed seed (tests/fuzz/run_fuzz.sh).
#     The fuzz build itself is the CTest fixture fuzz_build, configured in
#     <build>/fuzz and shared by every entry.
# The seeds are the files of fuzz/seeds/<name> beside the declaring
# CMakeLists.txt.
# RUNS is the input cap of the CI run (FUZZ_RUNS overrides it for longer
# runs by hand; see the README).

option(QN_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(QN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QN_FUZZ needs clang (configure with CMAKE_CXX_COMPILER=clang++)")
  endif()
  # Every library the targets link is instrumented for coverage and checked
  # by both sanitizers; only the targets link the fuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(qn_fuzz_targets)
  # name, input cap and longest input of every target, for run_fuzz.sh all
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.txt "")
else()
  find_program(QN_FUZZ_CXX NAMES clang++ clang++-14)
  find_program(QN_FUZZ_CC NAMES clang clang-14)
endif()

set(QN_FUZZ_RUNNER ${CMAKE_CURRENT_LIST_DIR}/../tests/fuzz/run_fuzz.sh)
set(QN_FUZZ_BUILD_DIR ${CMAKE_BINARY_DIR}/fuzz)

function(qn_add_fuzz_target name)
  cmake_parse_arguments(A "" "RUNS;MAX_LEN" "SOURCES;LIBS" ${ARGN})
  if(NOT A_RUNS)
    set(A_RUNS 100000)
  endif()
  if(NOT A_MAX_LEN)
    set(A_MAX_LEN 4096)
  endif()
  if(QN_FUZZ)
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LIBS} qn_fuzz_support)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/targets)
    add_dependencies(qn_fuzz_targets ${name})
    file(APPEND ${CMAKE_BINARY_DIR}/fuzz_targets.txt "${name} ${A_RUNS} ${A_MAX_LEN}\n")
  elseif(QN_FUZZ_CXX AND NOT QN_SANITIZE)
    add_test(NAME fuzz_${name}
             COMMAND bash ${QN_FUZZ_RUNNER} run ${QN_FUZZ_BUILD_DIR} ${name} ${A_RUNS} ${A_MAX_LEN})
    set_tests_properties(fuzz_${name} PROPERTIES LABELS "unit;fuzz" TIMEOUT 300 FIXTURES_REQUIRED qn_fuzz_build)
  endif()
endfunction()

# The fixture that configures and builds every target once for the entries
# above; called at the end of the top-level CMakeLists.txt.
function(qn_add_fuzz_build_fixture)
  if(QN_FUZZ OR NOT QN_FUZZ_CXX OR QN_SANITIZE)
    return()
  endif()
  add_test(NAME fuzz_build
           COMMAND ${CMAKE_COMMAND} -E env CXX_FUZZ=${QN_FUZZ_CXX} CC_FUZZ=${QN_FUZZ_CC}
                   bash ${QN_FUZZ_RUNNER} build ${QN_FUZZ_BUILD_DIR})
  set_tests_properties(fuzz_build PROPERTIES LABELS "unit;fuzz" TIMEOUT 2400 FIXTURES_SETUP qn_fuzz_build)
endfunction()
