# kivo_module(<name> [QT] [DIRS dir...] [DEPS target...])
# One static library per source folder: kivo_<name>, built from the *.cpp files of the
# listed folders (default: the current one). Sources are globbed so that adding a file
# never needs an edit here. Headers are included as "<folder>/<File>.h" from src/.
function(kivo_module name)
    cmake_parse_arguments(M "QT" "" "DIRS;DEPS" ${ARGN})
    if(NOT M_DIRS)
        set(M_DIRS .)
    endif()
    set(sources)
    foreach(dir IN LISTS M_DIRS)
        file(GLOB found CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
        list(APPEND sources ${found})
    endforeach()
    add_library(kivo_${name} STATIC ${sources})
    target_include_directories(kivo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
    target_link_libraries(kivo_${name} PUBLIC ${M_DEPS})
    if(M_QT)
        set_target_properties(kivo_${name} PROPERTIES AUTOMOC ON)
    endif()
endfunction()

# kivo_test(<name> SOURCES file... [LIBS target...] [QT] [TSAN] [LABELS label...] [TIMEOUT s]
#           [LOCKS resource...] [ENV VAR=value])
# One GoogleTest executable; its cases are listed at test time so ctest runs each one
# on its own. QT tests get a QApplication on the offscreen platform (tests/support).
# TSAN marks core threading tests that the ThreadSanitizer build also runs. TIMEOUT (60 s
# by default) is for cases that run whole tools, such as building a package. ENV sets one
# variable for each case (ASAN_OPTIONS for a test on Qt's X11 platform).
function(kivo_test name)
    cmake_parse_arguments(T "QT;TSAN" "TIMEOUT" "SOURCES;LIBS;LABELS;LOCKS;ENV" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 60)
    endif()
    if(KIVO_CORE_ONLY AND NOT T_TSAN)
        return()
    endif()
    if(KIVO_CORE_ONLY AND T_QT)
        return()
    endif()
    add_executable(${name} ${T_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}
                                               ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE KIVO_DATA_DIR="${KIVO_DATA_DIR}"
                                               KIVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                               KIVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
    set(labels ${T_LABELS})
    if(T_QT)
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
        target_link_libraries(${name} PRIVATE ${T_LIBS} kivo_test_support_qt GTest::gmock)
        list(APPEND labels qt)
    else()
        target_link_libraries(${name} PRIVATE ${T_LIBS} kivo_test_support GTest::gmock)
    endif()
    if(T_TSAN)
        list(APPEND labels tsan)
    endif()
    set(properties TIMEOUT ${T_TIMEOUT})
    if(labels)
        list(APPEND properties LABELS "${labels}")
    endif()
    # Cases that share something global (the test X server's keyboard and pointer) run one at a time.
    if(T_LOCKS)
        list(APPEND properties RESOURCE_LOCK "${T_LOCKS}")
    endif()
    if(T_ENV)
        # One variable only: a list would not survive the discovery's PROPERTIES list.
        list(APPEND properties ENVIRONMENT "${T_ENV}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
