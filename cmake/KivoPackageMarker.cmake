# Runs inside CPack after the install into its staging folder: the packaged data folder gets a
# file that tells the program a package manager installed it (and so keeps it up to date).
file(GLOB_RECURSE kivoStagedConfig "${CPACK_TEMPORARY_DIRECTORY}/*/share/kivo-hub/config.xml")
if(NOT kivoStagedConfig)
    message(FATAL_ERROR "no staged share/kivo-hub/config.xml under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(config IN LISTS kivoStagedConfig)
    get_filename_component(folder "${config}" DIRECTORY)
    file(WRITE "${folder}/installed-by-package" "dpkg\n")
endforeach()
