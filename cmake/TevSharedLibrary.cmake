# tev_add_shared_library(NAME SOURCES files... EXPORTS map DEFINE macro [LINK targets...])
#
# One of the deliverables: a shared library whose public header lies in
# include/ and whose exports are exactly its C functions. On Linux the
# version script `map` names them and nothing of the static libraries linked
# in is re-exported; a DLL exports what the header marks with `macro`
# defined while it builds.
function(tev_add_shared_library name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "EXPORTS;DEFINE" "SOURCES;LINK")
  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include)
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINE})
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  if(NOT WIN32)
    target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined
      -Wl,--version-script=${ARG_EXPORTS})
    set_target_properties(${name} PROPERTIES LINK_DEPENDS ${ARG_EXPORTS})
  endif()
endfunction()
