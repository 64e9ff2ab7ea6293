file(READ ${IN} text)
file(WRITE ${OUT} "#pragma once\n// Generated from db/schema.sql.\ninline constexpr const char* kSchemaText = R\"vialuna_schema(${text})vialuna_schema\";\n")
