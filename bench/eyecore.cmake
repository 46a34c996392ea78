# Eye-analysis core speed on the longest acquisition (run by hand:
#   build/bench/eye_bench [coefficient file]).
qn_add_bench(eye_bench eye_bench.cpp LIBS qn_eyecore)
