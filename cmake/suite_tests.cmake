# Run by CTest as it starts: lists a GoogleTest program's suites and adds one test for each,
# which runs the suite's cases in one process. Under Wine a process costs a second, and two
# under qemu, which is most of what a case costs: a suite in one process takes a tenth of the
# time of its cases in one process each. GoogleTest still names every case and its result.
# Set by the file that includes this: executor (a list), executable, filter, prefix,
# list_file, fixture, case_timeout, program.

if(NOT EXISTS "${list_file}" OR "${executable}" IS_NEWER_THAN "${list_file}")
    # The first listing in a checkout is its first Wine process, which waits for the base prefix
    # that every prefix is a copy of (scripts/wine-prefix.sh, which is quiet under CTest): CTest's
    # start then takes seconds before it names a test, and this says why.
    if(NOT EXISTS "${CMAKE_CURRENT_LIST_DIR}/../build/wineprefix-base")
        message(NOTICE "ctest: Wine is making the checkout's base prefix (build/wineprefix-base) "
                       "to list the suites of ${executable}: once per checkout, 10 to 35 s")
    endif()
    execute_process(COMMAND ${executor} "${executable}" --gtest_list_tests "--gtest_filter=${filter}"
                    TIMEOUT 180 OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Listing the tests of ${executable} failed (${result}):\n${listing}${errors}")
    endif()
    file(WRITE "${list_file}" "${listing}")
endif()

# A suite passes when GoogleTest counts all its cases passed and wine-run.sh reports no
# failure: a test program whose Wine server vanishes ends with status 0 wherever it was, so
# the status alone proves nothing; wine-run.sh names any other status, and any signal, in a
# line of its own. Each case has its limit, which the test program keeps (tests/main.cpp) and
# ends on, naming the case; CTest's limit for the suite, one more case's worth for the
# process's start, only stops a test program that hangs between cases.
function(add_suite_test suite cases)
    set(name "${prefix}${suite}")
    add_test("${name}" ${executor} "${executable}" "--gtest_filter=${suite}.*")
    math(EXPR timeout "(${cases} + 1) * ${case_timeout}")
    set_tests_properties("${name}" PROPERTIES
        FIXTURES_REQUIRED "${fixture}" RESOURCE_LOCK "${fixture}" TIMEOUT ${timeout}
        PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] ${cases} tests?\\."
        FAIL_REGULAR_EXPRESSION "wine-run\\.sh: .* (ended with status|was killed by signal|could not be started)"
        ENVIRONMENT "QUENDAL_PROGRAM=${program};QUENDAL_CASE_LIMIT=${case_timeout}")
endfunction()

file(STRINGS "${list_file}" lines)
set(suite "")
foreach(line IN LISTS lines)
    string(REPLACE "\r" "" line "${line}")
    if(line MATCHES "^([^ ].*)\\.( *#.*)?$")
        if(suite)
            add_suite_test("${suite}" ${cases})
        endif()
        set(suite "${CMAKE_MATCH_1}")
        set(cases 0)
    elseif(suite AND line MATCHES "^  [^ ]")
        math(EXPR cases "${cases} + 1")
    endif()
endforeach()
if(suite)
    add_suite_test("${suite}" ${cases})
endif()
