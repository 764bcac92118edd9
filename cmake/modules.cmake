# How the tree becomes targets. Each top folder contributes its sources to one
# core library; files ending in _win32.cpp build only for Windows, _posix.cpp
# only elsewhere; *_test.cpp files make one test program per folder; files
# ending in _main.cpp are program entries and are left to their own targets.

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

# The library sources of the given top folders, for this platform.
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

function(tirvalen_core_library name)
  tirvalen_folder_sources(sources ${ARGN})
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC tirvalen_platform nlohmann_json_headers ZLIB::ZLIB tirvalen_fast_decoders Threads::Threads
                                PRIVATE tirvalen_warnings)
  if(WIN32)
    target_link_libraries(${name} PUBLIC ole32 shell32 advapi32 user32)
  endif()

  if(TIRVALEN_BUILD_TESTS)
    tirvalen_testing_library(${name})
    foreach(folder IN LISTS ARGN)
      tirvalen_folder_tests(${folder} ${name})
    endforeach()
  endif()
endfunction()

# What the test programs share (os/files/testing/: the links the file tests plant,
# the folder swapper), for this platform; never part of a shipped program.
function(tirvalen_testing_library core)
  file(GLOB testing_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/os/files/testing/*.cpp)
  _tirvalen_platform_filter(testing_sources ${testing_sources})
  add_library(tirvalen_testing STATIC ${testing_sources})
  target_link_libraries(tirvalen_testing PUBLIC ${core} PRIVATE tirvalen_warnings)
endfunction()

# One test program per top folder, from its *_test.cpp files.
function(tirvalen_folder_tests folder core)
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*_test.cpp)
  list(FILTER tests EXCLUDE REGEX "/(assets|page_test|testdata|stand_ins|testing)/")
  _tirvalen_platform_filter(tests ${tests})
  if(NOT tests)
    return()
  endif()
  set(target ${folder}_tests)
  add_executable(${target} ${tests})
  target_link_libraries(${target} PRIVATE ${core} tirvalen_testing GTest::gtest GTest::gmock GTest::gtest_main tirvalen_warnings)
  target_compile_definitions(${target} PRIVATE TIRVALEN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES TIMEOUT 900 LABELS ${folder})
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
