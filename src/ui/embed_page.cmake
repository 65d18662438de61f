# cmake -DIN=page.html -DOUT=page_html.cpp -P embed_page.cmake
# Bytes as a hex array: a string literal would have its CRLF line ends folded by the compiler.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){20})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}" "// Generated from page.html; do not edit.\n#include <cstddef>\n"
  "extern \"C\" const unsigned char velmora_page_html[] = {\n${bytes}\n};\n"
  "extern \"C\" const std::size_t velmora_page_html_size = ${size};\n")
