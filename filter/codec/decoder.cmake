# MJPEG decoder sources (header parsing, entropy decoding, inverse DCT, YUY2 output).
list(APPEND QEL_CODEC_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_huffman.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_init.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_parse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_check_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_entropy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_yuy2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_yuy2_avx2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/idct_sse2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/idct_avx2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/idct_reference.cpp
)
