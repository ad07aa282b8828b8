# Run by CPack on its staging tree before it packs: compresses every manual page and the
# changelog as Debian wants them (gzip -9n, so that the package does not change with the time it
# was made).
find_program(gzip gzip REQUIRED)
set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share)
file(GLOB_RECURSE docs LIST_DIRECTORIES false ${root}/man/*.[1-9])
file(GLOB changelogs LIST_DIRECTORIES false ${root}/doc/*/changelog)
list(APPEND docs ${changelogs})
foreach(doc IN LISTS docs)
  if(NOT IS_SYMLINK ${doc})
    execute_process(COMMAND ${gzip} -9nf ${doc} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "gzip ${doc} failed")
    endif()
  endif()
endforeach()
