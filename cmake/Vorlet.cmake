# Shared build helpers: every library, test and benchmark goes through these, so the compile
# options and the way the parts meet are written once.

set(VORLET_COMPILE_DEFINITIONS
    QT_NO_KEYWORDS
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_CAST_FROM_BYTEARRAY
    QT_USE_QSTRINGBUILDER)

function(vorlet_target_defaults target)
    target_compile_definitions(${target} PRIVATE ${VORLET_COMPILE_DEFINITIONS})
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    string(TOLOWER "${VORLET_SANITIZE}" sanitize)
    if(sanitize STREQUAL "thread")
        set(sanitizers thread)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src/platform/tsanclone.cpp")
            target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
        endif()
    elseif(VORLET_SANITIZE)
        set(sanitizers address,undefined)
    else()
        return()
    endif()
    # GCC's flow analysis under the sanitizers takes moves of std::variant and tl::expected
    # for reads of members never set; the normal build keeps the warning.
    target_compile_options(${target} PRIVATE -fsanitize=${sanitizers} -fno-omit-frame-pointer
                           -Wno-maybe-uninitialized)
    target_link_options(${target} PRIVATE -fsanitize=${sanitizers})
endfunction()

# vorlet_add_library(<name> [CORE] SOURCES ... [LIBS ...])
# Makes the STATIC target vorlet_<name>, with src/ on the include path so that headers of other
# folders read as <model/sitepaths.h>. CORE adds it to vorlet_core (no widgets there).
function(vorlet_add_library name)
    cmake_parse_arguments(ARG "CORE" "" "SOURCES;LIBS" ${ARGN})
    set(target vorlet_${name})
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
    vorlet_target_defaults(${target})
    if(ARG_CORE)
        set_property(GLOBAL APPEND PROPERTY VORLET_CORE_TARGETS ${target})
    endif()
endfunction()

# vorlet_core: one target that links every non-widget library of the application.
function(vorlet_finish_core)
    get_property(targets GLOBAL PROPERTY VORLET_CORE_TARGETS)
    add_library(vorlet_core INTERFACE)
    target_link_libraries(vorlet_core INTERFACE ${targets})
endfunction()

# vorlet_add_test(<subsystem> <type> [LIBS ...] [SOURCES ...] [ENVIRONMENT ...])
# Builds tests/<subsystem>/tst_<type>.cpp into the executable tst_<subsystem>_<type> and
# registers it with CTest under "<subsystem>/<type>".
function(vorlet_add_test subsystem type)
    cmake_parse_arguments(ARG "" "" "LIBS;SOURCES;ENVIRONMENT" ${ARGN})
    set(target tst_${subsystem}_${type})
    add_executable(${target} tst_${type}.cpp ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE Qt6::Test ${ARG_LIBS})
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
    target_compile_definitions(${target} PRIVATE
        VORLET_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
        VORLET_BINARY_DIR="${PROJECT_BINARY_DIR}")
    # QTRY_* checks without a deadline of their own wait as long as a busy machine needs.
    target_compile_options(${target} PRIVATE -include "${PROJECT_SOURCE_DIR}/tests/testwaits.h")
    vorlet_target_defaults(${target})
    add_test(NAME ${subsystem}/${type} COMMAND ${target})
    # Each test keeps its items of the session's secret store apart from the other tests'.
    set(env QT_QPA_PLATFORM=offscreen VORLET_KEYCHAIN_SERVICE=app.vorlet.Vorlet.test.${subsystem}.${type}
        ${ARG_ENVIRONMENT})
    set_tests_properties(${subsystem}/${type} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600)
endfunction()

# vorlet_add_benchmark(<name> SOURCES ... [LIBS ...]): a program under benchmarks/, not a test.
function(vorlet_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(bench_${name} ${ARG_SOURCES})
    target_include_directories(bench_${name} PRIVATE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS})
    vorlet_target_defaults(bench_${name})
endfunction()
