# Warnings for the code the module ships: panelbrk_strict_warnings(target...) turns on the
# compiler's common warnings for those targets, and with PANELBRK_WARNINGS_AS_ERRORS=ON makes
# them errors (CI builds the library that way: scripts/run_tests.sh).
option(PANELBRK_WARNINGS_AS_ERRORS "Treat warnings in the module's own code as errors" OFF)

function(panelbrk_strict_warnings)
  foreach(target IN LISTS ARGN)
    if(MSVC)
      target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${PANELBRK_WARNINGS_AS_ERRORS}>:/WX>)
    else()
      target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                               -Wno-sign-conversion
                             $<$<BOOL:${PANELBRK_WARNINGS_AS_ERRORS}>:-Werror>)
    endif()
  endforeach()
endfunction()
