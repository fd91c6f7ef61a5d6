// Entry of setup.exe: COM and the UI module around one application run.
#include <windows.h>

#include "app/SetupApplication.h"
#include "support/Handles.h"
#include "support/SystemLibrary.h"
#include "ui/DialogWindow.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Before any library is loaded at run time: only the system folder counts.
    setup::RestrictDllSearchToSystemFolder();

    int exitCode = 0;
    {
        setup::ComInitialization com;  // uninitialises only after S_OK
        setup::BeginUiModule();
        {
            setup::SetupApplication application;
            application.Run();
            exitCode = application.ExitCode;
        }  // destruction performs the clean-up at exit
        setup::EndUiModule();
    }
    return exitCode;
}
