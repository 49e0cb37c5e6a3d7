# Includes point one way, in src/ and in the trees built on it: tools/,
# classroom/ and bench/ (docs/architecture.md).
if(CORVELLE_TESTS)
  add_test(NAME Layers.IncludesPointOnlyDownwards
           COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check_layers.sh)
endif()
