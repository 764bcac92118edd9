# Writes a C++ source that defines wizard::pageText() and wizard::termsText()
# over the bytes of the two asset files, unchanged.
# Usage: cmake -DPAGE=... -DTERMS=... -DOUTPUT=... -P embed_assets.cmake

function(byte_list file out_var)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Lines of 16 bytes (CMake's regular expressions have no {n} repetition).
  string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
  set(${out_var} "${bytes}" PARENT_SCOPE)
endfunction()

byte_list("${PAGE}" page_bytes)
byte_list("${TERMS}" terms_bytes)
file(WRITE "${OUTPUT}.new" "// Generated from wizard/assets by wizard/embed_assets.cmake; do not edit.
#include \"wizard/embedded_assets.h\"

namespace wizard {

namespace {
// One extra zero byte keeps an empty file a valid array; it is not part of the text.
constexpr unsigned char page[] = {
    ${page_bytes}0};
constexpr unsigned char terms[] = {
    ${terms_bytes}0};
}  // namespace

std::string_view pageText() { return {reinterpret_cast<const char*>(page), sizeof page - 1}; }
std::string_view termsText() { return {reinterpret_cast<const char*>(terms), sizeof terms - 1}; }

}  // namespace wizard
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
