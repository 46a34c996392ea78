# svf2zep encoding and decoding speed on a generated SVF file (run by hand:
#   build/bench/svf2zep_bench [megabytes] [folder]).
qn_add_bench(svf2zep_bench svf2zep_bench.cpp LIBS svf2zep_core)
