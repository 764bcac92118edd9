# Payload libraries: each one places one file into the program image that
# links it, as payload::payloadBytes(). A program links exactly one.

set(_tirvalen_payload_dir ${CMAKE_CURRENT_LIST_DIR})

# tirvalen_payload_library(<name> <file>): a static library whose
# payloadBytes() answers the bytes of <file> (an absolute path) and
# payloadSha256() their SHA-256. The library is rebuilt when the file changes.
function(tirvalen_payload_library name file)
  if(file MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "Payload path must not contain quotes, backslashes or line breaks: ${file}")
  endif()
  set(TIRVALEN_EMBED_FILE ${file})
  if(WIN32)
    set(TIRVALEN_EMBED_SECTION [[.rdata,\"dr\"]])
  else()
    set(TIRVALEN_EMBED_SECTION .rodata)
  endif()
  set(embed ${CMAKE_CURRENT_BINARY_DIR}/${name}_embed.cpp)
  configure_file(${_tirvalen_payload_dir}/payload_embed.cpp.in ${embed} @ONLY)
  set_source_files_properties(${embed} PROPERTIES OBJECT_DEPENDS ${file})
  # Its SHA-256, worked out here once rather than by every run of the program.
  set(digest ${CMAKE_CURRENT_BINARY_DIR}/${name}_digest.cpp)
  add_custom_command(OUTPUT ${digest}
    COMMAND ${CMAKE_COMMAND} -DPAYLOAD=${file} -DOUTPUT=${digest} -P ${_tirvalen_payload_dir}/payload_digest.cmake
    DEPENDS ${file} ${_tirvalen_payload_dir}/payload_digest.cmake
    COMMENT "SHA-256 of the payload ${name}" VERBATIM)
  add_library(${name} STATIC ${_tirvalen_payload_dir}/payload.cpp ${embed} ${digest})
  target_link_libraries(${name} PRIVATE tirvalen_platform tirvalen_warnings)
endfunction()
