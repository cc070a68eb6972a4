# Compiler and linker settings shared by every Windows target.
add_compile_definitions(UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  add_compile_options(-msse2 -mstackrealign)
endif()
# Static runtime: the deliverables carry no libgcc, libstdc++ or winpthread DLL.
add_link_options(-static -static-libgcc -static-libstdc++)
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_STATIC_LIBRARY_PREFIX "lib")

# A console or GUI program with a wmain/wWinMain entry.
function(qel_unicode_entry target)
  target_link_options(${target} PRIVATE -municode)
endfunction()
