# SPDX-License-Identifier: MIT
# Writes OUTPUT, a C++ source holding every file of ASSETS (a ;-list) as bytes,
# with its name and content type, for web/assets.h. Run at build time.
set(types_html "text/html; charset=utf-8")
set(types_css "text/css; charset=utf-8")
set(types_js "text/javascript; charset=utf-8")
set(types_svg "image/svg+xml")
set(types_png "image/png")

set(arrays "")
set(table "")
set(index 0)
foreach(file IN LISTS ASSETS)
  get_filename_component(name ${file} NAME)
  get_filename_component(extension ${file} LAST_EXT)
  string(SUBSTRING "${extension}" 1 -1 extension)
  if(NOT DEFINED types_${extension})
    message(FATAL_ERROR "no content type for ${name}")
  endif()
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "constexpr char kAsset${index}[] = {${bytes} 0};\n")
  string(APPEND table "    {\"${name}\", \"${types_${extension}}\", std::string_view(kAsset${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE ${OUTPUT}.new "// Generated from web/assets by web/embed_assets.cmake; do not edit.
#include <algorithm>
#include <iterator>

#include \"web/assets.h\"

namespace dervo::web {
namespace {
${arrays}
const Asset kAssets[] = {
${table}};
}  // namespace

const Asset* FindAsset(std::string_view name) {
  const auto found = std::find_if(std::begin(kAssets), std::end(kAssets), [&](const Asset& a) { return a.name == name; });
  return found == std::end(kAssets) ? nullptr : &*found;
}

}  // namespace dervo::web
")
# Only a changed source is rewritten, so that an unchanged page rebuilds nothing.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
