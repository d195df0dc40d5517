# `make windows-package`: build-windows/ruvelo-cli-VERSION-windows-x64.zip with
# the program, a README for Windows users and the licence texts of everything
# linked into it.
set(package_name ruvelo-cli-${PROJECT_VERSION}-windows-x64)
set(package_folder ${CMAKE_BINARY_DIR}/package/${package_name})
set(package_zip ${CMAKE_BINARY_DIR}/${package_name}.zip)
set(VERSION ${PROJECT_VERSION})
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/README.txt ${CMAKE_BINARY_DIR}/package/README.txt @ONLY
  NEWLINE_STYLE CRLF)

# The run-time libraries the static link takes in: the MinGW-w64 C runtime and threads, GCC's support.
set(runtime_licences
  /usr/share/doc/mingw-w64-x86-64-dev/copyright:mingw-w64.txt
  /usr/share/doc/gcc-mingw-w64-base/copyright:gcc-runtime.txt
  ${PROJECT_SOURCE_DIR}/packaging/copyright:ruvelo.txt)
set(copy_licences)
foreach(entry IN LISTS runtime_licences)
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 from)
  list(GET parts 1 to)
  list(APPEND copy_licences COMMAND ${CMAKE_COMMAND} -E copy ${from} ${package_folder}/licences/${to})
endforeach()

add_custom_command(OUTPUT ${package_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${package_folder}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${package_folder}/licences
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:ruvelo-cli> ${package_folder}/
  # Without its debugging information: a fifth of the size.
  COMMAND ${CMAKE_STRIP} --strip-debug ${package_folder}/ruvelo-cli.exe
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/package/README.txt ${package_folder}/
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${RUVELO_DEBIAN_SOURCE_PREFIX}/share/licenses ${package_folder}/licences
  ${copy_licences}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${package_zip}
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/package
          ${CMAKE_COMMAND} -E tar cf ${package_zip} --format=zip ${package_name}
  DEPENDS ruvelo-cli ${CMAKE_CURRENT_LIST_DIR}/windows/README.txt ${CMAKE_BINARY_DIR}/package/README.txt
  VERBATIM)
add_custom_target(windows_package DEPENDS ${package_zip})
