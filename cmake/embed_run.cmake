# Script mode: IN (binary file), OUT (C++ source), NAME (symbol).
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT}
  "// Generated from ${IN}; do not edit.\n"
  "#include \"show/embedded.h\"\n"
  "const unsigned char ${NAME}[${size}] = {\n${bytes}\n};\n"
  "const int ${NAME}_size = ${size};\n")
