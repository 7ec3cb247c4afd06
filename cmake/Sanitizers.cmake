# GLYPHCAST_SANITIZE turns on AddressSanitizer and UndefinedBehaviorSanitizer for every
# target; any report ends the process with an error so that CTest sees it as a failure.
if(GLYPHCAST_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# GLYPHCAST_SANITIZE_THREADS builds with ThreadSanitizer instead, for the code that runs on
# several threads at once (band decoding, the PNG row pipeline, the parallel deflate).
if(GLYPHCAST_SANITIZE_THREADS)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g -O1)
    add_link_options(-fsanitize=thread)
endif()
