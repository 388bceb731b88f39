# The services download into the folder beside the test binary, so the cases
# of one binary take turns.
function(sulmo_download_folder_lock target)
  set(lock ${CMAKE_CURRENT_BINARY_DIR}/${target}_lock.cmake)
  file(WRITE ${lock}
    "if(DEFINED ${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES RESOURCE_LOCK ${target}_download_folder)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${lock})
endfunction()
