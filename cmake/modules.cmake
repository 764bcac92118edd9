# How the tree becomes targets. Each room (a top folder, or a room of os/)
# makes one library of its sources; files ending in _win32.cpp build only for
# Windows, _posix.cpp only elsewhere; *_test.cpp files make one test program
# per room; files ending in _main.cpp are program entries and are left to
# their own targets.

add_library(tirvalen_warnings INTERFACE)
target_compile_options(tirvalen_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)

add_library(tirvalen_platform INTERFACE)
target_include_directories(tirvalen_platform INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
if(WIN32)
  # Unicode Win32 API throughout; fully static programs (no DLL of ours beside them).
  target_compile_definitions(tirvalen_platform INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  target_link_options(tirvalen_platform INTERFACE -static -static-libgcc -static-libstdc++)
endif()
if(TIRVALEN_SANITIZE AND NOT WIN32)
  target_compile_options(tirvalen_platform INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(tirvalen_platform INTERFACE -fsanitize=address,undefined)
endif()
# The status record's lock is checked by its concurrent test under ThreadSanitizer
# (preset native-tsan); the two sanitizer sets cannot be combined.
if(TIRVALEN_THREAD_SANITIZER AND NOT WIN32)
  if(TIRVALEN_SANITIZE)
    message(FATAL_ERROR "TIRVALEN_THREAD_SANITIZER and TIRVALEN_SANITIZE exclude each other")
  endif()
  target_compile_options(tirvalen_platform INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(tirvalen_platform INTERFACE -fsanitize=thread)
endif()

function(_tirvalen_platform_filter out_var)
  set(kept)
  foreach(file IN LISTS ARGN)
    if(WIN32 AND file MATCHES "_posix(_test)?\\.cpp$")
      continue()
    endif()
    if(NOT WIN32 AND file MATCHES "_win32(_test)?\\.cpp$")
      continue()
    endif()
    list(APPEND kept ${file})
  endforeach()
  set(${out_var} ${kept} PARENT_SCOPE)
endfunction()

# The library sources of the given folders (and the folders below them), for
# this platform.
function(tirvalen_folder_sources out_var)
  set(sources)
  foreach(folder IN LISTS ARGN)
    file(GLOB_RECURSE folder_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    list(FILTER folder_sources EXCLUDE REGEX "(_test|_main|_fuzz|_bench)\\.cpp$")
    list(FILTER folder_sources EXCLUDE REGEX "/(assets|page_test|testdata|stand_ins|testing)/")
    _tirvalen_platform_filter(folder_sources ${folder_sources})
    list(APPEND sources ${folder_sources})
  endforeach()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

# tirvalen_room(<target> <folder> [DEPENDS <targets>...]): the library of one
# room of the tree (a top folder, or a room of os/) from its sources for this
# platform, linking the rooms and libraries it really uses; an interface
# target where the room has headers only. With tests on, the room's
# *_test.cpp files make its test program (tirvalen_room_tests).
function(tirvalen_room target folder)
  cmake_parse_arguments(PARSE_ARGV 2 _room "" "" "DEPENDS")
  tirvalen_folder_sources(sources ${folder})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC tirvalen_platform ${_room_DEPENDS} PRIVATE tirvalen_warnings)
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE tirvalen_platform ${_room_DEPENDS})
  endif()
  set_property(GLOBAL APPEND PROPERTY TIRVALEN_ROOMS ${folder})
endfunction()

# What the test programs share (os/files/testing/: the links the file tests
# plant, the folder swapper), for this platform; never part of a shipped program.
function(tirvalen_testing_library)
  file(GLOB testing_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/os/files/testing/*.cpp)
  _tirvalen_platform_filter(testing_sources ${testing_sources})
  add_library(tirvalen_testing STATIC ${testing_sources})
  target_link_libraries(tirvalen_testing PUBLIC tirvalen_os_files PRIVATE tirvalen_warnings)
endfunction()

# tirvalen_room_tests(<folder> <targets>...): one test program per room, from
# its *_test.cpp files (os/files gives os_files_tests), linked with the rooms
# its tests use; labelled with its top folder.
function(tirvalen_room_tests folder)
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*_test.cpp)
  list(FILTER tests EXCLUDE REGEX "/(assets|page_test|testdata|stand_ins|testing)/")
  _tirvalen_platform_filter(tests ${tests})
  if(NOT tests)
    return()
  endif()
  string(REPLACE "/" "_" target ${folder})
  set(target ${target}_tests)
  string(REGEX REPLACE "/.*" "" label ${folder})
  add_executable(${target} ${tests})
  target_link_libraries(${target} PRIVATE ${ARGN} tirvalen_testing GTest::gtest GTest::gmock GTest::gtest_main
                                          tirvalen_warnings)
  target_compile_definitions(${target} PRIVATE TIRVALEN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES TIMEOUT 900 LABELS ${label})
  if(WIN32)
    # All Windows test programs share one Wine prefix (registry, C: drive).
    set_tests_properties(${target} PROPERTIES RESOURCE_LOCK wineprefix)
  endif()
endfunction()

# The concurrent tests of a folder's test program (a gtest filter), as one
# more test labelled "concurrency": what the native-tsan test preset runs.
function(tirvalen_concurrency_tests folder filter)
  add_test(NAME ${folder}_concurrency COMMAND ${folder}_tests --gtest_filter=${filter})
  set_tests_properties(${folder}_concurrency PROPERTIES TIMEOUT 900 LABELS concurrency)
endfunction()
