// The test programs' entry: GoogleTest, with the common controls the panel's template needs.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

// Exit code of a test program that a case held past its time limit.
constexpr UINT kOverrunExitCode = 3;

// The programs that the test program started: a panel left running would hold the joystick
// and the foreground for the suites after it.
void EndStartedPrograms()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID != GetCurrentProcessId())
            continue;
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID)) {
            TerminateProcess(process, kOverrunExitCode);
            CloseHandle(process);
        }
    }
    CloseHandle(snapshot);
}

// CTest's limit is the suite's, its cases' limits added up: a case could take the time of
// all the others and never be stopped. A case that runs past its own limit ends the test
// program instead, saying which case it was.
class CaseLimit : public testing::EmptyTestEventListener {
public:
    explicit CaseLimit(DWORD limitMs) : limitMs_(limitMs)
    {
        InitializeCriticalSection(&lock_);
        changed_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        watcher_ = CreateThread(nullptr, 0, Watch, this, 0, nullptr);
    }

    // GoogleTest deletes its listeners among the program's static objects at its exit, while
    // the watcher may not yet have woken from the last case's end: it must be gone before
    // what it reads is freed.
    ~CaseLimit() override
    {
        EnterCriticalSection(&lock_);
        stopping_ = true;
        LeaveCriticalSection(&lock_);
        SetEvent(changed_);
        WaitForSingleObject(watcher_, INFINITE);
        CloseHandle(watcher_);
        CloseHandle(changed_);
        DeleteCriticalSection(&lock_);
    }

private:
    void OnTestStart(const testing::TestInfo& test) override
    {
        EnterCriticalSection(&lock_);
        name_ = std::string(test.test_suite_name()) + "." + test.name();
        deadline_ = GetTickCount64() + limitMs_;
        LeaveCriticalSection(&lock_);
        SetEvent(changed_);
    }

    void OnTestEnd(const testing::TestInfo&) override
    {
        EnterCriticalSection(&lock_);
        deadline_ = 0;
        LeaveCriticalSection(&lock_);
        SetEvent(changed_);
    }

    static DWORD WINAPI Watch(void* context)
    {
        auto* self = static_cast<CaseLimit*>(context);
        for (;;) {
            EnterCriticalSection(&self->lock_);
            if (self->stopping_) {
                LeaveCriticalSection(&self->lock_);
                return 0;
            }
            const ULONGLONG deadline = self->deadline_;
            const ULONGLONG now = GetTickCount64();
            if (deadline && now >= deadline) {
                std::printf("%s ran past its time limit of %lu s: the test program ends here, and the "
                            "programs it started with it\n",
                            self->name_.c_str(), self->limitMs_ / 1000);
                std::fflush(stdout);
                EndStartedPrograms();
                TerminateProcess(GetCurrentProcess(), kOverrunExitCode);
            }
            LeaveCriticalSection(&self->lock_);
            WaitForSingleObject(self->changed_, deadline ? static_cast<DWORD>(deadline - now) : INFINITE);
        }
    }

    const DWORD limitMs_;
    CRITICAL_SECTION lock_;
    HANDLE changed_;
    HANDLE watcher_;
    std::string name_;
    ULONGLONG deadline_ = 0;
    bool stopping_ = false;
};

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
    // CTest gives every case of a suite this limit, in seconds; a run by hand has none.
    if (const char* limit = std::getenv("QUENDAL_CASE_LIMIT")) {
        if (const unsigned long seconds = std::strtoul(limit, nullptr, 10))
            testing::UnitTest::GetInstance()->listeners().Append(new CaseLimit(seconds * 1000));
    }
    return RUN_ALL_TESTS();
}
