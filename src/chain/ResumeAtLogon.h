// Running a command again at the next logon of the current user: a hidden
// Task Scheduler work item with a logon trigger on Windows 6.0 and later,
// otherwise (or when that fails) a value under the user's Run key.
#pragma once

#include <cstdint>
#include <string>

namespace setup {

// The command that a resumed run would start; process-wide, empty unless set.
extern std::wstring ResumeCommandPath;
extern std::wstring ResumeCommandArguments;

// True when a work item or a Run value was registered, or a suitable Run value
// was there already. An empty command registers nothing and gives false: an
// empty work item or Run value would only be litter.
bool RegisterResumeAtLogon(const std::wstring& commandPath, const std::wstring& arguments);

// The work-item name: the path with \ / : * ? " < > | replaced by "_", then ".job".
std::wstring MakeJobName(const std::wstring& path);
// 0 when the "Schedule" service runs or was started, else the Win32 error.
uint32_t EnsureTaskSchedulerRunning();
// The "UserDomain" variable, "\", the user name.
std::wstring GetQualifiedUserName();
// 80 on success, else the failing HRESULT.
uint32_t ScheduleLogonTask(const std::wstring& name, const std::wstring& application,
                           const std::wstring& workingDirectory, const std::wstring& parameters,
                           const std::wstring& account, const std::wstring& comment, unsigned hour,
                           unsigned minute);
// The Run value named by the command path (its last 79 characters when longer).
bool AddRunValue(const std::wstring& commandPath, const std::wstring& arguments);

}  // namespace setup
