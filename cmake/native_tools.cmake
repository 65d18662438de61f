# The Windows build runs two programs of the native build tree: the archive builder velpak
# and the sample-client generator. Both become imported targets under their native names,
# so that a rule runs them as `velpak` or `velmora-sample-client` in either tree.
# script/lib/two-tree-build builds the native tree first and passes it as VELMORA_NATIVE_DIR.
if(NOT VELMORA_WINDOWS)
  return()
endif()

set(VELMORA_NATIVE_DIR "" CACHE PATH "Native build tree holding velpak and the sample-client generator")

# velmora_native_tool(NAME PATH): PATH inside the native tree, as tools/CMakeLists.txt lays it out.
function(velmora_native_tool name path)
  if(NOT VELMORA_NATIVE_DIR)
    message(FATAL_ERROR "VELMORA_NATIVE_DIR is not set: the Windows build runs ${name} from the native "
      "build tree. Build that tree first and name it with -DVELMORA_NATIVE_DIR=..., as script/build does.")
  endif()
  set(file ${VELMORA_NATIVE_DIR}/${path})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${name} is missing from the native build tree: no ${file}. "
      "Build the native tree first (script/build builds both trees in order).")
  endif()
  add_executable(${name} IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${file})
endfunction()

velmora_native_tool(velpak tools/velpak/velpak)
velmora_native_tool(velmora-sample-client tools/sample_client/velmora-sample-client)
