# Decoder tests: natively under AddressSanitizer and UndefinedBehaviorSanitizer, compared with
# libjpeg-turbo.
if(TARGET qel_codec_san)
  qel_add_test(jpeg_decoder_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/jpeg_test_support.cpp
      ${CMAKE_CURRENT_LIST_DIR}/jpeg_idct_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/jpeg_tables_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/jpeg_differential_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/jpeg_header_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/jpeg_entropy_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/jpeg_entropy_paths_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/jpeg_bit_reader_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/jpeg_levels_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/jpeg_yuy2_test.cpp
    LIBS qel_codec_san turbojpeg jpeg)
  target_include_directories(jpeg_decoder_tests PRIVATE ${QEL_CODEC_DIR})
endif()
