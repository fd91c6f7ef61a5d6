// Entry of setup.exe: the main thread's COM and the login prompt around one
// application run.
#include <windows.h>

#include "app/SetupApplication.h"
#include "net/CredentialProvider.h"
#include "support/ComAndControls.h"
#include "support/SystemLibrary.h"
#include "ui/LoginDialog.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Before any library is loaded at run time: only the system folder counts.
    setup::RestrictDllSearchToSystemFolder();

    int exitCode = 0;
    {
        // COM and the common controls start only when the run first needs
        // them (see ComAndControls.h); this marks the main thread, and its end,
        // last of all here, uninitialises COM when it was started with S_OK.
        setup::ComAndControls comAndControls;
        // Downloads ask for logins through the process's provider, which
        // lives below the dialogs and so is handed the login dialog here.
        setup::LoginDialogPrompt loginPrompt;
        setup::ProcessCredentials().SetPrompt(&loginPrompt);
        {
            setup::SetupApplication application;
            application.Run();
            exitCode = application.ExitCode;
        }  // destruction performs the clean-up at exit
        setup::ProcessCredentials().SetPrompt(nullptr);
    }
    return exitCode;
}
