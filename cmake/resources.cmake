# What makes each program a release: icon, version block and manifest as resources, and
# the Authenticode signature when the build is given a certificate.
#
# Signing: VELMORA_SIGN_CERT names a PKCS#12 file, read when CMake configures;
# VELMORA_SIGN_PASSWORD holds its password and is read only by the signing step, at build
# time, which hands it to osslsigncode through a file descriptor: it never lands in the
# cache, in a build file or on a command line.

set(VELMORA_VERSION 1.0.0)
set(VELMORA_RESOURCES_DIR ${CMAKE_CURRENT_LIST_DIR}/../src/resources)
cmake_path(NORMAL_PATH VELMORA_RESOURCES_DIR)

if(VELMORA_WINDOWS)
  enable_language(RC)

  set(VELMORA_SIGN_CERT "$ENV{VELMORA_SIGN_CERT}")
  set(velmora_sign_stamp ${CMAKE_BINARY_DIR}/signing.stamp)
  if(VELMORA_SIGN_CERT)
    cmake_path(ABSOLUTE_PATH VELMORA_SIGN_CERT NORMALIZE)
    if(NOT EXISTS "${VELMORA_SIGN_CERT}")
      message(FATAL_ERROR "VELMORA_SIGN_CERT: no such file: ${VELMORA_SIGN_CERT}")
    endif()
    find_program(VELMORA_OSSLSIGNCODE osslsigncode REQUIRED)
    message(STATUS "Programs will be signed with ${VELMORA_SIGN_CERT}")
  else()
    message(NOTICE "No code-signing certificate (VELMORA_SIGN_CERT unset): the programs are not signed.")
  endif()
  # Linking depends on this stamp, so that giving or taking away the certificate
  # relinks (and signs) both programs.
  file(CONFIGURE OUTPUT ${velmora_sign_stamp} CONTENT "${VELMORA_SIGN_CERT}\n")
endif()

# The version block describes each program in the words the program itself uses: the sentences
# stand in one data file, read here and by C++ (cmake/data_constants.cmake).
set(VELMORA_SHARED_TEXTS ${CMAKE_CURRENT_LIST_DIR}/../src/base/shared_texts.txt)
cmake_path(NORMAL_PATH VELMORA_SHARED_TEXTS)

# velmora_program_resources(TARGET DESCRIPTION_CONSTANT ORIGINAL_FILENAME)
function(velmora_program_resources target description_constant original_filename)
  if(NOT VELMORA_WINDOWS)
    return()
  endif()
  velmora_data_constants(${VELMORA_SHARED_TEXTS} names)
  if(NOT description_constant IN_LIST names)
    message(FATAL_ERROR "${VELMORA_SHARED_TEXTS} holds no sentence ${description_constant}")
  endif()
  set(description "${VELMORA_CONSTANT_${description_constant}}")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  set(VELMORA_PROGRAM ${target})
  string(REPLACE "." "," VELMORA_VERSION_COMMAS "${VELMORA_VERSION}")
  string(REPLACE "\"" "\"\"" VELMORA_DESCRIPTION "${description}")
  string(REPLACE "\"" "\"\"" VELMORA_ORIGINAL_FILENAME "${original_filename}")
  set(VELMORA_ICON ${VELMORA_RESOURCES_DIR}/velmora.ico)
  set(VELMORA_MANIFEST ${dir}/program.manifest)
  configure_file(${VELMORA_RESOURCES_DIR}/program.manifest ${VELMORA_MANIFEST} @ONLY)
  configure_file(${VELMORA_RESOURCES_DIR}/program.rc.in ${dir}/program.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/program.rc)
  # Symbols and unreferenced sections only make the shipped file bigger.
  target_link_options(${target} PRIVATE
    $<$<NOT:$<CONFIG:Debug>>:-s> $<$<NOT:$<CONFIG:Debug>>:-Wl,--gc-sections>)
  set_source_files_properties(${dir}/program.rc PROPERTIES
    OBJECT_DEPENDS "${VELMORA_ICON};${VELMORA_MANIFEST}")

  # The signature goes over the finished file, in place, right after linking: the setup
  # embeds the uninstaller after this step, so the installed copy is signed too.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${velmora_sign_stamp})
  if(VELMORA_SIGN_CERT)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${VELMORA_SIGN_CERT})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${VELMORA_RESOURCES_DIR}/sign-program ${VELMORA_OSSLSIGNCODE}
              ${VELMORA_SIGN_CERT} $<TARGET_FILE:${target}>
      COMMENT "Signing ${original_filename}"
      VERBATIM)
  endif()
endfunction()
