// What the C++ runtime needs from a program built without exceptions, linked
// into setup.exe only. The product code neither throws nor catches; the
// standard library's error paths (an exhausted heap, a string or array size
// out of range, at() past the end) still end the process, as an uncaught
// exception always did: the reason on the standard error stream (nowhere for
// a GUI program on Windows), then abort(), exit code 3, no clean-up at exit.
// Defining these here keeps the library's throwing versions, and with them
// the unwinder, the exception personality, the terminate handler, the
// demangler and mingw's printf, out of the program.
//
// The test programs and drivers keep the library's own versions: there an
// exception that reaches a frame of the product code ends the process in
// std::terminate, which is the same end.
#include <windows.h>

#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

void WriteError(const char* text, size_t length) {
    HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(error, text, static_cast<DWORD>(length), &written, nullptr);
}

void WriteError(const char* text) {
    size_t length = 0;
    while (text[length]) ++length;
    WriteError(text, length);
}

// The library's own format for these messages knows "%zu", "%s" and "%%";
// nothing else appears in them.
void WriteFormatted(const char* format, va_list arguments) {
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 'z' && p[2] == 'u') {
            size_t value = va_arg(arguments, size_t);
            char digits[24];
            char* end = digits + sizeof(digits);
            char* start = end;
            do {
                *--start = static_cast<char>('0' + value % 10);
                value /= 10;
            } while (value != 0);
            WriteError(start, static_cast<size_t>(end - start));
            p += 2;
        } else if (p[0] == '%' && p[1] == 's') {
            WriteError(va_arg(arguments, const char*));
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            WriteError("%", 1);
            ++p;
        } else {
            WriteError(p, 1);
        }
    }
}

[[noreturn]] void Terminate(const char* kind, const char* what) {
    WriteError("terminate called after throwing an instance of '");
    WriteError(kind);
    WriteError("'\n  what():  ");
    WriteError(what);
    WriteError("\n");
    std::abort();
}

[[noreturn]] void TerminateFormatted(const char* kind, const char* format, va_list arguments) {
    WriteError("terminate called after throwing an instance of '");
    WriteError(kind);
    WriteError("'\n  what():  ");
    WriteFormatted(format, arguments);
    WriteError("\n");
    std::abort();
}

void* Allocate(size_t size) {
    void* memory = std::malloc(size != 0 ? size : 1);
    if (!memory) Terminate("std::bad_alloc", "std::bad_alloc");
    return memory;
}

// A function-local static's guard, as the compiler lays it out: it tests the
// first byte (set once the object is built) before calling in here. The
// second word holds the id of the thread building the object, so that a
// thread that finds the object under construction waits for it to finish.
struct StaticGuard {
    volatile LONG built;
    volatile LONG builder;
};
static_assert(sizeof(StaticGuard) == 8, "the guard is 64 bits wide");

}  // namespace

namespace std {

void __throw_bad_alloc() { Terminate("std::bad_alloc", "std::bad_alloc"); }
void __throw_bad_array_new_length() { Terminate("std::bad_array_new_length", "std::bad_array_new_length"); }
void __throw_length_error(const char* what) { Terminate("std::length_error", what); }
void __throw_logic_error(const char* what) { Terminate("std::logic_error", what); }
void __throw_invalid_argument(const char* what) { Terminate("std::invalid_argument", what); }
void __throw_out_of_range(const char* what) { Terminate("std::out_of_range", what); }
void __throw_out_of_range_fmt(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    TerminateFormatted("std::out_of_range", format, arguments);
}
void __throw_bad_function_call() { Terminate("std::bad_function_call", "bad_function_call"); }

}  // namespace std

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }

extern "C" {

// 1: the caller builds the object and then calls __cxa_guard_release (or
// __cxa_guard_abort); 0: the object is built. Statics such as the bound
// system libraries are first used on worker threads, so two threads may get
// here at once for the same object.
int __cxa_guard_acquire(StaticGuard* guard) {
    const LONG self = static_cast<LONG>(::GetCurrentThreadId());
    for (;;) {
        if (::InterlockedCompareExchange(&guard->built, 0, 0) != 0) return 0;
        const LONG builder = ::InterlockedCompareExchange(&guard->builder, self, 0);
        if (builder == 0) {
            // Another thread may have finished between the two looks.
            if (::InterlockedCompareExchange(&guard->built, 0, 0) != 0) {
                ::InterlockedExchange(&guard->builder, 0);
                return 0;
            }
            return 1;
        }
        // The object's own construction needs it: it could never finish.
        if (builder == self) Terminate("__gnu_cxx::recursive_init_error", "std::exception");
        ::Sleep(1);
    }
}

void __cxa_guard_release(StaticGuard* guard) {
    ::InterlockedExchange(&guard->built, 1);
    ::InterlockedExchange(&guard->builder, 0);
}

void __cxa_guard_abort(StaticGuard* guard) { ::InterlockedExchange(&guard->builder, 0); }

}  // extern "C"
