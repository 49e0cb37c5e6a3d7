# The interface a next module builds on: the headers of include/corvelle/,
# implemented in src/api/ over the runtime. libcorvelle.a holds both, so an
# installed module links one archive.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.hpp.in
               ${CMAKE_BINARY_DIR}/include/corvelle/version.hpp @ONLY)

file(GLOB CORVELLE_API_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/api/*.cpp)
add_library(corvelle_api STATIC ${CORVELLE_API_SOURCES} $<TARGET_OBJECTS:corvelle_runtime>)
set_target_properties(corvelle_api PROPERTIES OUTPUT_NAME corvelle EXPORT_NAME runtime)
add_library(Corvelle::runtime ALIAS corvelle_api)
target_compile_features(corvelle_api PUBLIC cxx_std_20)
target_include_directories(corvelle_api PUBLIC
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
  $<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# The runtime's own headers and settings, for src/api/ only.
target_link_libraries(corvelle_api PRIVATE $<BUILD_INTERFACE:corvelle_runtime>)

# The test kit for modules' tests, on the same interface.
add_subdirectory(${CMAKE_SOURCE_DIR}/testkit ${CMAKE_BINARY_DIR}/testkit)
