# Runs inside CPack after the files are installed into the staging folder and before the package
# is made of them: Debian wants the manual pages and the changelog compressed with gzip -9n (no
# name, no time stamp, so the package is reproducible).
if(NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
  message(WARNING "this package installs under ${CPACK_PACKAGING_INSTALL_PREFIX}, the prefix the build was "
                  "configured with; Debian packages belong under /usr: use tools/package")
endif()
file(GLOB_RECURSE pomwix_staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(pomwix_compress ${pomwix_staged})
list(FILTER pomwix_compress INCLUDE REGEX "/share/(man/man1/[^/]+\\.1|doc/pomwix/changelog)$")
if(NOT pomwix_compress)
  message(FATAL_ERROR "no manual page or changelog found under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(f IN LISTS pomwix_compress)
  execute_process(COMMAND gzip -9nf "${f}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${f} failed: ${rc}")
  endif()
endforeach()

# As Debian's own packages: no compiler notes left in the programs (CPack's strip keeps them).
set(pomwix_programs ${pomwix_staged})
list(FILTER pomwix_programs INCLUDE REGEX "/bin/[^/]+$")
foreach(f IN LISTS pomwix_programs)
  execute_process(COMMAND "${CPACK_POMWIX_STRIP}" --remove-section=.comment --remove-section=.note "${f}"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "strip ${f} failed: ${rc}")
  endif()
endforeach()
