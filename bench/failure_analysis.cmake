# Failure-analysis readers and tools: MB/s, wall time and peak memory (run by
# hand: build/bench/failure_analysis_bench [scale] [folder]).
qn_add_bench(failure_analysis_bench failure_analysis_bench.cpp LIBS qn_analysis)
