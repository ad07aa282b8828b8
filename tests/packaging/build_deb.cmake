# cmake -DCPACK=... -DCONFIG=.../CPackConfig.cmake -DOUT=folder -DDEB=expected.deb -P build_deb.cmake
# Makes the Debian package afresh, so that no test passes on the package of an older build.
file(REMOVE ${DEB})
execute_process(COMMAND ${CPACK} -G DEB --config ${CONFIG} -B ${OUT} RESULT_VARIABLE failed)
if(failed OR NOT EXISTS ${DEB})
  message(FATAL_ERROR "cpack made no ${DEB}")
endif()
