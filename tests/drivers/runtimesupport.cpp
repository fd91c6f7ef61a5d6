// runtimesupport.exe <out.txt> <case>
//
// Built as setup.exe is (no exceptions, with setup.exe's own runtime support),
// so that the tests can see how that support behaves. The standard error
// stream goes to out.txt, where the program also writes "name=value" lines.
//   guard      eight threads use one function-local static for the first time
//              at once; writes how often it was built and what each saw
//   recursive  a static whose construction needs itself
//   at         vector::at past the end
//   length     a string reserving more than it can hold
//   new        operator new that cannot be satisfied
//   nothrow    the nothrow operator new[] that cannot be satisfied
#include <windows.h>

#include <new>
#include <string>
#include <vector>

namespace {

HANDLE g_out = INVALID_HANDLE_VALUE;

void Write(const std::string& text) {
    DWORD written = 0;
    ::WriteFile(g_out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

volatile LONG g_constructions = 0;

struct SlowToBuild {
    int value;
    SlowToBuild() {
        ::InterlockedIncrement(&g_constructions);
        ::Sleep(200);  // every other thread arrives while this one builds
        value = 42;
    }
};

int SharedValue() {
    static SlowToBuild shared;
    return shared.value;
}

struct Racer {
    HANDLE start;
    int seen;
};

DWORD WINAPI Race(void* parameter) {
    Racer* racer = static_cast<Racer*>(parameter);
    ::WaitForSingleObject(racer->start, INFINITE);
    racer->seen = SharedValue();
    return 0;
}

int Guard() {
    const int kThreads = 8;
    HANDLE start = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Racer racers[kThreads];
    HANDLE threads[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        racers[i] = {start, 0};
        threads[i] = ::CreateThread(nullptr, 0, Race, &racers[i], 0, nullptr);
        if (!threads[i]) return 4;
    }
    ::Sleep(100);  // let every thread reach the wait
    ::SetEvent(start);
    ::WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
    std::string seen;
    for (int i = 0; i < kThreads; ++i) {
        ::CloseHandle(threads[i]);
        seen += (i ? "," : "") + std::to_string(racers[i].seen);
    }
    ::CloseHandle(start);
    Write("constructions=" + std::to_string(g_constructions) + "\nseen=" + seen + "\n");
    return 0;
}

int Recursive();

struct NeedsItself {
    int value = Recursive() + 1;
};

int Recursive() {
    static NeedsItself itself;
    return itself.value;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    g_out = ::CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (g_out == INVALID_HANDLE_VALUE) return 2;
    ::SetStdHandle(STD_ERROR_HANDLE, g_out);
    const std::wstring which = argv[2];
    // Sizes the compiler cannot see through, so that nothing is folded away.
    volatile size_t huge = static_cast<size_t>(-64);
    volatile size_t index = 5;

    if (which == L"guard") return Guard();
    if (which == L"recursive") return Recursive();
    if (which == L"at") {
        std::vector<int> values(2);
        return values.at(index);
    }
    if (which == L"length") {
        std::wstring text;
        text.reserve(huge);
        return static_cast<int>(text.capacity());
    }
    if (which == L"new") {
        void* memory = ::operator new(huge);
        Write("returned\n");
        return memory ? 5 : 6;
    }
    if (which == L"nothrow") {
        char* memory = new (std::nothrow) char[huge];
        Write(memory ? "nothrow=memory\n" : "nothrow=null\n");
        delete[] memory;
        return 0;
    }
    return 2;
}
