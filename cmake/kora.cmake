# One static library per subsystem folder, made of every .cpp in it. A folder without
# sources yet gives an interface library, so the tree configures at every step.
function(kora_library name)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(sources)
        add_library(${name} STATIC ${sources})
        target_link_libraries(${name} PUBLIC ${ARGN})
    else()
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE ${ARGN})
    endif()
endfunction()

# One GoogleTest executable per test folder, made of every *_test.cpp in it.
function(kora_test name)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    if(sources)
        add_executable(${name} ${sources})
        target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
            PROPERTIES ENVIRONMENT "KORA_TEST_BIN=${CMAKE_BINARY_DIR}")
    endif()
endfunction()

# The fuzz build (KORA_FUZZ, sanitizers and fuzzer instrumentation set at the top level)
# is where hostile bytes meet the readers, so every report there must end the run: UBSan
# stops at its first finding as ASan does, and the asserts that guard impossible states
# stay compiled in. Frame pointers keep the reports' stacks whole at -O2.
if(KORA_FUZZ)
    add_compile_options(-fno-sanitize-recover=all -fno-omit-frame-pointer)
    string(TOUPPER "${CMAKE_BUILD_TYPE}" kora_build_type)
    if("${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${kora_build_type}}" MATCHES "NDEBUG")
        message(FATAL_ERROR "The fuzz build must keep asserts: configure it with "
                            "`cmake --preset fuzz`, whose flags do not define NDEBUG.")
    endif()
endif()
