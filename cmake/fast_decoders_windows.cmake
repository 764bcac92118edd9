# The fast decoders for the Windows build: libdeflate and ISA-L, the versions
# the native build takes from Debian's packages (libdeflate-dev, libisal-dev),
# compiled from Debian's source packages of those versions. The sources are
# fetched once into the build folder by scripts/fetch-debian-source.sh, which
# checks each file's SHA-256 against the ones below; nothing of them is kept
# in the repository. A new Debian upload changes the sums on purpose.

set(_tirvalen_third_party ${CMAKE_BINARY_DIR}/third_party)

function(_tirvalen_debian_source package version dest)
  execute_process(COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/fetch-debian-source.sh ${package} ${version} ${dest} ${ARGN}
                  RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "The Debian source package ${package} ${version} could not be fetched and checked")
  endif()
endfunction()

# libdeflate 1.14: plain C, compiled here like any other library of ours.
set(_libdeflate ${_tirvalen_third_party}/libdeflate-1.14)
_tirvalen_debian_source(libdeflate 1.14-1 ${_libdeflate}
  1f82791c5ac5623ed110e09cc991471deebfe4c419414392d1242e122c6f4c19   # libdeflate_1.14-1.dsc
  4794c379cc4e77eaeb283620bd80a7ce57b858af508f80ba6d5efbc4bcb10434   # libdeflate_1.14-1.debian.tar.xz
  89e7df898c37c3427b0f39aadcf733731321a278771d20fc553f92da8d4808ac)  # libdeflate_1.14.orig.tar.gz
file(GLOB _libdeflate_sources ${_libdeflate}/lib/*.c ${_libdeflate}/lib/x86/*.c)
add_library(tirvalen_libdeflate STATIC ${_libdeflate_sources})
target_include_directories(tirvalen_libdeflate SYSTEM PUBLIC ${_libdeflate})
target_compile_options(tirvalen_libdeflate PRIVATE -O2 -w)

# ISA-L 2.30.0: its x86-64 decoders are nasm assembly with a run-time choice
# among them, which its own makefile builds for mingw-w64 (arch=mingw); only
# igzip and the CRC code it needs.
set(_isal ${_tirvalen_third_party}/libisal-2.30.0)
_tirvalen_debian_source(libisal 2.30.0-5 ${_isal}
  f0376ddb24f0126641161054002a251ba48b52c2e28fe29cc7b5106e9f0938a8   # libisal_2.30.0-5.dsc
  7774a820dd205a8a1b3525e4c0edd9e20c3481ea90432255817cc9e10f1cbf83   # libisal_2.30.0-5.debian.tar.xz
  f363f1be3d657d5676cef5253ee2233e60116e2fa9c9de86881185bf81e0e4b8)  # libisal_2.30.0.orig.tar.xz
find_program(TIRVALEN_NASM nasm REQUIRED)
find_program(TIRVALEN_MAKE make REQUIRED)
add_custom_command(
  OUTPUT ${_isal}/bin/isa-l.a
  COMMAND ${TIRVALEN_MAKE} -s -f Makefile.unx arch=mingw units=igzip have_threads=n AS=${TIRVALEN_NASM}
          CC=${CMAKE_C_COMPILER}
          AR=${CMAKE_AR} lib
  WORKING_DIRECTORY ${_isal}
  COMMENT "Building ISA-L's igzip for Windows"
  VERBATIM)
add_custom_target(tirvalen_isal_build DEPENDS ${_isal}/bin/isa-l.a)
# Included as <isa-l/...>, as Debian's package installs the headers.
set(_isal_include ${_tirvalen_third_party}/isal-include)
file(MAKE_DIRECTORY ${_isal_include})
if(NOT EXISTS ${_isal_include}/isa-l)
  file(CREATE_LINK ${_isal}/include ${_isal_include}/isa-l SYMBOLIC)
endif()
add_library(tirvalen_isal STATIC IMPORTED)
set_target_properties(tirvalen_isal PROPERTIES IMPORTED_LOCATION ${_isal}/bin/isa-l.a)
add_dependencies(tirvalen_isal tirvalen_isal_build)

target_include_directories(tirvalen_fast_decoders SYSTEM INTERFACE ${_libdeflate} ${_isal_include})
target_link_libraries(tirvalen_fast_decoders INTERFACE tirvalen_libdeflate tirvalen_isal)
