/*
 * Walks the calling thread's stack, lists the loaded ELF modules and looks up function names in
 * their files. An address from CaptureStack leads through FindModule to its module; less the
 * module's load bias, it goes to FindSymbols, which scans the symbol table and then reads the
 * names of the winners. The walkers keep their state on the caller's stack, while the main
 * program's path is cached in one static buffer that PrepareStackCapture fills early. Demangle
 * stands apart, because it allocates.
 */
#include "platform/kernel/stack_trace.h"

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>
#include <unwind.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {
namespace {

struct CaptureState {
    uintptr_t* addresses;
    int capacity;
    int count;
    bool skippedSelf;
};

_Unwind_Reason_Code OnFrame(struct _Unwind_Context* context, void* argument) {
    auto& state = *static_cast<CaptureState*>(argument);
    // The walk begins with CaptureStack's own frame; dropping it makes the first stored address
    // lie in its caller.
    if (!state.skippedSelf) {
        state.skippedSelf = true;
        return _URC_NO_REASON;
    }
    // Any answer other than _URC_NO_REASON ends the walk, so a full array stops it early.
    if (state.count == state.capacity) return _URC_END_OF_STACK;
    const uintptr_t ip = _Unwind_GetIP(context);
    if (ip == 0) return _URC_END_OF_STACK;
    state.addresses[state.count++] = ip;
    return _URC_NO_REASON;
}

// The main program's file; the loader gives it no name. Filled before the first signal can need it.
char g_executablePath[PATH_MAX];

const char* ExecutablePath() {
    // The empty string marks the path as not yet read, so a failed readlink is tried again on the
    // next call.
    if (g_executablePath[0] == '\0') {
        // readlink adds no terminator; one byte is held back for the zero stored below.
        const ssize_t length = ::readlink("/proc/self/exe", g_executablePath, sizeof(g_executablePath) - 1);
        g_executablePath[length > 0 ? length : 0] = '\0';
    }
    return g_executablePath;
}

struct ListState {
    LoadedModule* modules;
    int capacity;
    int count;
};

// Called by dl_iterate_phdr once per module; a nonzero answer stops the iteration.
int OnModule(struct dl_phdr_info* info, size_t /*size*/, void* argument) {
    auto& state = *static_cast<ListState*>(argument);
    if (state.count == state.capacity) return 1;
    // The module's range spans its loadable segments, gaps included: segments at 0 of size 0x1000
    // and at 0x3000 of size 0x500 give low 0 and high 0x3500.
    uintptr_t low = UINTPTR_MAX;
    uintptr_t high = 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) continue;
        if (header.p_vaddr < low) low = header.p_vaddr;
        if (header.p_vaddr + header.p_memsz > high) high = header.p_vaddr + header.p_memsz;
    }
    // A module without loadable segments takes no slot.
    if (high == 0) return 0;
    LoadedModule& module = state.modules[state.count++];
    // The count has already gone up, so 1 means the first module stored; only that one may take
    // the executable's path in place of its missing name.
    const bool mainProgram = state.count == 1 && (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0');
    module.path = mainProgram ? ExecutablePath() : (info->dlpi_name ? info->dlpi_name : "");
    module.loadBias = info->dlpi_addr;
    module.start = info->dlpi_addr + low;
    module.end = info->dlpi_addr + high;
    return 0;
}

// Reads all of the bytes or fails: a file that ends early answers false, though part of the buffer
// may then be filled. The offset is explicit, so the descriptor's own position plays no part.
bool ReadAt(int fd, void* buffer, size_t size, uint64_t offset) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

// The symbol table and its string table: the full one when the file has it, else the dynamic one.
bool FindSymbolTable(int fd, Elf64_Shdr& symbols, Elf64_Shdr& strings) {
    Elf64_Ehdr header;
    if (!ReadAt(fd, &header, sizeof(header), 0)) return false;
    // The structures used here fit 64-bit files only, and the section loop steps by
    // sizeof(Elf64_Shdr), so the file's entry size must equal it.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr)) {
        return false;
    }
    bool haveDynamic = false;
    Elf64_Shdr dynamic{};
    bool haveFull = false;
    // A full table ends the search at once; a dynamic one is only remembered, since a full one may
    // still follow.
    for (uint16_t i = 0; i < header.e_shnum && !haveFull; ++i) {
        Elf64_Shdr section;
        if (!ReadAt(fd, &section, sizeof(section), header.e_shoff + uint64_t{i} * sizeof(section)))
            return false;
        if (section.sh_type == SHT_SYMTAB) {
            symbols = section;
            haveFull = true;
        } else if (section.sh_type == SHT_DYNSYM && !haveDynamic) {
            dynamic = section;
            haveDynamic = true;
        }
    }
    if (!haveFull) {
        if (!haveDynamic) return false;
        symbols = dynamic;
    }
    // FindGroup steps through the table by sizeof(Elf64_Sym), so another entry size cannot be
    // read. For a symbol table, sh_link is the section index of its string table.
    if (symbols.sh_entsize != sizeof(Elf64_Sym) || symbols.sh_link >= header.e_shnum) return false;
    return ReadAt(fd, &strings, sizeof(strings),
                  header.e_shoff + uint64_t{symbols.sh_link} * sizeof(strings));
}

// What the pass over the table keeps per address before the names are read.
struct Candidate {
    bool contains = false;
    bool global = false;
    uint64_t start = 0;
    // An offset into the string table; keeping it instead of the text means that only the winning
    // symbols cost a name read.
    uint32_t nameOffset = 0;
};

// Replaces the best candidate when this symbol suits the address better. A containing symbol beats
// one that merely lies below, then the higher start wins, and at equal starts a global symbol
// replaces one that is not.
void Consider(const Elf64_Sym& symbol, uintptr_t address, Candidate& best, bool& found) {
    // This also keeps the unsigned subtractions below from wrapping.
    if (symbol.st_value > address) return;
    // A symbol at 0x1000 of size 0x100 contains 0x1040, since 0x40 < 0x100, but not 0x1100. A
    // symbol of size zero contains nothing and can win only as the nearest.
    const bool contains = address - symbol.st_value < symbol.st_size;
    const bool global = ELF64_ST_BIND(symbol.st_info) == STB_GLOBAL;
    if (contains) {
        // The innermost symbol that contains the address; among aliases the global name.
        if (found && best.contains &&
            (best.start > symbol.st_value || (best.start == symbol.st_value && (best.global || !global)))) {
            return;
        }
    } else {
        // A distance of exactly kNearestSymbolReach still counts.
        if (address - symbol.st_value > kNearestSymbolReach) return;
        if (found && (best.contains || best.start > symbol.st_value ||
                      (best.start == symbol.st_value && (best.global || !global)))) {
            return;
        }
    }
    best = Candidate{contains, global, symbol.st_value, symbol.st_name};
    found = true;
}

// Bounds the candidate array that FindGroup keeps on the stack.
constexpr int kAddressesPerPass = 64;

void ReadName(int fd, const Elf64_Shdr& strings, uint32_t offset, SymbolMatch& match) {
    // An offset outside the string table withdraws the match, so that no unrelated bytes of the
    // file pass as a name.
    if (offset >= strings.sh_size) {
        match.found = false;
        return;
    }
    const uint64_t available = strings.sh_size - offset;
    // At most 511 bytes are read, which leaves the last one for the terminator; longer names are
    // cut there.
    const size_t length =
        available < kMaxSymbolName - 1 ? static_cast<size_t>(available) : kMaxSymbolName - 1;
    // A name near the end of the table reads short; what was read still ends with the name's zero.
    ssize_t got;
    do {
        got = ::pread(fd, match.name, length, static_cast<off_t>(strings.sh_offset + offset));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        match.found = false;
        match.name[0] = '\0';
    }
    match.name[kMaxSymbolName - 1] = '\0';
}

// Resolves up to kAddressesPerPass addresses in one pass over the table. During the pass
// matches[i].found says whether candidates[i] holds anything, so the matches must arrive cleared,
// as FindSymbols leaves them.
void FindGroup(int fd, const Elf64_Shdr& symbols, const Elf64_Shdr& strings, const uintptr_t* addresses,
               int count, SymbolMatch* matches, SymbolScratch& scratch) {
    Candidate candidates[kAddressesPerPass];
    // With 24-byte records, 170 fit into the 4096 bytes and the last 16 stay unused.
    constexpr size_t kPerRead = sizeof(scratch.records) / sizeof(Elf64_Sym);
    const uint64_t total = symbols.sh_size / sizeof(Elf64_Sym);
    for (uint64_t first = 0; first < total; first += kPerRead) {
        const size_t batch = total - first < kPerRead ? static_cast<size_t>(total - first) : kPerRead;
        // A failed read ends the pass, but candidates found up to then still get their names.
        if (!ReadAt(fd, scratch.records, batch * sizeof(Elf64_Sym),
                    symbols.sh_offset + first * sizeof(Elf64_Sym)))
            break;
        for (size_t k = 0; k < batch; ++k) {
            Elf64_Sym symbol;
            // The scratch area is a plain byte array with no promised alignment for Elf64_Sym,
            // hence the copy.
            std::memcpy(&symbol, scratch.records + k * sizeof(Elf64_Sym), sizeof(symbol));
            const int type = ELF64_ST_TYPE(symbol.st_info);
            // Only functions defined in this file count; an undefined symbol is an import whose
            // code lies in another module.
            if ((type != STT_FUNC && type != STT_GNU_IFUNC) || symbol.st_shndx == SHN_UNDEF ||
                symbol.st_value == 0) {
                continue;
            }
            for (int i = 0; i < count; ++i)
                Consider(symbol, addresses[i], candidates[i], matches[i].found);
        }
    }
    for (int i = 0; i < count; ++i) {
        if (!matches[i].found) continue;
        matches[i].start = candidates[i].start;
        ReadName(fd, strings, candidates[i].nameOffset, matches[i]);
    }
}

}  // namespace

// The captured addresses are thrown away: the call matters for what the unwinder sets up on first
// use and for the path it leaves cached.
void PrepareStackCapture() {
    uintptr_t addresses[4];
    CaptureStack(addresses, 4);
    ExecutablePath();
}

// It must keep a frame of its own: OnFrame drops exactly one, and if this were inlined, that would
// be the caller's.
__attribute__((noinline)) int CaptureStack(uintptr_t* addresses, int capacity) {
    if (addresses == nullptr || capacity <= 0) return 0;
    CaptureState state{addresses, capacity, 0, false};
    _Unwind_Backtrace(&OnFrame, &state);
    return state.count;
}

int ListLoadedModules(LoadedModule* modules, int capacity) {
    if (modules == nullptr || capacity <= 0) return 0;
    ListState state{modules, capacity, 0};
    ::dl_iterate_phdr(&OnModule, &state);
    return state.count;
}

const LoadedModule* FindModule(const LoadedModule* modules, int count, uintptr_t address) {
    for (int i = 0; i < count; ++i) {
        // The end is exclusive, so an address equal to it belongs to no module or to the next one.
        if (address >= modules[i].start && address < modules[i].end) return &modules[i];
    }
    return nullptr;
}

// The result points into the given path, and ModuleVersion relies on that to measure the folder
// part. A path that ends in a slash gives an empty name.
const char* ModuleBaseName(const char* path) {
    if (path == nullptr) return "";
    const char* name = path;
    for (const char* at = path; *at != '\0'; ++at) {
        if (*at == '/') name = at + 1;
    }
    return name;
}

namespace {

// The version in a file name: what follows ".so." when it is digits and dots only.
size_t VersionInName(const char* path, char* version, size_t capacity) {
    const char* name = ModuleBaseName(path);
    const char* so = nullptr;
    for (const char* at = name; *at != '\0'; ++at) {
        // A later ".so." overrides an earlier one. The comparisons stop at the first mismatch, so
        // they do not run past the terminator.
        if (at[0] == '.' && at[1] == 's' && at[2] == 'o' && at[3] == '.') so = at + 4;
    }
    if (so == nullptr || *so < '0' || *so > '9') return 0;
    size_t length = 0;
    for (const char* at = so; *at != '\0'; ++at) {
        if ((*at < '0' || *at > '9') && *at != '.') return 0;
        ++length;
    }
    // A version that does not fit with its terminator is refused, not cut, and the buffer keeps
    // what it held.
    if (length + 1 > capacity) return 0;
    std::memcpy(version, so, length + 1);
    return length;
}

}  // namespace

// Tries the given name first and then the name behind each link; the last one that carries a
// version wins. For "libz.so.1" linked to "libz.so.1.2.13", "1" is written first and then replaced
// by "1.2.13".
size_t ModuleVersion(const char* path, char* version, size_t capacity) {
    if (version == nullptr || capacity == 0) return 0;
    version[0] = '\0';
    if (path == nullptr || path[0] == '\0') return 0;
    // On the stack: a crash handler's stack has room, and no other memory is safe there.
    char current[PATH_MAX];
    char target[PATH_MAX];
    const size_t pathLength = std::strlen(path);
    // A path too long to copy is judged by its own name alone, without following links.
    if (pathLength >= sizeof(current)) return VersionInName(path, version, capacity);
    std::memcpy(current, path, pathLength + 1);
    size_t found = VersionInName(current, version, capacity);
    // Links lead from the name a module was loaded by to its file, whose name says the most.
    for (int hop = 0; hop < 8; ++hop) {
        const ssize_t length = ::readlink(current, target, sizeof(target) - 1);
        // The usual way out: readlink fails on a file that is not a link.
        if (length <= 0) break;
        target[length] = '\0';
        if (target[0] == '/') {
            std::memcpy(current, target, static_cast<size_t>(length) + 1);
        } else {
            // A relative target starts from the link's folder. In "/usr/lib/libz.so.1" the folder
            // part is 9 characters long, so the target replaces everything after "/usr/lib/".
            const size_t folder = static_cast<size_t>(ModuleBaseName(current) - current);
            if (folder + static_cast<size_t>(length) >= sizeof(current)) break;
            std::memcpy(current + folder, target, static_cast<size_t>(length) + 1);
        }
        // A linked name without a version writes nothing, so the earlier version and its length
        // stay valid.
        if (const size_t linked = VersionInName(current, version, capacity); linked > 0) found = linked;
    }
    if (found == 0) version[0] = '\0';
    return found;
}

void FindSymbols(const char* path, const uintptr_t* fileAddresses, int count, SymbolMatch* matches,
                 SymbolScratch& scratch) {
    // Clearing comes first, so that each early return below leaves the matches as not found.
    for (int i = 0; i < count; ++i)
        matches[i] = SymbolMatch{};
    if (path == nullptr || path[0] == '\0' || count <= 0) return;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    Elf64_Shdr symbols{};
    Elf64_Shdr strings{};
    if (FindSymbolTable(fd, symbols, strings)) {
        // Addresses go through the table in groups, so that the candidates can live on the stack.
        for (int first = 0; first < count; first += kAddressesPerPass) {
            // 100 addresses make groups of 64 and 36, and each group reads the table anew.
            const int group = count - first < kAddressesPerPass ? count - first : kAddressesPerPass;
            FindGroup(fd, symbols, strings, fileAddresses + first, group, matches + first, scratch);
        }
    }
    ::close(fd);
}

std::string Demangle(std::string_view name) {
    std::string mangled(name);
    if (!mangled.starts_with("_Z")) return mangled;
    int status = 0;
    // __cxa_demangle returns memory from malloc, so free has to release it.
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
    if (status != 0 || !readable) return mangled;
    std::string text(readable.get());

    // Compiler-made copies of a function keep their mark (" [clone .cold]") after the name.
    std::string clones;
    while (text.ends_with(']')) {
        const size_t open = text.rfind(" [clone ");
        if (open == std::string::npos) break;
        // Marks come off from the back, and inserting each at the front restores their order.
        clones.insert(0, text, open);
        text.erase(open);
    }
    // Qualifiers follow the parameter list and would hide its closing parenthesis. The rounds
    // repeat because they stack: " const &" loses " &" in the first round and " const" in the
    // second.
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (std::string_view qualifier : {" const", " volatile", " &&", " &", " noexcept"}) {
            if (text.ends_with(qualifier)) {
                text.erase(text.size() - qualifier.size());
                trimmed = true;
            }
        }
    }
    if (text.ends_with(')')) {
        int depth = 0;
        // Scanning back to the matching parenthesis copes with nested ones: "A::f(void (*)(int))"
        // is cut to "A::f", and "A::operator()()" keeps its "operator()".
        for (size_t i = text.size(); i-- > 0;) {
            if (text[i] == ')') ++depth;
            if (text[i] == '(' && --depth == 0) {
                text.erase(i);
                break;
            }
        }
    }
    return text + clones;
}

}  // namespace platform
