# The utility library's frame converters and worker pool under the sanitizers: the Windows
# test sources, built natively.
if(TARGET qel_utility_convert_san)
  qel_add_test(convert_tests
    SOURCES
      ${CMAKE_SOURCE_DIR}/tests/convert/convert_levels_test.cpp
      ${CMAKE_SOURCE_DIR}/tests/convert/worker_pool_test.cpp
    LIBS qel_utility_convert_san)
  target_include_directories(convert_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
endif()
