# Writes the text of IN as the C++ string constant NAME into the header OUT.
if(NOT NAME)
  set(NAME kSchemaText)
endif()
file(READ ${IN} text)
file(WRITE ${OUT} "#pragma once\n// Generated from ${IN}.\ninline constexpr const char* ${NAME} = R\"vialuna_schema(${text})vialuna_schema\";\n")
