# libFuzzer targets of the decoder (clang only), built straight from the codec sources.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND QEL_CODEC_SOURCES)
  foreach(target jpeg_check_header_fuzz jpeg_decode_frame_fuzz)
    add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp ${QEL_CODEC_SOURCES})
    target_include_directories(${target} PRIVATE
                               $<TARGET_PROPERTY:qel_codec,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_options(${target} PRIVATE -msse2 -fsanitize=fuzzer,address,undefined
                           -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
  endforeach()
endif()
