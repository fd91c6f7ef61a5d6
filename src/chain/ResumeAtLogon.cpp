/*
 * Arranges for a command to be started when the user logs on. On Vista or later
 * RegisterResumeAtLogon first tries a Task Scheduler 1.0 work item; on older systems, or when that
 * fails, it writes a value under the user's Run key. The work item is filled in step by step and
 * takes effect only when it is saved at the end. Nothing here removes the work item or the Run
 * value again, so the command is started at each logon until they are deleted elsewhere.
 */
#include "chain/ResumeAtLogon.h"

#include <windows.h>
#include <mstask.h>

#include <vector>

#include "detect/SystemInfo.h"
#include "support/ComAndControls.h"
#include "support/Handles.h"
#include "support/Paths.h"
#include "support/Text.h"

namespace setup {

// init_priority has these strings constructed before globals that carry no priority, so the
// initialisers of those can already fill them; a later construction would wipe what was stored.
std::wstring ResumeCommandPath __attribute__((init_priority(103)));
std::wstring ResumeCommandArguments __attribute__((init_priority(103)));

namespace {

// Task Scheduler 1.0 classes and interfaces, defined here so that mstask.dll
// is never a load-time import: COM loads it only when it is used.
const CLSID kClsidTaskScheduler = {0x148BD52A, 0xA2AB, 0x11CE, {0xB1, 0x1F, 0x00, 0xAA, 0x00, 0x53, 0x05, 0x03}};
const IID kIidTaskScheduler = {0x148BD527, 0xA2AB, 0x11CE, {0xB1, 0x1F, 0x00, 0xAA, 0x00, 0x53, 0x05, 0x03}};
const CLSID kClsidTask = {0x148BD520, 0xA2AB, 0x11CE, {0xB1, 0x1F, 0x00, 0xAA, 0x00, 0x53, 0x05, 0x03}};
const IID kIidTask = {0x148BD524, 0xA2AB, 0x11CE, {0xB1, 0x1F, 0x00, 0xAA, 0x00, 0x53, 0x05, 0x03}};
const IID kIidPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

}  // namespace

// The whole path goes into the name, not just the file name, so equal file names in different
// folders can be told apart, and registering the same path again finds the same work item.
std::wstring MakeJobName(const std::wstring& path) {
    // Exactly the characters a file name cannot hold.
    std::wstring name = path;
    ReplaceInvalidNameChars(name);
    return name + L".job";
}

uint32_t EnsureTaskSchedulerRunning() {
    UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return ::GetLastError();
    UniqueServiceHandle service(::OpenServiceW(manager.Get(), L"Schedule", SERVICE_QUERY_STATUS | SERVICE_START));
    manager.Reset();
    if (!service) return ::GetLastError();
    SERVICE_STATUS status = {};
    if (!::QueryServiceStatus(service.Get(), &status)) return ::GetLastError();
    if (status.dwCurrentState == SERVICE_RUNNING) return 0;
    return ::StartServiceW(service.Get(), 0, nullptr) ? 0 : ::GetLastError();
}

std::wstring GetQualifiedUserName() {
    wchar_t domain[100] = {};
    DWORD length = ::GetEnvironmentVariableW(L"UserDomain", domain, 100);
    if (length == 0 || length >= 100) domain[0] = 0;
    wchar_t user[100] = {};
    DWORD size = 100;
    if (!::GetUserNameW(user, &size)) user[0] = 0;
    return std::wstring(domain) + L"\\" + user;
}

uint32_t ScheduleLogonTask(const std::wstring& name, const std::wstring& application,
                           const std::wstring& workingDirectory, const std::wstring& parameters,
                           const std::wstring& account, const std::wstring& comment, unsigned hour,
                           unsigned minute) {
    StartComAndControls();
    ComPtr<ITaskScheduler> scheduler;
    HRESULT hr = ::CoCreateInstance(kClsidTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, kIidTaskScheduler,
                                    scheduler.ReceiveVoid());
    if (FAILED(hr)) return static_cast<uint32_t>(hr);

    // An existing work item of the same name is reused and overwritten.
    ComPtr<ITask> task;
    hr = scheduler->Activate(name.c_str(), kIidTask, reinterpret_cast<IUnknown**>(task.Receive()));
    if (FAILED(hr)) {
        hr = scheduler->NewWorkItem(name.c_str(), kClsidTask, kIidTask, reinterpret_cast<IUnknown**>(task.Receive()));
        if (FAILED(hr)) return static_cast<uint32_t>(hr);
    }
    if (FAILED(hr = task->SetApplicationName(application.c_str()))) return static_cast<uint32_t>(hr);
    if (FAILED(hr = task->SetWorkingDirectory(workingDirectory.c_str()))) return static_cast<uint32_t>(hr);
    if (FAILED(hr = task->SetParameters(parameters.c_str()))) return static_cast<uint32_t>(hr);
    // "SYSTEM", like an empty name, is the local system account.
    const std::wstring accountName = account == L"SYSTEM" ? std::wstring() : account;
    // No password is given. For an account other than local system, Task Scheduler accepts that
    // only together with TASK_FLAG_RUN_ONLY_IF_LOGGED_ON, so the flag set below must stay.
    if (FAILED(hr = task->SetAccountInformation(accountName.c_str(), nullptr))) return static_cast<uint32_t>(hr);
    if (FAILED(hr = task->SetComment(comment.c_str()))) return static_cast<uint32_t>(hr);
    if (FAILED(hr = task->SetMaxRunTime(INFINITE))) return static_cast<uint32_t>(hr);
    if (FAILED(hr = task->SetFlags(TASK_FLAG_HIDDEN | TASK_FLAG_RUN_ONLY_IF_LOGGED_ON))) return static_cast<uint32_t>(hr);

    ComPtr<ITaskTrigger> trigger;
    // A reused work item may already have its trigger, which is then changed in place; creating
    // another would leave it with two.
    hr = task->GetTrigger(0, trigger.Receive());
    if (FAILED(hr)) {
        WORD index = 0;
        hr = task->CreateTrigger(&index, trigger.Receive());
        if (FAILED(hr)) return static_cast<uint32_t>(hr);
    }
    SYSTEMTIME now;
    ::GetSystemTime(&now);
    TASK_TRIGGER settings;
    ZeroMemory(&settings, sizeof(settings));
    settings.cbTriggerSize = 48;
    settings.wBeginYear = now.wYear;
    settings.wBeginMonth = now.wMonth;
    settings.wBeginDay = now.wDay;
    settings.wStartHour = static_cast<WORD>(hour);
    settings.wStartMinute = static_cast<WORD>(minute);
    settings.TriggerType = TASK_EVENT_TRIGGER_AT_LOGON;
    if (FAILED(hr = trigger->SetTrigger(&settings))) return static_cast<uint32_t>(hr);

    ComPtr<IPersistFile> file;
    hr = task->QueryInterface(kIidPersistFile, file.ReceiveVoid());
    if (FAILED(hr)) return static_cast<uint32_t>(hr);
    // The changes reach the disk only here; a null name means the work item's own file. If saving
    // fails, the item is deleted by name, even one that existed before this call.
    hr = file->Save(nullptr, TRUE);
    if (FAILED(hr)) {
        scheduler->Delete(name.c_str());
        return static_cast<uint32_t>(hr);
    }
    // 80 means success to RegisterResumeAtLogon. A failed HRESULT has its top bit set, so the two
    // cannot be confused.
    return 80;
}

bool AddRunValue(const std::wstring& commandPath, const std::wstring& arguments) {
    UniqueRegKey key;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr) !=
        ERROR_SUCCESS)
        return false;
    // The end of the path is kept because it holds the file name: a path of 100 characters loses
    // its first 21.
    const std::wstring valueName = commandPath.size() > 79 ? commandPath.substr(commandPath.size() - 79) : commandPath;

    // A value that is there and fits in 200 bytes counts as registered already.
    BYTE existing[200];
    DWORD size = sizeof(existing);
    // The data found is not compared with the new command. Data over 200 bytes gives
    // ERROR_MORE_DATA, and the value is then written again below.
    if (::RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, nullptr, existing, &size) == ERROR_SUCCESS &&
        size <= sizeof(existing))
        return true;

    std::wstring data = commandPath;
    if (!arguments.empty()) {
        // The quotes keep a path with spaces apart from its arguments: C:\My App\setup.exe with /r
        // becomes "C:\My App\setup.exe" /r. Arguments that start with a space get no second one.
        if (!StartsWith(commandPath, L"\"") && ContainsChar(commandPath, L' ')) data = L"\"" + commandPath + L"\"";
        if (arguments[0] != L' ') data += L' ';
        data += arguments;
    }
    return ::RegSetValueExW(key.Get(), valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool RegisterResumeAtLogon(const std::wstring& commandPath, const std::wstring& arguments) {
    if (commandPath.empty()) return false;
    if (IsVistaOrLater()) {
        const std::wstring name = MakeJobName(commandPath);
        std::wstring application = commandPath;
        if (!StartsWith(application, L"\"")) application = L"\"" + application + L"\"";
        SYSTEMTIME now;
        ::GetSystemTime(&now);
        // A failure here needs no handling of its own: if the scheduler cannot be used,
        // ScheduleLogonTask fails and the Run key takes over.
        EnsureTaskSchedulerRunning();
        std::wstring account = GetQualifiedUserName();
        if (Contains(account, L"\\SYSTEM") || account == L"SYSTEM") account.clear();
        uint32_t result = ScheduleLogonTask(name, application, L"", arguments, account, L"", now.wHour, now.wMinute);
        if (result == 0 || result == 80) return true;
    }
    return AddRunValue(commandPath, arguments);
}

}  // namespace setup
