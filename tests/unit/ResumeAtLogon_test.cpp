/*
 * Checks how a program is registered to start again at the next logon: preferably as a Task
 * Scheduler work item, otherwise as a value under the user's Run key. The tests cover the job
 * name, the qualified user name, the Run value and the work item singly, then the call that
 * chooses between the two ways. They write to the real Run key and the real scheduler, so names
 * carry the process id and entries are removed again; one left behind would take effect at the
 * next logon.
 */
#include <gtest/gtest.h>

#include <mstask.h>

#include "TestSupport.h"
#include "chain/ResumeAtLogon.h"
#include "support/Handles.h"

using namespace setup;

namespace {

const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The process id keeps test programs that run at the same time from touching each other's entries.
std::wstring Unique(const std::wstring& stem) { return stem + std::to_wstring(::GetCurrentProcessId()); }

// Returns false when the value is missing or does not fit the buffer, and data then keeps its old
// content.
bool ReadRunValue(const std::wstring& name, std::wstring& data) {
    UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return false;
    wchar_t buffer[1024] = {};
    // One character is held back, so the zero-filled buffer stays terminated even if the stored
    // data has no zero of its own.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    if (::RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return false;
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size % 2, 0u);
    // The size is in bytes: 10 bytes are five characters, and the zero must be the one at index 4.
    EXPECT_EQ(buffer[size / 2 - 1], L'\0');  // the terminating zero is part of the data
    data = buffer;
    return true;
}

// A missing value is not an error here, as the caller only needs it gone.
void DeleteRunValue(const std::wstring& name) {
    UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, key.Receive()) == ERROR_SUCCESS)
        ::RegDeleteValueW(key.Get(), name.c_str());
}

TEST(MakeJobName, ReplacesPathCharactersAndAddsJob) {
    // Each forbidden character becomes one underscore, so the colon and the backslash after "C"
    // give two. Dots are kept.
    EXPECT_EQ(MakeJobName(L"C:\\Setup\\setup.exe"), L"C__Setup_setup.exe.job");
    EXPECT_EQ(MakeJobName(L""), L".job");
    EXPECT_EQ(MakeJobName(L"a/b*c?d\"e<f>g|h"), L"a_b_c_d_e_f_g_h.job");
}

TEST(GetQualifiedUserName, DomainBackslashUser) {
    wchar_t user[100] = {};
    DWORD size = 100;
    ASSERT_TRUE(::GetUserNameW(user, &size));
    wchar_t domain[100] = {};
    ::GetEnvironmentVariableW(L"UserDomain", domain, 100);
    EXPECT_EQ(GetQualifiedUserName(), std::wstring(domain) + L"\\" + user);
}

TEST(AddRunValue, QuotesAPathWithBlanksOnlyWhenThereAreArguments) {
    const std::wstring withBlank = L"C:\\Program Files\\" + Unique(L"Resume") + L"\\setup.exe";
    ASSERT_TRUE(AddRunValue(withBlank, L"/resume"));
    std::wstring data;
    ASSERT_TRUE(ReadRunValue(withBlank, data));
    // Once arguments follow, the quotes mark where a path with blanks ends. Without arguments the
    // path is stored bare, as the second part shows.
    EXPECT_EQ(data, L"\"" + withBlank + L"\" /resume");
    // Needed before the next step: AddRunValue keeps a short existing value of the same name, so
    // the second call would otherwise write nothing.
    DeleteRunValue(withBlank);

    ASSERT_TRUE(AddRunValue(withBlank, L""));
    ASSERT_TRUE(ReadRunValue(withBlank, data));
    EXPECT_EQ(data, withBlank);
    DeleteRunValue(withBlank);

    const std::wstring plain = L"C:\\" + Unique(L"Plain") + L"\\setup.exe";
    // Arguments that already begin with a blank do not get a second one; "/resume" above had its
    // blank added.
    ASSERT_TRUE(AddRunValue(plain, L" /already-spaced"));
    ASSERT_TRUE(ReadRunValue(plain, data));
    EXPECT_EQ(data, plain + L" /already-spaced");
    DeleteRunValue(plain);
}

TEST(AddRunValue, LongPathsAreNamedByTheirLast79Characters) {
    std::wstring path = L"C:\\" + Unique(L"L") + L"\\" + std::wstring(100, L'x') + L".exe";
    ASSERT_GT(path.size(), 79u);
    ASSERT_TRUE(AddRunValue(path, L""));
    std::wstring data;
    // The last 79 characters are 75 times x and ".exe". Only the value's name is cut; its data
    // remains the full path.
    ASSERT_TRUE(ReadRunValue(path.substr(path.size() - 79), data));
    EXPECT_EQ(data, path);
    DeleteRunValue(path.substr(path.size() - 79));
}

TEST(AddRunValue, AnExistingValueUpTo200BytesIsKeptALargerOneReplaced) {
    const std::wstring path = L"C:\\" + Unique(L"Existing") + L"\\setup.exe";
    UniqueRegKey key;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr),
              ERROR_SUCCESS);
    // With its zero this takes 30 bytes, well within the 200 that are kept.
    const std::wstring small = L"something else";
    ::RegSetValueExW(key.Get(), path.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(small.c_str()),
                     static_cast<DWORD>((small.size() + 1) * 2));
    // Success is reported although nothing is written, so true means that a value is present, not
    // that it holds this command.
    ASSERT_TRUE(AddRunValue(path, L"/x"));
    std::wstring data;
    ASSERT_TRUE(ReadRunValue(path, data));
    EXPECT_EQ(data, small);  // neither compared nor replaced

    const std::wstring large(120, L'z');  // 242 bytes
    ::RegSetValueExW(key.Get(), path.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(large.c_str()),
                     static_cast<DWORD>((large.size() + 1) * 2));
    ASSERT_TRUE(AddRunValue(path, L"/x"));
    ASSERT_TRUE(ReadRunValue(path, data));
    EXPECT_EQ(data, path + L" /x");
    DeleteRunValue(path);
}

// Gives each test a running scheduler and a work-item name of its own. COM is initialised by a
// member, so it is ready before SetUp and lasts until after TearDown, when no scheduler pointer is
// left.
class ScheduleLogonTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(com_.Result()));
        ASSERT_EQ(EnsureTaskSchedulerRunning(), 0u);
        // Wine's Task Scheduler refuses every work-item name that holds a dot
        // (E_INVALIDARG), so the work item itself is tested under a plain name.
        name_ = Unique(L"SetupResumeTest");
    }
    // Deletes whatever name_ holds at the end, so a test that registers under another name must
    // store that name there. A missing work item is ignored.
    void TearDown() override {
        ComPtr<ITaskScheduler> scheduler;
        if (SUCCEEDED(::CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                         scheduler.ReceiveVoid())))
            scheduler->Delete(name_.c_str());
    }
    // Opens the saved work item afresh through a new scheduler object, so tests see what was
    // stored. If that fails the pointer stays empty, which callers must check.
    ComPtr<ITask> Open() {
        ComPtr<ITaskScheduler> scheduler;
        EXPECT_EQ(::CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                     scheduler.ReceiveVoid()),
                  S_OK);
        ComPtr<ITask> task;
        if (scheduler) scheduler->Activate(name_.c_str(), IID_ITask, reinterpret_cast<IUnknown**>(task.Receive()));
        return task;
    }
    // Takes ownership of a string the scheduler allocated: copies it, then frees it with the COM
    // allocator. A null pointer gives an empty text.
    static std::wstring Take(LPWSTR text) {
        std::wstring value = text ? text : L"";
        ::CoTaskMemFree(text);
        return value;
    }
    ComInitialization com_;
    std::wstring name_;
};

TEST_F(ScheduleLogonTaskTest, SavesAHiddenWorkItemWithALogonTrigger) {
    ASSERT_EQ(ScheduleLogonTask(name_, L"\"C:\\App Dir\\setup.exe\"", L"", L"/resume", GetQualifiedUserName(), L"", 13, 7),
              80u);
    ComPtr<ITask> task = Open();
    ASSERT_TRUE(task);
    LPWSTR text = nullptr;
    ASSERT_EQ(task->GetApplicationName(&text), S_OK);
    // The quotes are part of the name as passed in and must survive saving.
    EXPECT_EQ(Take(text), L"\"C:\\App Dir\\setup.exe\"");
    ASSERT_EQ(task->GetParameters(&text), S_OK);
    EXPECT_EQ(Take(text), L"/resume");
    DWORD flags = 0;
    ASSERT_EQ(task->GetFlags(&flags), S_OK);
    EXPECT_EQ(flags & (TASK_FLAG_HIDDEN | TASK_FLAG_RUN_ONLY_IF_LOGGED_ON),
              static_cast<DWORD>(TASK_FLAG_HIDDEN | TASK_FLAG_RUN_ONLY_IF_LOGGED_ON));
    ComPtr<ITaskTrigger> trigger;
    ASSERT_EQ(task->GetTrigger(0, trigger.Receive()), S_OK);
    TASK_TRIGGER settings = {};
    // The scheduler expects the structure's size to be filled in before the call.
    settings.cbTriggerSize = sizeof(settings);
    ASSERT_EQ(trigger->GetTrigger(&settings), S_OK);
    EXPECT_EQ(settings.TriggerType, TASK_EVENT_TRIGGER_AT_LOGON);
    EXPECT_EQ(settings.wStartHour, 13);
    EXPECT_EQ(settings.wStartMinute, 7);
}

TEST_F(ScheduleLogonTaskTest, ASecondRegistrationReusesTheWorkItem) {
    ASSERT_EQ(ScheduleLogonTask(name_, L"\"C:\\a.exe\"", L"", L"/one", L"", L"", 1, 2), 80u);
    // The same name again must succeed with the same result, take over the new arguments and leave
    // one trigger; adding a trigger each time would make the count 2.
    ASSERT_EQ(ScheduleLogonTask(name_, L"\"C:\\a.exe\"", L"", L"/two", L"", L"", 1, 2), 80u);
    ComPtr<ITask> task = Open();
    ASSERT_TRUE(task);
    LPWSTR text = nullptr;
    ASSERT_EQ(task->GetParameters(&text), S_OK);
    EXPECT_EQ(Take(text), L"/two");
    WORD triggers = 0;
    ASSERT_EQ(task->GetTriggerCount(&triggers), S_OK);
    EXPECT_EQ(triggers, 1);
}

// Whether this Task Scheduler takes work-item names with a dot, as every
// name ending in ".job" is.
bool SchedulerTakesDottedNames() {
    ComPtr<ITaskScheduler> scheduler;
    if (FAILED(::CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                  scheduler.ReceiveVoid())))
        return false;
    ComPtr<ITask> task;
    // NewWorkItem only builds the item in memory. It is not saved, so the probe leaves nothing to
    // delete.
    return SUCCEEDED(scheduler->NewWorkItem(L"probe.job", CLSID_CTask, IID_ITask,
                                            reinterpret_cast<IUnknown**>(task.Receive())));
}

TEST_F(ScheduleLogonTaskTest, RegisterResumeAtLogonFallsBackToTheRunValueWhenTheSchedulerFails) {
    const std::wstring path = L"C:\\" + Unique(L"Tasks") + L"\\setup.exe";
    ASSERT_TRUE(RegisterResumeAtLogon(path, L"/resume"));
    std::wstring data;
    // Which way is taken depends on the scheduler of the machine, so the test first probes it and
    // then expects exactly that result.
    if (SchedulerTakesDottedNames()) {
        // Points Open at the name derived from the path, and lets TearDown delete that work item.
        name_ = MakeJobName(path);
        ComPtr<ITask> task = Open();
        ASSERT_TRUE(task);
        LPWSTR text = nullptr;
        ASSERT_EQ(task->GetApplicationName(&text), S_OK);
        // The work item holds the path in quotes even without blanks, while the Run value below
        // leaves such a path bare.
        EXPECT_EQ(Take(text), L"\"" + path + L"\"");
        EXPECT_FALSE(ReadRunValue(path, data));  // no Run value when the work item was saved
    } else {
        ASSERT_TRUE(ReadRunValue(path, data));
        EXPECT_EQ(data, path + L" /resume");
        DeleteRunValue(path);
    }
}

TEST(RegisterResumeAtLogon, AnEmptyCommandRegistersNothing) {
    // This test runs outside the fixture and has to initialise COM itself before it creates the
    // scheduler.
    ComInitialization com;
    EXPECT_FALSE(RegisterResumeAtLogon(L"", L""));
    std::wstring data;
    // The empty name is the Run key's default value, which would be written if an empty path were
    // let through.
    EXPECT_FALSE(ReadRunValue(L"", data));
    ComPtr<ITaskScheduler> scheduler;
    ASSERT_EQ(::CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                 scheduler.ReceiveVoid()),
              S_OK);
    ComPtr<ITask> task;
    // ".job" is what MakeJobName gives for an empty path, so this is the name a wrongly saved work
    // item would have.
    EXPECT_FALSE(SUCCEEDED(scheduler->Activate(L".job", IID_ITask, reinterpret_cast<IUnknown**>(task.Receive()))));
}

}  // namespace
