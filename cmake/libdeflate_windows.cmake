# libdeflate for the Windows build: the version the native build takes from
# Debian's package (libdeflate-dev), compiled from Debian's source package of
# that version (cmake/debian_source.cmake).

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

target_include_directories(tirvalen_fast_decoders SYSTEM INTERFACE ${_libdeflate})
target_link_libraries(tirvalen_fast_decoders INTERFACE tirvalen_libdeflate)
