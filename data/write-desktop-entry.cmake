# Writes the launcher entry for the prefix being installed to (run by `cmake --install`, which
# knows the prefix; DESTDIR is not part of it). Expects TANDRIL_DESKTOP_TEMPLATE and
# TANDRIL_DESKTOP_OUTPUT.
set(program "${CMAKE_INSTALL_PREFIX}/bin/tandril")
# Exec takes the program quoted, with " ` $ and \ escaped inside the quotes; then every string
# value of an entry escapes its backslashes once more.
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" quoted "${program}")
string(REPLACE "\\" "\\\\" TANDRIL_DESKTOP_EXEC "\"${quoted}\"")
string(REPLACE "\\" "\\\\" TANDRIL_DESKTOP_TRY_EXEC "${program}")
configure_file("${TANDRIL_DESKTOP_TEMPLATE}" "${TANDRIL_DESKTOP_OUTPUT}" @ONLY)
