# velmora_setup_program(TARGET OUTPUT_NAME PAYLOAD_FILE PAYLOAD_TARGET): a setup program made
# of the setup's code (velmora_setup_code), the archive PAYLOAD_FILE (made by PAYLOAD_TARGET)
# and the uninstaller's image. Both images become read-only constant data, read in place.
function(velmora_setup_program target output_name payload_file payload_target)
  set(blob_src ${CMAKE_CURRENT_BINARY_DIR}/${target}_blobs.S)
  set(uninstaller_image ${CMAKE_BINARY_DIR}/bin/velmora-desinstaller.exe)
  file(CONFIGURE OUTPUT ${blob_src}.tmp CONTENT [[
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
  file(COPY_FILE ${blob_src}.tmp ${blob_src} ONLY_IF_DIFFERENT)
  set_source_files_properties(${blob_src} PROPERTIES
    LANGUAGE ASM OBJECT_DEPENDS "${payload_file};${uninstaller_image}")
  add_executable(${target} WIN32 ${blob_src})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output_name})
  target_link_libraries(${target} PRIVATE velmora_setup_code)
  # Sections at page offsets in the file: the loader can then map the archive from the file
  # instead of reading it into private memory at start-up.
  target_link_options(${target} PRIVATE -municode -Wl,--file-alignment,4096)
  add_dependencies(${target} ${payload_target} velmora-desinstaller)
endfunction()
