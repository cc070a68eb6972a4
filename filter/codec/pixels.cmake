# Pixel routines: frame copy, black fill, YUY2 to RGB converters, streaming copy.
list(APPEND QEL_CODEC_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/frame_copy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simd_level.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streaming_copy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/yuy2_to_rgb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/yuy2_to_rgb_avx512.cpp
  ${CMAKE_CURRENT_LIST_DIR}/yuy2_to_rgb_reference.cpp)

# The snapshot save needs GDI+, so it is a Windows library of its own.
if(WIN32)
  add_library(qel_snapshot STATIC ${CMAKE_CURRENT_LIST_DIR}/snapshot_jpeg.cpp)
  target_include_directories(qel_snapshot PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(qel_snapshot PUBLIC gdiplus ole32)
endif()
