# The picture libraries for a cross build (Windows, WebAssembly), which has
# no packaged ones: each is built from Debian 12's own source package, at the
# version the Linux build uses (scripts/fetch-debian-source.sh), with this
# build's toolchain, as a static library installed into a prefix in the
# build folder. They are built while CMake configures, once per build folder
# (again only when a library's version or options change), so that
# find_package finds them as it finds the system's.
#
#   include(DebianSourceLibraries)
#   ruvelo_debian_source_libraries(
#     [LIBRARIES zlib libjpeg-turbo libpng lcms2]   # the default: all four
#     [CMAKE_ARGS ...]                 # for every library, after the defaults
#     [ZLIB_ARGS ...] [JPEG_ARGS ...] [PNG_ARGS ...] [LCMS2_ARGS ...])
#
# Afterwards find_package(ZLIB), find_package(JPEG), find_package(PNG) and
# pkg_check_modules(... lcms2) find the built ones, and
# RUVELO_DEBIAN_SOURCE_PREFIX names the prefix (${CMAKE_BINARY_DIR}/debian-sources/prefix;
# the licence texts are in its share/licenses/NAME/). The sources, logs and
# the private apt lists stay in ${CMAKE_BINARY_DIR}/debian-sources.

set(RUVELO_DEBIAN_SOURCE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../scripts/fetch-debian-source.sh)
set(RUVELO_DEBIAN_SOURCE_WRAPPERS ${CMAKE_CURRENT_LIST_DIR}/debian-sources)

# NAME: the binary package whose source is built, and the licence files.
set(ruvelo_debian_zlib_package zlib1g-dev)
set(ruvelo_debian_zlib_licences LICENSE debian/copyright)
set(ruvelo_debian_libjpeg-turbo_package libjpeg62-turbo-dev)
set(ruvelo_debian_libjpeg-turbo_licences LICENSE.md README.ijg debian/copyright)
set(ruvelo_debian_libpng_package libpng-dev)
set(ruvelo_debian_libpng_licences LICENSE debian/copyright)
set(ruvelo_debian_lcms2_package liblcms2-dev)
set(ruvelo_debian_lcms2_licences COPYING debian/copyright)

function(ruvelo_debian_source_libraries)
  cmake_parse_arguments(ARG "" "" "LIBRARIES;CMAKE_ARGS;ZLIB_ARGS;JPEG_ARGS;PNG_ARGS;LCMS2_ARGS" ${ARGN})
  if(NOT ARG_LIBRARIES)
    set(ARG_LIBRARIES zlib libjpeg-turbo libpng lcms2)
  endif()
  set(work ${CMAKE_BINARY_DIR}/debian-sources)
  set(prefix ${work}/prefix)
  file(MAKE_DIRECTORY ${prefix}/include ${prefix}/lib)

  # What every library's build is given: this build's toolchain and generator, the prefix.
  set(common_args -G ${CMAKE_GENERATOR} -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG"
    -DCMAKE_INSTALL_PREFIX=${prefix} -DCMAKE_INSTALL_LIBDIR=${prefix}/lib -DCMAKE_INSTALL_INCLUDEDIR=${prefix}/include
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_ROOT_PATH=${prefix} -DBUILD_SHARED_LIBS=OFF)
  if(CMAKE_TOOLCHAIN_FILE)
    list(APPEND common_args -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
  endif()
  # An emulator with arguments (emscripten's: node and a flag) cannot go through as one
  # argument; a toolchain that sets such an emulator sets it again in the library's build.
  list(LENGTH CMAKE_CROSSCOMPILING_EMULATOR emulator_words)
  if(emulator_words EQUAL 1)
    list(APPEND common_args "-DCMAKE_CROSSCOMPILING_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}")
  endif()

  foreach(library IN LISTS ARG_LIBRARIES)
    set(package ${ruvelo_debian_${library}_package})
    if(NOT package)
      message(FATAL_ERROR "ruvelo_debian_source_libraries: no Debian source known for '${library}'")
    endif()
    if(library STREQUAL "zlib")
      set(source_args -S ${RUVELO_DEBIAN_SOURCE_WRAPPERS}/zlib ${ARG_ZLIB_ARGS})
    elseif(library STREQUAL "libjpeg-turbo")
      # An explicit install prefix: for Windows its default (c:/libjpeg-turbo-gcc64) breaks its configure.
      set(source_args -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF ${ARG_JPEG_ARGS})
    elseif(library STREQUAL "libpng")
      set(source_args -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
        -DZLIB_INCLUDE_DIR=${prefix}/include -DZLIB_LIBRARY=${prefix}/lib/libz.a ${ARG_PNG_ARGS})
    elseif(library STREQUAL "lcms2")
      set(source_args -S ${RUVELO_DEBIAN_SOURCE_WRAPPERS}/lcms2 ${ARG_LCMS2_ARGS})
    endif()

    execute_process(COMMAND dpkg-query -W "-f=\${source:Version}" ${package}
      OUTPUT_VARIABLE version RESULT_VARIABLE failed ERROR_QUIET)
    if(failed)
      message(FATAL_ERROR "${package} is not installed; run scripts/install-deps.sh")
    endif()
    string(REGEX REPLACE "^[0-9]+:" "" version "${version}")
    set(source ${work}/src/${library}-${version})
    set(build ${work}/build/${library})
    set(log ${work}/${library}.log)
    set(stamp_text "${version}\n${common_args}\n${source_args}\n${ARG_CMAKE_ARGS}\n")
    set(stamp ${prefix}/.${library}.built)
    if(EXISTS ${stamp})
      file(READ ${stamp} built_text)
      if(built_text STREQUAL stamp_text)
        continue()
      endif()
    endif()

    message(STATUS "Building ${library} ${version} from Debian's source (log: ${log})")
    if(NOT EXISTS ${source})
      execute_process(COMMAND ${CMAKE_COMMAND} -E env RUVELO_APT_DIR=${work}/apt
                              ${RUVELO_DEBIAN_SOURCE_SCRIPT} ${package} ${source}
        OUTPUT_FILE ${log} ERROR_FILE ${log}.fetch RESULT_VARIABLE failed)
      file(READ ${log}.fetch fetch_messages)
      file(APPEND ${log} "${fetch_messages}")
      string(REGEX MATCHALL "fetch-debian-source.sh: warning:[^\n]*" warnings "${fetch_messages}")
      foreach(warning IN LISTS warnings)
        message(WARNING "${warning}")
      endforeach()
      if(failed)
        message(FATAL_ERROR "Fetching Debian's source of ${library} failed:\n${fetch_messages}")
      endif()
    endif()
    list(FIND source_args -S wrapped)
    if(wrapped EQUAL -1)
      list(PREPEND source_args -S ${source})
    else()
      list(APPEND source_args -DSOURCE_DIR=${source})
    endif()
    file(REMOVE_RECURSE ${build})
    foreach(step configure build)
      if(step STREQUAL "configure")
        set(command ${CMAKE_COMMAND} ${source_args} -B ${build} ${common_args} ${ARG_CMAKE_ARGS})
      else()
        set(command ${CMAKE_COMMAND} --build ${build} --target install)
      endif()
      execute_process(COMMAND ${command} OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE failed)
      file(APPEND ${log} "${output}")
      if(failed)
        message(FATAL_ERROR "Building ${library} from Debian's source failed at its ${step} step; "
                            "see ${log}:\n${output}")
      endif()
    endforeach()
    set(licences ${prefix}/share/licenses/${library})
    file(MAKE_DIRECTORY ${licences})
    foreach(licence IN LISTS ruvelo_debian_${library}_licences)
      if(EXISTS ${source}/${licence})
        file(COPY ${source}/${licence} DESTINATION ${licences})
      endif()
    endforeach()
    file(WRITE ${stamp} "${stamp_text}")
  endforeach()

  # The find modules and pkg-config look in the prefix first, and take its libraries by name.
  set(RUVELO_DEBIAN_SOURCE_PREFIX ${prefix} PARENT_SCOPE)
  set(CMAKE_FIND_ROOT_PATH ${prefix} ${CMAKE_FIND_ROOT_PATH} PARENT_SCOPE)
  set(CMAKE_PREFIX_PATH ${prefix} ${CMAKE_PREFIX_PATH} PARENT_SCOPE)
  set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
  if(zlib IN_LIST ARG_LIBRARIES)
    set(ZLIB_INCLUDE_DIR ${prefix}/include CACHE PATH "zlib built from Debian's source" FORCE)
    set(ZLIB_LIBRARY ${prefix}/lib/libz.a CACHE FILEPATH "zlib built from Debian's source" FORCE)
  endif()
  if(libjpeg-turbo IN_LIST ARG_LIBRARIES)
    set(JPEG_INCLUDE_DIR ${prefix}/include CACHE PATH "libjpeg-turbo built from Debian's source" FORCE)
    set(JPEG_LIBRARY_RELEASE ${prefix}/lib/libjpeg.a CACHE FILEPATH "libjpeg-turbo built from Debian's source" FORCE)
  endif()
  if(libpng IN_LIST ARG_LIBRARIES)
    set(PNG_PNG_INCLUDE_DIR ${prefix}/include CACHE PATH "libpng built from Debian's source" FORCE)
    set(PNG_LIBRARY ${prefix}/lib/libpng16.a CACHE FILEPATH "libpng built from Debian's source" FORCE)
  endif()
endfunction()
