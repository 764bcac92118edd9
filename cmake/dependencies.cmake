# Third-party libraries: zlib (raw inflate, CRC-32), libdeflate and ISA-L
# (the fast decoders), GoogleTest, nlohmann/json.

if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

# The fast decoders, as one target: libdeflate (the CRC-32, and the
# benchmark's floor; Debian's package natively, compiled from Debian's source
# package of the same version for Windows: cmake/libdeflate_windows.cmake)
# and ISA-L's igzip, which decodes the entries, compiled for both from
# Debian's source package with a patch of ours (cmake/isal.cmake).
add_library(tirvalen_fast_decoders INTERFACE)
include(${CMAKE_CURRENT_LIST_DIR}/debian_source.cmake)
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/libdeflate_windows.cmake)
else()
  find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
  find_library(LIBDEFLATE_LIBRARY deflate REQUIRED)
  target_include_directories(tirvalen_fast_decoders SYSTEM INTERFACE ${LIBDEFLATE_INCLUDE_DIR})
  target_link_libraries(tirvalen_fast_decoders INTERFACE ${LIBDEFLATE_LIBRARY})
endif()
include(${CMAKE_CURRENT_LIST_DIR}/isal.cmake)

# nlohmann/json is header-only. For the cross build, expose only its own folder,
# never the host's /usr/include, so no host C library header leaks in.
find_path(NLOHMANN_JSON_HEADER_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(_json_include ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${_json_include})
if(NOT EXISTS ${_json_include}/nlohmann)
  file(CREATE_LINK ${NLOHMANN_JSON_HEADER_DIR}/nlohmann ${_json_include}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json_headers INTERFACE)
target_include_directories(nlohmann_json_headers SYSTEM INTERFACE ${_json_include})

if(TIRVALEN_BUILD_TESTS)
  # Debian ships GoogleTest as sources, which compile for both builds.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
