# Assembles the folder that kavoru-pack turns into the embedded package: the static product
# content, the built gateway program as payload/kavoru-gateway.exe, and the payload manifest that
# the install script verifies the extracted payload against. Starts from an empty folder every
# time, so nothing of an earlier build survives. The content writes the product's version as
# @KAVORU_VERSION@ (product.json, version.json, the texts' titles); it is filled in here from
# VERSION, so a version is never written by hand in the content.
#
#   cmake -DCONTENT_DIR=<product/content> -DGATEWAY_PROGRAM=<kavoru-gateway.exe>
#         -DOUTPUT_DIR=<folder> -DVERSION=<1.2.3> [-DSIGN_COMMAND=<scripts/sign-installer>]
#         -P assemble-package-content.cmake
cmake_minimum_required(VERSION 3.25)

foreach(required CONTENT_DIR GATEWAY_PROGRAM OUTPUT_DIR VERSION)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "assemble-package-content.cmake needs -D${required}=...")
  endif()
endforeach()

# What the build makes must not also come from the static content.
foreach(generated payload/kavoru-gateway.exe bootstrap/payload-manifest.sha256)
  if(EXISTS "${CONTENT_DIR}/${generated}")
    message(FATAL_ERROR "${CONTENT_DIR}/${generated} is made by the build; remove it from the content")
  endif()
endforeach()

file(REMOVE_RECURSE "${OUTPUT_DIR}")
file(MAKE_DIRECTORY "${OUTPUT_DIR}")
# Symbolic links are copied as links, so that kavoru-pack refuses them instead of packing
# whatever they point to.
file(COPY "${CONTENT_DIR}/bootstrap" "${CONTENT_DIR}/payload" DESTINATION "${OUTPUT_DIR}")

# Only the one placeholder is replaced, in place, byte for byte otherwise: the scripts' own "@"
# (splatting, here-strings, hash tables) must stay as they are. Any other @KAVORU_...@ is a
# mistake that would ship as it stands.
file(GLOB_RECURSE content_files LIST_DIRECTORIES false "${OUTPUT_DIR}/*")
list(SORT content_files)
foreach(path IN LISTS content_files)
  file(STRINGS "${path}" placeholders REGEX "@KAVORU_[A-Z_]+@")
  if(NOT placeholders)
    continue()
  endif()
  file(READ "${path}" text)
  string(REPLACE "@KAVORU_VERSION@" "${VERSION}" text "${text}")
  if(text MATCHES "@KAVORU_[A-Z_]+@")
    message(FATAL_ERROR "${path} holds ${CMAKE_MATCH_0}, which nothing fills in (only @KAVORU_VERSION@ is)")
  endif()
  file(WRITE "${path}" "${text}")
endforeach()
file(COPY_FILE "${GATEWAY_PROGRAM}" "${OUTPUT_DIR}/payload/kavoru-gateway.exe")

# A release signs every program and script in place (SIGN_COMMAND IN OUT, the key from the
# environment), before the manifest takes their digests and the package builder packs them: where
# policy allows signed scripts only (AllSigned, WDAC, AppLocker), the installation runs.
if(SIGN_COMMAND)
  file(GLOB_RECURSE signed LIST_DIRECTORIES false "${OUTPUT_DIR}/*.exe" "${OUTPUT_DIR}/*.dll"
       "${OUTPUT_DIR}/*.ps1" "${OUTPUT_DIR}/*.psm1" "${OUTPUT_DIR}/*.psd1")
  list(SORT signed)
  foreach(path IN LISTS signed)
    execute_process(COMMAND "${SIGN_COMMAND}" "${path}" "${path}.signed" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "could not sign ${path}")
    endif()
    file(RENAME "${path}.signed" "${path}")
  endforeach()
  list(LENGTH signed count)
  message(STATUS "Package content: ${count} programs and scripts signed")
endif()

# One line per payload file: 64 uppercase hex digits, two blanks, the path below payload/ with
# "/" separators; sorted byte-wise like the package entries.
file(GLOB_RECURSE payload_files LIST_DIRECTORIES false RELATIVE "${OUTPUT_DIR}/payload" "${OUTPUT_DIR}/payload/*")
list(SORT payload_files COMPARE STRING CASE SENSITIVE)
set(manifest "")
foreach(path IN LISTS payload_files)
  file(SHA256 "${OUTPUT_DIR}/payload/${path}" digest)
  string(TOUPPER "${digest}" digest)
  string(APPEND manifest "${digest}  ${path}\n")
endforeach()
file(WRITE "${OUTPUT_DIR}/bootstrap/payload-manifest.sha256" "${manifest}")
list(LENGTH payload_files count)
message(STATUS "Package content: ${count} payload files in ${OUTPUT_DIR}")
