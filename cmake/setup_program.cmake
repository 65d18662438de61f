# velmora_setup_program(TARGET OUTPUT_NAME PAYLOAD_FILE PAYLOAD_TARGET): a setup program made
# of the setup's code (velmora_setup_code), the archive PAYLOAD_FILE (made by PAYLOAD_TARGET)
# and the uninstaller's image (the velmora-desinstaller target's file). Both images become
# read-only constant data, read in place.
function(velmora_setup_program target output_name payload_file payload_target)
  set(blob_src ${CMAKE_CURRENT_BINARY_DIR}/${target}_blobs.S)
  set(uninstaller_image $<TARGET_FILE:velmora-desinstaller>)
  # Written when the build is generated, once the target's file is known; left alone when
  # unchanged, so that the blob is not assembled again for nothing.
  file(CONFIGURE OUTPUT ${blob_src}.in CONTENT [[
  .section .rdata,"dr"
  .balign 64
  .globl velmora_payload_begin
velmora_payload_begin:
  .incbin "@payload_file@"
  .globl velmora_payload_end
velmora_payload_end:
  .balign 64
  .globl velmora_uninstaller_begin
velmora_uninstaller_begin:
  .incbin "@uninstaller_image@"
  .globl velmora_uninstaller_end
velmora_uninstaller_end:
]] @ONLY)
  file(GENERATE OUTPUT ${blob_src} INPUT ${blob_src}.in)
  # An object depends on plain paths only: a stamp, touched whenever the uninstaller is
  # linked again (a custom command that depends on a program depends on its file too).
  set(uninstaller_stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_uninstaller.stamp)
  add_custom_command(OUTPUT ${uninstaller_stamp}
    COMMAND ${CMAKE_COMMAND} -E touch ${uninstaller_stamp}
    DEPENDS velmora-desinstaller
    VERBATIM)
  set_source_files_properties(${blob_src} PROPERTIES
    LANGUAGE ASM OBJECT_DEPENDS "${payload_file};${uninstaller_stamp}")
  add_executable(${target} WIN32 ${blob_src} ${uninstaller_stamp})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output_name})
  target_link_libraries(${target} PRIVATE velmora_setup_code)
  # Sections at page offsets in the file: the loader can then map the archive from the file
  # instead of reading it into private memory at start-up.
  target_link_options(${target} PRIVATE -municode -Wl,--file-alignment,4096)
  add_dependencies(${target} ${payload_target} velmora-desinstaller)
endfunction()
