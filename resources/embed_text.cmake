# cmake -DOUT=<file.cpp> -DINPUTS=<a;b;...> -P embed_text.cmake
# Writes a C++ source holding the inputs, joined by line breaks, as bytes
# (hex, so any byte of the templates' code page survives).
set(hex "")
foreach(f ${INPUTS})
  # Every template's BEGIN has its END: one lost (a merge's slip) would
  # make the reader drop every template after it, at run time.
  file(STRINGS "${f}" begins REGEX "^BEGIN[ \t\r]*$")
  file(STRINGS "${f}" ends REGEX "^END[ \t\r]*$")
  list(LENGTH begins nb)
  list(LENGTH ends ne)
  if(NOT nb EQUAL ne)
    message(FATAL_ERROR "${f}: ${nb} BEGIN lines but ${ne} END lines")
  endif()
  file(READ "${f}" part HEX)
  string(APPEND hex "${part}0a")
endforeach()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUT}.tmp"
"// Generated from resources/dialogs: do not edit.\n"
"#include \"resources/dialog_resources.h\"\n\n"
"namespace resources {\n\n"
"namespace {\n"
"const unsigned char kText[] = {\n    ${bytes}0x00};\n"
"}  // namespace\n\n"
"const char* DialogTemplateText() { return reinterpret_cast<const char*>(kText); }\n\n"
"}  // namespace resources\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
