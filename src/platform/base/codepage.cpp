#include "platform/base/codepage.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<uint32_t> g_ansiCodePage{kDefaultAnsiCodePage};

struct CodePageCharSet {
    uint32_t codePage;
    uint32_t charSet;
};

constexpr CodePageCharSet kCharSets[] = {
    {1252, 0},   {1250, 238}, {1251, 204}, {1253, 161}, {1254, 162}, {1255, 177}, {1256, 178},
    {1257, 186}, {1258, 163}, {874, 222},  {932, 128},  {936, 134},  {949, 129},  {950, 136},
};

}  // namespace

uint32_t GetACP() { return g_ansiCodePage.load(std::memory_order_relaxed); }

void SetACP(uint32_t codePage) { g_ansiCodePage.store(codePage, std::memory_order_relaxed); }

bool CharSetFromCodePage(uint32_t codePage, uint32_t& charSet) {
    for (const CodePageCharSet& entry : kCharSets) {
        if (entry.codePage == codePage) {
            charSet = entry.charSet;
            return true;
        }
    }
    return false;
}

}  // namespace platform
