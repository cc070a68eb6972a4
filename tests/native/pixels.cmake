# Pixel routine tests: SIMD kernels against their references and libyuv, under AddressSanitizer and
# UndefinedBehaviorSanitizer, with guard pages around the buffers.
if(TARGET qel_codec_san)
  qel_add_test(pixels_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/pixels_convert_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/pixels_copy_test.cpp
    LIBS qel_codec_san yuv)
  target_include_directories(pixels_tests PRIVATE ${QEL_CODEC_DIR} ${CMAKE_CURRENT_LIST_DIR}
                             ${CMAKE_SOURCE_DIR}/tests/support)
endif()
