# Only the host-call table calls the operating system: a test over the
# sources and the built objects of the runtime, the program and the tools.
if(CORVELLE_TESTS)
  add_test(NAME HostCalls.OnlyTheTableCallsTheHost
           COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check_host_calls.sh ${CMAKE_BINARY_DIR})
endif()
