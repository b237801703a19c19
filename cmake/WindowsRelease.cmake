# The Windows release (target `release`): the program, its DLLs and the Tcl/Tk script libraries in
# one portable zip and in a per-user installer (scripts/windows/release.sh), and their tests under
# Wine.
get_filename_component(DEDUP_TCLTK_PREFIX "${TCL_LIBRARY}" DIRECTORY)
get_filename_component(DEDUP_TCLTK_PREFIX "${DEDUP_TCLTK_PREFIX}" DIRECTORY)
set(DEDUP_TKDND_PREFIX "" CACHE PATH "Cross-built tkdnd to ship with the release (optional)")
set(DEDUP_RELEASE_DIR "${CMAKE_BINARY_DIR}/release")
set(DEDUP_RELEASE_ZIP
    "${DEDUP_RELEASE_DIR}/${DEDUP_RELEASE_NAME}-${PROJECT_VERSION}-win64.zip")
add_custom_target(release
  COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/windows/release.sh" $<TARGET_FILE:dedup_app>
          "${DEDUP_TCLTK_PREFIX}" "${DEDUP_RELEASE_DIR}" "${DEDUP_RELEASE_NAME}"
          "${PROJECT_VERSION}" "${DEDUP_TKDND_PREFIX}"
  DEPENDS dedup_app
  COMMENT "Packing ${DEDUP_RELEASE_ZIP}"
  VERBATIM)

if(DEDUP_BUILD_TESTS)
  add_test(NAME release_window_wine
           COMMAND bash "${PROJECT_SOURCE_DIR}/tests/e2e/release_wine.sh" "${DEDUP_RELEASE_ZIP}"
                   "${CMAKE_BINARY_DIR}/release_test")
  set_tests_properties(release_window_wine PROPERTIES LABELS gui SKIP_RETURN_CODE 77
                       TIMEOUT 600 RUN_SERIAL ON)
  add_test(NAME release_drops_wine
           COMMAND bash "${PROJECT_SOURCE_DIR}/tests/e2e/drop_wine.sh" "${DEDUP_RELEASE_ZIP}"
                   "${CMAKE_BINARY_DIR}/drop_test")
  set_tests_properties(release_drops_wine PROPERTIES LABELS gui SKIP_RETURN_CODE 77
                       TIMEOUT 600 RUN_SERIAL ON)
  add_test(NAME release_installer_wine
           COMMAND bash "${PROJECT_SOURCE_DIR}/tests/e2e/installer_wine.sh"
                   "${DEDUP_RELEASE_DIR}/${DEDUP_RELEASE_NAME}-${PROJECT_VERSION}-win64-setup.exe"
                   "${CMAKE_BINARY_DIR}/installer_test")
  set_tests_properties(release_installer_wine PROPERTIES LABELS unit SKIP_RETURN_CODE 77
                       TIMEOUT 600 RUN_SERIAL ON)
endif()
