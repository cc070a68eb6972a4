# The simulated camera's MJPEG frames, decoded by libjpeg-turbo: baseline 4:2:2 with standard
# tables, the picture and frame counter intact, and each injected fault as it should look.
set(QEL_SIM_CAMERA_DIR ${CMAKE_SOURCE_DIR}/sim/camera)
qel_add_test(simjpeg_tests
  SOURCES
    ${QEL_SIM_CAMERA_DIR}/sim_jpeg_encoder.cpp
    ${QEL_SIM_CAMERA_DIR}/sim_pattern.cpp
    ${CMAKE_CURRENT_LIST_DIR}/simjpeg_decode_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/simjpeg_pattern_test.cpp
  LIBS turbojpeg jpeg)
target_include_directories(simjpeg_tests PRIVATE ${QEL_SIM_CAMERA_DIR})
target_compile_options(simjpeg_tests PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all)
target_link_options(simjpeg_tests PRIVATE -fsanitize=address,undefined)
