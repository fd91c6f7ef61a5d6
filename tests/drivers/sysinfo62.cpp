// sysinfo62.exe: sysinfo.exe with a manifest that declares no Windows version,
// so that the system reports to it what it reports to any program that does
// not know the later versions (6.2 on Windows 8 and later).
#include "sysinfo.cpp"
