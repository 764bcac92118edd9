# ISA-L 2.30.0's igzip, the streaming decoder of large entries, for both
# builds: compiled from Debian's source package with one patch of ours
# (cmake/patches/igzip-refuses-incomplete-codes.patch), which makes igzip
# refuse the incomplete Huffman codes zlib refuses, so that it never accepts
# a stream zlib fails. Debian's libisal-dev is the same version without the
# patch, so the native build cannot take it. Its x86-64 decoders are nasm
# assembly with a run-time choice among them, which its own makefile builds;
# only igzip and the CRC code it needs.

set(_isal ${_tirvalen_third_party}/libisal-2.30.0)
set(_isal_patch ${CMAKE_CURRENT_LIST_DIR}/patches/igzip-refuses-incomplete-codes.patch)
_tirvalen_debian_source(libisal 2.30.0-5 ${_isal}
  f0376ddb24f0126641161054002a251ba48b52c2e28fe29cc7b5106e9f0938a8   # libisal_2.30.0-5.dsc
  7774a820dd205a8a1b3525e4c0edd9e20c3481ea90432255817cc9e10f1cbf83   # libisal_2.30.0-5.debian.tar.xz
  f363f1be3d657d5676cef5253ee2233e60116e2fa9c9de86881185bf81e0e4b8)  # libisal_2.30.0.orig.tar.xz
_tirvalen_patch_source(${_isal} ${_isal_patch})
find_program(TIRVALEN_NASM nasm REQUIRED)
find_program(TIRVALEN_MAKE make REQUIRED)
if(WIN32)
  set(_isal_arch arch=mingw)
else()
  set(_isal_arch)
endif()
add_custom_command(
  OUTPUT ${_isal}/bin/isa-l.a
  COMMAND ${TIRVALEN_MAKE} -s -f Makefile.unx ${_isal_arch} units=igzip have_threads=n AS=${TIRVALEN_NASM}
          CC=${CMAKE_C_COMPILER}
          AR=${CMAKE_AR} lib
  DEPENDS ${_isal_patch}
  WORKING_DIRECTORY ${_isal}
  COMMENT "Building ISA-L's igzip"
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

target_include_directories(tirvalen_fast_decoders SYSTEM INTERFACE ${_isal_include})
target_link_libraries(tirvalen_fast_decoders INTERFACE tirvalen_isal)
