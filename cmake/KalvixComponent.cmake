# kalvix_add_component(TARGET PROGID CLSID [SOURCES ...])
#
# Builds an in-process automation component as a shared library and writes its
# registration entry beside it in the build tree's component directory; both
# are installed to the installation's component directory.
function(kalvix_add_component target)
  cmake_parse_arguments(arg "NO_INSTALL" "PROGID;CLSID;OUTPUT_DIR" "SOURCES" ${ARGN})
  if(NOT arg_OUTPUT_DIR)
    set(arg_OUTPUT_DIR ${KALVIX_COMPONENT_BUILD_DIR})
  endif()
  add_library(${target} MODULE ${arg_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX "lib"
    LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE kalvix_automation)
  set(entry ${arg_OUTPUT_DIR}/${target}.component)
  file(GENERATE OUTPUT ${entry} CONTENT
"progid=${arg_PROGID}
clsid=${arg_CLSID}
library=$<TARGET_FILE_NAME:${target}>
")
  if(NOT arg_NO_INSTALL)
    install(TARGETS ${target} LIBRARY DESTINATION ${KALVIX_COMPONENT_SUBDIR})
    install(FILES ${entry} DESTINATION ${KALVIX_COMPONENT_SUBDIR})
  endif()
endfunction()
