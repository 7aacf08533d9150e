// karvel-regsvr: registers the client module (libkarvel.so) into the user's registry, unregisters it, or
// lists the classes registered there, as a page developer prepares a machine for the client.
//
//     karvel-regsvr path/to/libkarvel.so       register (the module's DllRegisterServer)
//     karvel-regsvr -u path/to/libkarvel.so    unregister (DllUnregisterServer)
//     karvel-regsvr -l                         list the registered classes
//
// The registry lives under $XDG_CONFIG_HOME/karvel (or ~/.config/karvel).
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/hresult.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"

namespace {

constexpr std::string_view kUsage =
    "usage: karvel-regsvr MODULE        register the module into your registry\n"
    "       karvel-regsvr -u MODULE     unregister it\n"
    "       karvel-regsvr -l            list the registered classes\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "karvel-regsvr: %s\n", message.c_str());
    return 1;
}

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// Loads the module and runs one of its entry points. The module stays loaded until the tool ends, as its
// process-wide objects (the tracer) expect.
int RunEntryPoint(const std::string& modulePath, const char* entryPoint) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::canonical(modulePath, error);
    if (error) return Fail(modulePath + ": " + error.message());
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return Fail(::dlerror());
    using EntryPoint = HRESULT (*)();
    const auto run = reinterpret_cast<EntryPoint>(::dlsym(module, entryPoint));
    if (!run) return Fail(path.string() + " is not a COM server module: it has no " + entryPoint);
    const HRESULT hr = run();
    const std::string folder = platform::UserRegistryFolder().string();
    if (FAILED(hr)) return Fail(std::string(entryPoint) + " in " + path.string() + " failed with " + Hex(hr));
    std::printf("%s in %s succeeded (registry: %s).\n", entryPoint, path.c_str(), folder.c_str());
    return 0;
}

// A REG_SZ value as text; empty when it is missing or not a text.
std::u16string ReadText(HKEY key, std::u16string_view subKey) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(key, subKey, 0, KEY_READ, &opened) != ERROR_SUCCESS) return {};
    std::u16string text;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(opened, u"", &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
        std::vector<uint8_t> data(size);
        if (RegQueryValueExW(opened, u"", &type, data.data(), &size) == ERROR_SUCCESS) {
            for (size_t i = 0; i + 1 < data.size(); i += 2)
                text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
            while (!text.empty() && text.back() == u'\0')
                text.pop_back();
        }
    }
    (void)RegCloseKey(opened);
    return text;
}

int List() {
    platform::Registry& registry = platform::CurrentRegistry();
    const std::string folder = registry.Folder().string();
    HKEY classes = nullptr;
    const LSTATUS opened = RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, &classes);
    if (opened == ERROR_BADDB) return Fail(registry.FileProblem(platform::RegistryRoot::ClassesRoot));
    size_t count = 0;
    if (opened == ERROR_SUCCESS) {
        char16_t name[256];
        DWORD length = 256;
        for (DWORD index = 0; RegEnumKeyExW(classes, index, name, &length) == ERROR_SUCCESS;
             ++index, length = 256) {
            const std::u16string clsid(name, length);
            const std::u16string server = ReadText(classes, clsid + u"\\InprocServer32");
            if (server.empty()) continue;
            if (count++ == 0) std::printf("Classes registered in %s:\n", folder.c_str());
            std::printf("%s %s  %s\n    %s\n", platform::ToUtf8(clsid).c_str(),
                        platform::ToUtf8(ReadText(classes, clsid + u"\\ProgID")).c_str(),
                        platform::ToUtf8(ReadText(classes, clsid)).c_str(), platform::ToUtf8(server).c_str());
        }
        (void)RegCloseKey(classes);
    }
    if (count == 0) std::printf("No classes are registered in %s.\n", folder.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "-l") return List();
    if (args.size() == 1 && !args[0].starts_with('-'))
        return RunEntryPoint(std::string(args[0]), "DllRegisterServer");
    if (args.size() == 2 && args[0] == "-u")
        return RunEntryPoint(std::string(args[1]), "DllUnregisterServer");
    std::fputs(kUsage.data(), args.size() == 1 && (args[0] == "-h" || args[0] == "--help") ? stdout : stderr);
    return args.size() == 1 && (args[0] == "-h" || args[0] == "--help") ? 0 : 2;
}
