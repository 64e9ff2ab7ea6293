# Writes the file IN as a C++ string constant NAME into the header OUT.
file(READ ${IN} text)
file(WRITE ${OUT} "#pragma once\n// Generated from ${IN}.\ninline constexpr const char* ${NAME} = R\"vialuna_embed(${text})vialuna_embed\";\n")
