# One place for the warning set, so every target of the project builds the same way.
add_library(glyphcast_warnings INTERFACE)
target_compile_options(glyphcast_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wformat=2 -Wimplicit-fallthrough -Wmissing-declarations
    -Wundef -Wshadow $<$<COMPILE_LANGUAGE:CXX>:-Wsuggest-override>
    # Luma must round once per operation; a fused multiply-add would change the grey levels.
    -ffp-contract=off)
if(GLYPHCAST_WERROR)
    target_compile_options(glyphcast_warnings INTERFACE -Werror)
endif()
