# The layers of src/ include only what lies below them (docs/architecture.md).
if(CORVELLE_TESTS)
  add_test(NAME Layers.IncludesPointOnlyDownwards
           COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check_layers.sh)
endif()
