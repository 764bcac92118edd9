// Lexical handling of Windows paths (UTF-8 text): joining, cleaning and the
// comparison form. Nothing here touches the file system.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace common {

// The leading volume name of a path: a drive ("C:"), a share
// ("\\host\share") or a device path ("\\.\X", "\\?\X", "\\?\UNC\host\share");
// empty when there is none.
std::string_view volumeName(std::string_view path);

// Cleans a Windows path lexically: the volume name stays as it is; forward
// slashes count as separators and every separator is written as a backslash;
// runs of separators become one; "." elements go; ".." removes the element
// before it, goes at the start of a rooted path and stays at the start of a
// relative one; a trailing separator goes unless the path is a root; an empty
// result becomes ".".
std::string cleanPath(std::string_view path);

// Joins the parts with one backslash and cleans the result. Empty parts are
// skipped; after a part ending in a separator no backslash is added and the
// next part's leading separators are dropped; after a part ending in a colon
// nothing is added. All parts empty: the empty text.
std::string joinPath(std::initializer_list<std::string_view> parts);

// The form in which folders are compared: cleaned, then lower-cased.
std::string comparisonForm(std::string_view path);

// True when the path ends in a separator after cleaning (a drive, share or
// device root).
bool isRootPath(std::string_view cleanedPath);

}  // namespace common
