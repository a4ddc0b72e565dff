# Compiler settings shared by every Velaris target.

add_compile_definitions(VELARIS_VERSION="${PROJECT_VERSION}")

set(VELARIS_WARNINGS -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor
    -Wcast-qual -Wformat=2 -Wimplicit-fallthrough)
if(VELARIS_WERROR)
    list(APPEND VELARIS_WARNINGS -Werror)
endif()

if(VELARIS_FUZZ)
    # Everything is instrumented for coverage; only the fuzz targets link the fuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

if(VELARIS_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# velaris_target_defaults(target): warnings for our own code only.
function(velaris_target_defaults target)
    target_compile_options(${target} PRIVATE ${VELARIS_WARNINGS})
endfunction()

# velaris_add_test(NAME SOURCES ... LIBS ... [LABELS ...])
# One QtTest executable, run by CTest on the offscreen platform with its own home folder.
set_property(GLOBAL PROPERTY VELARIS_CORE_TESTS "")
function(velaris_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test)
    velaris_target_defaults(${name})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        LABELS "${T_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VELARIS_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data;LC_ALL=C.UTF-8")
    if("core" IN_LIST T_LABELS)
        set_property(GLOBAL APPEND PROPERTY VELARIS_CORE_TESTS ${name})
    endif()
endfunction()
