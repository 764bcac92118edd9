# Libraries compiled from Debian's source packages. The sources are fetched
# once into the build folder by scripts/fetch-debian-source.sh, which checks
# each file's SHA-256 against the ones given; nothing of them is kept in the
# repository. A new Debian upload changes the sums on purpose.

set(_tirvalen_third_party ${CMAKE_BINARY_DIR}/third_party)

function(_tirvalen_debian_source package version dest)
  execute_process(COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/fetch-debian-source.sh ${package} ${version} ${dest} ${ARGN}
                  RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "The Debian source package ${package} ${version} could not be fetched and checked")
  endif()
endfunction()

# Applies one patch of ours to a fetched source folder, once (a stamp file in
# the folder records it). The ceiling keeps git from taking the build's own
# repository around the folder for the patch's.
function(_tirvalen_patch_source dest patch)
  get_filename_component(name ${patch} NAME)
  if(EXISTS ${dest}/.applied-${name})
    return()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env GIT_CEILING_DIRECTORIES=${_tirvalen_third_party}
                          git apply -p1 ${patch}
                  WORKING_DIRECTORY ${dest}
                  RESULT_VARIABLE applied)
  if(NOT applied EQUAL 0)
    message(FATAL_ERROR "${name} does not apply to ${dest}")
  endif()
  file(TOUCH ${dest}/.applied-${name})
endfunction()
