# Runs at install time (see KivoInstall.cmake): writes the desktop entry whose Exec line is
# the installed program, then installs it like any other file (DESTDIR, install manifest).
# In:  KIVO_DESKTOP_TEMPLATE, KIVO_DESKTOP_STAGING, KIVO_BINDIR, KIVO_APPLICATIONS_DIR and
#      the install's own CMAKE_INSTALL_PREFIX.

if(IS_ABSOLUTE "${KIVO_BINDIR}")
    set(program "${KIVO_BINDIR}/kivo-hub")
else()
    set(program "${CMAKE_INSTALL_PREFIX}/${KIVO_BINDIR}/kivo-hub")
endif()

# Inside a quoted Exec argument, " ` $ and \ take a backslash; the whole value is then a
# desktop-entry string, where a backslash itself is written twice, and % starts a field code.
set(argument "${program}")
string(REPLACE "\\" "\\\\" argument "${argument}")
string(REPLACE "\"" "\\\"" argument "${argument}")
string(REPLACE "`" "\\`" argument "${argument}")
string(REPLACE "$" "\\$" argument "${argument}")
set(KIVO_DESKTOP_EXEC "\"${argument}\"")
string(REPLACE "\\" "\\\\" KIVO_DESKTOP_EXEC "${KIVO_DESKTOP_EXEC}")
string(REPLACE "%" "%%" KIVO_DESKTOP_EXEC "${KIVO_DESKTOP_EXEC}")

# One staging folder per distinct entry, so installs to different places from the same
# build tree (tests run them side by side) never write over each other's file.
string(MD5 entryId "${KIVO_DESKTOP_EXEC}")
set(entry "${KIVO_DESKTOP_STAGING}/${entryId}/kivo-hub.desktop")
configure_file("${KIVO_DESKTOP_TEMPLATE}" "${entry}" @ONLY)

if(IS_ABSOLUTE "${KIVO_APPLICATIONS_DIR}")
    set(destination "${KIVO_APPLICATIONS_DIR}")
else()
    set(destination "${CMAKE_INSTALL_PREFIX}/${KIVO_APPLICATIONS_DIR}")
endif()
file(INSTALL DESTINATION "${destination}" TYPE FILE
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES "${entry}")
