# Run by cpack once the package's files are staged (CPACK_PRE_BUILD_SCRIPTS):
# adds the packages that the staged program and library link, as
# dpkg-shlibdeps finds them, to the Depends field.
#
# CPACK_DEBIAN_PACKAGE_SHLIBDEPS would find the same, but it also gives any
# package with a library below usr/lib maintainer scripts that run ldconfig.
# The archive library's folder (usr/lib/quorvel) is private, not one the
# loader's cache lists, so there is nothing to update; and without scripts
# the package also installs into a root that holds no shell (dpkg --root).

set(staged ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
file(GLOB elf_files ${staged}/bin/* ${staged}/lib/quorvel/*)
set(work ${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps)
file(MAKE_DIRECTORY ${work}/debian)
file(WRITE ${work}/debian/control "Source: quorvel\n\nPackage: quorvel\nArchitecture: any\n")
list(TRANSFORM elf_files PREPEND "-e")
execute_process(COMMAND dpkg-shlibdeps -O ${elf_files}
                WORKING_DIRECTORY ${work}
                OUTPUT_VARIABLE found
                ERROR_VARIABLE complaints
                RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT found MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "dpkg-shlibdeps found no dependencies (${result}): ${complaints}")
endif()
if(complaints)
  message(STATUS "dpkg-shlibdeps: ${complaints}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${CMAKE_MATCH_1}")
message(STATUS "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
