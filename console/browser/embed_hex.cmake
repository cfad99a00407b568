# Writes a level file into a script, for a page opened from disk, which
# can fetch no file: cmake -DLEVELS=FILE -DSCRIPT=OUT -P embed_levels.cmake
# gives OUT with `window.duzazidaSampleLevels = 'hex digits';`.
file(READ ${LEVELS} hex HEX)
file(WRITE ${SCRIPT} "// The sample levels, as hexadecimal digits: made by the build.\nwindow.duzazidaSampleLevels = '${hex}';\n")
