// Call stacks of the running process: the return addresses of a thread, the modules they lie in and the
// symbols around them, which crash and assertion reports print frame by frame.
//
// All of it except Demangle works inside a signal handler: nothing takes the heap, and symbols come from
// the symbol table of each module's file, read with plain reads into buffers the caller provides (the full
// table when the file has one, else the dynamic symbols). Source lines would need the debug information
// reader, which a crashing process cannot afford, so frames carry module, offset and symbol only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Loads the unwinder; call it once outside a signal handler before the first capture inside one, since
// the first capture may allocate.
void PrepareStackCapture();

// Up to `capacity` return addresses of the calling thread, innermost first, starting with the caller of
// CaptureStack. Answers how many were stored.
int CaptureStack(uintptr_t* addresses, int capacity);

struct LoadedModule {
    const char* path = nullptr;  // the file it was loaded from; owned by the loader (or this module)
    uintptr_t loadBias = 0;      // what the loader added to the file's addresses
    uintptr_t start = 0;         // the lowest and one past the highest address of its loaded segments
    uintptr_t end = 0;
};

// The loaded modules, the main program first; fills at most `capacity` and answers how many are stored.
int ListLoadedModules(LoadedModule* modules, int capacity);
// The module whose loaded segments hold the address; null when none does.
const LoadedModule* FindModule(const LoadedModule* modules, int count, uintptr_t address);
// The file name without its folders.
const char* ModuleBaseName(const char* path);
// The version a module's file name carries after ".so." ("libz.so.1.2.13" gives "1.2.13"), read from the
// file the name leads to through its links ("libz.so.1" is a link to "libz.so.1.2.13"), else from the name
// itself ("libc.so.6" gives "6"). Written into `version` with its terminator; answers its length, 0 when
// the name carries none.
size_t ModuleVersion(const char* path, char* version, size_t capacity);

inline constexpr size_t kMaxSymbolName = 512;
// A symbol farther than this below an address, with no size that reaches it, is not taken as its symbol.
inline constexpr uintptr_t kNearestSymbolReach = 65536;

struct SymbolMatch {
    bool found = false;
    uintptr_t start = 0;  // the symbol's address in the file
    char name[kMaxSymbolName] = {};
};

// Work space of FindSymbols, so that callers in a signal handler can hand in static memory.
struct SymbolScratch {
    unsigned char records[4096];
};

// For each file address (a loaded address minus the module's load bias) the function symbol that contains
// it, else the nearest one at most kNearestSymbolReach below it; one pass over the file's symbol table.
// Matches stay not found when the file cannot be read or has no symbols.
void FindSymbols(const char* path, const uintptr_t* fileAddresses, int count, SymbolMatch* matches,
                 SymbolScratch& scratch);

// The readable form of a C++ symbol name without its parameter list ("Karvel::Foo::Bar"), as reports
// print it; other names come back unchanged. Allocates: not for signal handlers.
std::string Demangle(std::string_view name);

}  // namespace platform
