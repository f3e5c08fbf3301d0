# The layers of cmake/layers.txt: for each folder KORA_LAYER_<folder>_LIBRARY, _USES (the
# folders it stands on) and _PUBLIC (its public-header rule), and KORA_LAYERS in order.
set(KORA_LAYERS)
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/layers.txt kora_layer_lines)
foreach(line IN LISTS kora_layer_lines)
    if(line MATCHES "^[ \t]*(#|$)")
        continue()
    endif()
    if(NOT line MATCHES "^([^|]*)\\|(.*)$")
        message(FATAL_ERROR "cmake/layers.txt: no \"|\" in the line \"${line}\"")
    endif()
    set(public "${CMAKE_MATCH_2}")
    separate_arguments(left UNIX_COMMAND "${CMAKE_MATCH_1}")
    separate_arguments(public UNIX_COMMAND "${public}")
    list(POP_FRONT left folder library)
    list(REMOVE_ITEM left "-")
    foreach(used IN LISTS left)
        if(NOT used IN_LIST KORA_LAYERS)
            message(FATAL_ERROR "cmake/layers.txt: ${folder} stands on ${used}, "
                                "which is not a layer above it in the table")
        endif()
    endforeach()
    list(APPEND KORA_LAYERS ${folder})
    set(KORA_LAYER_${folder}_LIBRARY ${library})
    set(KORA_LAYER_${folder}_USES ${left})
    set(KORA_LAYER_${folder}_PUBLIC ${public})
endforeach()

# Include directories are made in the build tree, so that the sources keep including
# "folder/name.h" from the root while a target sees only what it may:
#   include/<folder>-internal/<folder>  a link to the whole source folder: the library's
#                                       own sources, and its <library>_internal target;
#   include/<folder>-public/<folder>    links to its public headers alone (the internal
#                                       directory itself when every header is public);
#   include/support/<folder>            tests/, fuzz/, bench/, demo/ for their own targets.
set(KORA_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)

function(kora_link_folder source link)
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT IS_SYMLINK ${link})
        file(CREATE_LINK ${source} ${link} SYMBOLIC)
    endif()
endfunction()

# The public include directory of a folder, made afresh at each configure.
function(kora_public_headers folder out)
    set(rule ${KORA_LAYER_${folder}_PUBLIC})
    set(internal ${KORA_INCLUDE_ROOT}/${folder}-internal)
    if(rule STREQUAL "*")
        set(${out} ${internal} PARENT_SCOPE)
        return()
    endif()
    set(dir ${KORA_INCLUDE_ROOT}/${folder}-public)
    file(REMOVE_RECURSE ${dir})
    file(MAKE_DIRECTORY ${dir}/${folder})
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/${folder}
         ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    foreach(header IN LISTS headers)
        set(public FALSE)
        if("*" IN_LIST rule AND NOT "-${header}" IN_LIST rule)
            set(public TRUE)
        elseif(header IN_LIST rule)
            set(public TRUE)
        endif()
        if(public)
            file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder}/${header} ${dir}/${folder}/${header}
                 SYMBOLIC)
        endif()
    endforeach()
    set(${out} ${dir} PARENT_SCOPE)
endfunction()

# One static library per subsystem folder, made of every .cpp in it, standing on the
# libraries its line of the table names; further arguments are outside libraries it
# links. A folder without sources yet gives an interface library, so the tree
# configures at every step. Beside it, <library>_internal: the library with every header
# of its folder, for its own tests, fuzz targets and benchmarks.
function(kora_library name)
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    if(NOT DEFINED KORA_LAYER_${folder}_LIBRARY OR
       NOT KORA_LAYER_${folder}_LIBRARY STREQUAL name)
        message(FATAL_ERROR "${folder}/: the library ${name} has no line of its own in "
                            "cmake/layers.txt")
    endif()
    set(uses)
    foreach(used IN LISTS KORA_LAYER_${folder}_USES)
        list(APPEND uses ${KORA_LAYER_${used}_LIBRARY})
    endforeach()
    set(internal ${KORA_INCLUDE_ROOT}/${folder}-internal)
    kora_link_folder(${CMAKE_SOURCE_DIR}/${folder} ${internal}/${folder})
    kora_public_headers(${folder} public)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(sources)
        add_library(${name} STATIC ${sources})
        target_link_libraries(${name} PUBLIC ${uses} ${ARGN})
        target_include_directories(${name} PRIVATE ${internal} PUBLIC ${public})
    else()
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE ${uses} ${ARGN})
        target_include_directories(${name} INTERFACE ${public})
    endif()
    add_library(${name}_internal INTERFACE)
    target_link_libraries(${name}_internal INTERFACE ${name})
    target_include_directories(${name}_internal INTERFACE ${internal})
endfunction()

# The folders of tests, fuzz targets, benchmarks and the demo, each seen by its own targets
# as "<folder>/name.h" (and nothing else of the root).
# A program of a folder: its main source, linked with the folder's library. A hardened
# build takes the .comment section (the compilers' names) out of it.
function(kora_program name source library)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE ${library})
    if(KORA_HARDEN)
        add_custom_command(TARGET ${name} POST_BUILD
            COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${name}>
            VERBATIM)
    endif()
endfunction()

function(kora_support_includes target folder)
    set(dir ${KORA_INCLUDE_ROOT}/support-${folder})
    kora_link_folder(${CMAKE_SOURCE_DIR}/${folder} ${dir}/${folder})
    target_include_directories(${target} PRIVATE ${dir})
endfunction()

# One GoogleTest executable per test folder, made of every *_test.cpp in it: it links the
# layer it tests with every header of that layer, and what the layer stands on.
function(kora_test name)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    if(sources)
        add_executable(${name} ${sources})
        target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
        kora_support_includes(${name} tests)
        kora_support_includes(${name} demo) # the packer of back-up files (demo/pack_bytes.h)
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
