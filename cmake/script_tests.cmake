# Tests of the scripts behind the Makefile's targets, on stand-in trees.
if(CORVELLE_TESTS)
  add_test(NAME Scripts.BenchRunsTheLoadTestAfterAFigureOver
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/scripts/bench_run_test.sh)
  add_test(NAME Scripts.TheTestRunEndsWithOneVerdictOverEveryTree
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/scripts/run_tests_test.sh)
endif()
