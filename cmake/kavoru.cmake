# Build layout shared by the two configurations. Subsystem folders carry their own
# CMakeLists.txt and look at WIN32 to tell which configuration they are in.

set(KAVORU_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

# Folders below `parent` that hold a CMakeLists.txt, in name order.
function(kavoru_add_child_directories parent)
  file(GLOB children LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/${parent}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

macro(kavoru_windows_build)
  # One static executable each: nothing to ship beside them, nothing to find at run time.
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
  add_compile_options(${KAVORU_WARNINGS})
  add_link_options(-static -static-libgcc -static-libstdc++)
  # Reproducible output: the same commit built in any folder at any time gives the same bytes.
  # No build folder in the code, no time stamp in the PE header, archives without dates or owners
  # (see scripts/check-reproducible).
  add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.")
  add_link_options(-Wl,--no-insert-timestamp)
  foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
  endforeach()
  # Every Windows test and helper program runs in the build's own Wine prefix.
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/scripts/wine-run")

  if(KAVORU_TESTS)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
    add_subdirectory(tests/gtest-main)
  endif()

  # The Wine prefix is part of the build: scripts/wine-run creates it on first use; this target
  # makes sure it exists before the tests run.
  add_custom_target(wine_prefix ALL
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/make-wineprefix"
    COMMENT "Preparing the Wine test prefix" VERBATIM)

  # The product's version for code and resources: product_version.h, and for the resource
  # scripts and manifests that CMake writes, KAVORU_VERSION (1.2.3), KAVORU_FILE_VERSION (1.2.3.0)
  # and KAVORU_VERSION_NUMBERS (1,2,3,0).
  set(KAVORU_FILE_VERSION "${PROJECT_VERSION}.0")
  string(REPLACE "." "," KAVORU_VERSION_NUMBERS "${KAVORU_FILE_VERSION}")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/product_version.h.in" "${CMAKE_BINARY_DIR}/generated-version/product_version.h" @ONLY)
  # A release names its commit in every version block ("Comments"); other builds name none, so
  # that a commit does not change their bytes.
  set(KAVORU_SOURCE_COMMIT "" CACHE STRING "The commit a release is built from (scripts/release sets it)")
  set(KAVORU_COMMIT_VALUE "")
  if(KAVORU_SOURCE_COMMIT)
    if(NOT KAVORU_SOURCE_COMMIT MATCHES "^[0-9a-f]+$")
      message(FATAL_ERROR "KAVORU_SOURCE_COMMIT is \"${KAVORU_SOURCE_COMMIT}\", not a commit's hexadecimal name")
    endif()
    set(KAVORU_COMMIT_VALUE "VALUE \"Comments\", \"commit ${KAVORU_SOURCE_COMMIT}\"")
  endif()
  include_directories("${CMAKE_BINARY_DIR}/generated-version")

  add_subdirectory(src)
  kavoru_add_child_directories(standins)
  add_subdirectory(product)
  add_subdirectory(src/resources)
  add_subdirectory(tools/minimal-window)
  add_subdirectory(tools/window-driver)
  add_subdirectory(tools/startup-probe)
  if(KAVORU_TESTS)
    kavoru_add_child_directories(tests/windows)
  endif()
endmacro()

macro(kavoru_native_build)
  add_compile_options(${KAVORU_WARNINGS})
  # The package builder's debug data names no folder of this checkout: sources as ".", the build
  # folder (named last, so it wins where it lies inside the sources) as "build".
  add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}=." "-ffile-prefix-map=${CMAKE_BINARY_DIR}=build")
  add_subdirectory(src/codec)
  add_subdirectory(src/package)
  add_subdirectory(src/config)
  add_subdirectory(tools/pack)
  if(KAVORU_TESTS)
    find_package(GTest REQUIRED)
    add_subdirectory(tests/gtest-main)
    kavoru_add_child_directories(tests/native)
    kavoru_add_child_directories(bench)
    kavoru_add_child_directories(fuzz)
  endif()
endmacro()

# A program or library that ships carries no symbols or debug data. What was stripped stays
# beside it as <file>.debug, which the program names (with its checksum) for a debugger.
# objcopy writes the current time into a PE header it rewrites unless SOURCE_DATE_EPOCH says
# otherwise; 0 is what the linker's --no-insert-timestamp leaves.
function(kavoru_strip_shipped target)
  set(objcopy "${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=0 "${CMAKE_OBJCOPY}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${objcopy} --only-keep-debug "$<TARGET_FILE:${target}>" "$<TARGET_FILE:${target}>.debug"
    COMMAND ${objcopy} --strip-all "--add-gnu-debuglink=$<TARGET_FILE:${target}>.debug" "$<TARGET_FILE:${target}>"
    VERBATIM)
endfunction()

# Every Wine test's command starts with this: it removes the Wine prefixes of its own that a
# passing test used and names those of a failing one (docs/test-prefixes.md).
set(KAVORU_RUN_WINE_TEST "${CMAKE_SOURCE_DIR}/scripts/run-wine-test")

# A GoogleTest program of Windows code, run under Wine by CTest.
#   kavoru_wine_test(NAME name SOURCES ... LIBS ...)
function(kavoru_wine_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} kavoru_gtest_main GTest::gmock)
  target_include_directories(${T_NAME} PRIVATE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests/windows")
  add_test(NAME ${T_NAME} COMMAND "${KAVORU_RUN_WINE_TEST}" "${CMAKE_CROSSCOMPILING_EMULATOR}" "$<TARGET_FILE:${T_NAME}>")
  # With the PowerShell stand-in, whatever a run by hand left in the prefix.
  set_tests_properties(${T_NAME} PROPERTIES LABELS wine ENVIRONMENT "KAVORU_OUT_DIR=${KAVORU_OUT_DIR};KAVORU_POWERSHELL=standin")
endfunction()

# Gives a test program the product's package as RCDATA 101 with its compiled-in digest, as the
# installer carries them, so code under test extracts exactly what the installer would.
#   kavoru_embed_product_package(target)
function(kavoru_embed_product_package target)
  get_property(package_file GLOBAL PROPERTY KAVORU_PACKAGE_FILE)
  get_property(digest_header GLOBAL PROPERTY KAVORU_PACKAGE_DIGEST_HEADER)
  get_filename_component(digest_dir "${digest_header}" DIRECTORY)
  set(package_rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_package.rc")
  file(WRITE "${package_rc}" "101 RCDATA \"${package_file}\"\n")
  set(digest_source "${CMAKE_SOURCE_DIR}/src/resources/package_digest.cpp")
  target_sources(${target} PRIVATE "${digest_source}" "${package_rc}")
  target_include_directories(${target} PRIVATE "${digest_dir}")
  # Neither windres nor the compiler sees the package or the digest header as a dependency.
  set_source_files_properties("${package_rc}" TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS "${package_file}")
  set_source_files_properties("${digest_source}" TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS "${digest_header}")
  add_dependencies(${target} kavoru_package_bin)
endfunction()

# A GoogleTest program of portable code, built and run natively.
function(kavoru_native_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} kavoru_gtest_main GTest::gmock)
  target_include_directories(${T_NAME} PRIVATE "${CMAKE_SOURCE_DIR}/src")
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES LABELS native ENVIRONMENT "KAVORU_OUT_DIR=${KAVORU_OUT_DIR}")
endfunction()

# A Pester test file run by the PowerShell and Pester that scripts/setup installs into
# build/powershell; a failed or empty run fails the CTest test.
#   kavoru_pester_test(NAME name FILE file.Tests.ps1 [ENVIRONMENT var=value ...] [LABELS ...])
set(KAVORU_PWSH "${CMAKE_SOURCE_DIR}/build/powershell/pwsh")
set(KAVORU_PESTER "${CMAKE_SOURCE_DIR}/build/powershell/Modules/Pester/5.7.1/Pester.psd1")
# A release runs the native tests of its export, which has no build/powershell: it leaves these out.
option(KAVORU_PESTER_TESTS "Configure the Pester tests (they need scripts/setup's build/powershell)" ON)
function(kavoru_pester_test)
  cmake_parse_arguments(T "" "NAME;FILE" "ENVIRONMENT;LABELS" ${ARGN})
  if(NOT KAVORU_PESTER_TESTS)
    return()
  endif()
  if(NOT EXISTS "${KAVORU_PWSH}" OR NOT EXISTS "${KAVORU_PESTER}")
    message(FATAL_ERROR "PowerShell or Pester is missing in build/powershell: run scripts/setup")
  endif()
  # A Pester test of Wine programs runs in prefixes of its own, tidied like every Wine test's.
  set(runner)
  if("wine" IN_LIST T_LABELS)
    set(runner "${KAVORU_RUN_WINE_TEST}")
  endif()
  add_test(NAME ${T_NAME}
    COMMAND ${runner} "${KAVORU_PWSH}" -NoLogo -NoProfile -NonInteractive -File
            "${CMAKE_SOURCE_DIR}/tests/native/powershell/Invoke-PesterFile.ps1"
            -Path "${T_FILE}" -PesterModule "${KAVORU_PESTER}")
  set_tests_properties(${T_NAME} PROPERTIES LABELS "powershell;${T_LABELS}"
    ENVIRONMENT "NO_COLOR=1;POWERSHELL_TELEMETRY_OPTOUT=1;POWERSHELL_UPDATECHECK=Off;KAVORU_PWSH=${KAVORU_PWSH};KAVORU_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENVIRONMENT}")
endfunction()
