# Writes a file into a script, for a page opened from disk, which can
# fetch no file: cmake -DINPUT=FILE -DSCRIPT=OUT -DNAME=NAME -DWHAT=TEXT
# -P embed_hex.cmake gives OUT with `window.NAME = 'hex digits';`.
file(READ ${INPUT} hex HEX)
file(WRITE ${SCRIPT} "// ${WHAT}, as hexadecimal digits: made by the build.\nwindow.${NAME} = '${hex}';\n")
