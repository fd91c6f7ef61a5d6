// sysinfo81.exe: sysinfo.exe with a manifest that declares Windows 8.1, so
// that the system reports versions 6.3 to it (Windows and Wine report 6.2 to
// a program without such a manifest).
#include "sysinfo.cpp"
