// The test programs' entry: GoogleTest, with the common controls the panel's template needs.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdio>

namespace {

// Under Wine a crash starts winedbg, and with a display the process then often ends with
// code 0: CTest would count a crashed test as passed. The test program ends itself instead,
// with the exception's code, after saying which test crashed and where.
LONG WINAPI EndOnCrash(EXCEPTION_POINTERS* exception)
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    std::fprintf(stderr, "%s.%s crashed: exception 0x%08lX at address %p\n",
                 test ? test->test_suite_name() : "(no test)", test ? test->name() : "(none)",
                 record.ExceptionCode, record.ExceptionAddress);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), record.ExceptionCode);
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

int main(int argc, char** argv)
{
    // Output to a file is buffered, and a program that Wine ends abruptly (its server gone,
    // killed, terminated) never flushes: unbuffered, all that was printed reaches the log.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    SetUnhandledExceptionFilter(EndOnCrash);
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
