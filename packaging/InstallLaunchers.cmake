# Run at install time. Writes a launcher for each name of the program into ${applications}
# (absolute, or relative to the prefix). A launcher starts the installed program in the
# operator's documents folder, where Base.mdb is kept, so its Exec and TryExec lines hold the
# program's absolute path, known only now.
#
# Expects: template (the .desktop template), staging (a folder of the build tree), applications.

if(NOT IS_ABSOLUTE "${applications}")
    set(applications "${CMAKE_INSTALL_PREFIX}/${applications}")
endif()

# Installs to other prefixes, or into other staging folders, may run at the same time.
string(MD5 tag "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
foreach(launcher_program IN ITEMS Velmora Tarnivel)
    set(launcher_path "${CMAKE_INSTALL_PREFIX}/bin/${launcher_program}")
    string(TOLOWER "${launcher_program}" name)
    set(launcher "${staging}/${name}-${tag}.desktop")
    configure_file("${template}" "${launcher}" @ONLY)
    file(INSTALL DESTINATION "${applications}" TYPE FILE RENAME "${name}.desktop"
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
         FILES "${launcher}")
endforeach()
