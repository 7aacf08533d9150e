// The pictures a laid-out page shows (IMG elements, background images, list-marker images), by address:
// each address is fetched and decoded once while the page shows, and an address that gave no picture is
// remembered as such rather than fetched again. A picture decoded holds far more than the bytes that
// brought it: what the pictures hold, with their addresses, draws from the page's memory account, and a
// picture past it shows as none. The fetches over the network are part of the page's load
// (platform/page/page_load.h): together they wait no longer than its deadline, and past its deadline or its
// count a picture is not fetched.
//
// Fetching follows what a browser may do for a page and no more: "data:" addresses are decoded in place,
// http and https are fetched with the browser's cookies, bounded in size and time, and every other
// scheme (local files among them) gives nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/memory_account.h"
#include "platform/gdi/picture.h"
#include "platform/page/page_load.h"

namespace platform {

struct PageResourceLimits {
    size_t maxBytes = 4 * 1024 * 1024;
    std::chrono::milliseconds timeout{20000};
};

// The bytes at an address a page names; nullopt for a scheme other than data, http and https, a failed
// exchange, a reply other than 200, or a reply larger than the limit.
std::optional<std::vector<uint8_t>> FetchPageResource(std::u16string_view url,
                                                      const PageResourceLimits& limits = {});

class PageImages {
public:
    using Fetcher = std::function<std::optional<std::vector<uint8_t>>(std::u16string_view url)>;

    // Fetches through FetchPageResource unless another fetcher is given (tests); what it keeps draws from
    // `memory` (Window::Memory), without one it counts and refuses nothing.
    explicit PageImages(Fetcher fetcher = {}, std::shared_ptr<MemoryAccount> memory = nullptr);

    // The picture at the address, fetched on the first ask; null when the address gave none, or its page
    // has no room for it.
    std::shared_ptr<const Picture> Get(std::u16string_view url);
    size_t size() const { return pictures_.size(); }

    // The page load whose fetches the pictures asked for while it lives are: a layout's of a document.
    class [[nodiscard]] ForLoad {
    public:
        ForLoad(PageImages& images, std::shared_ptr<PageLoad> load)
            : images_(images), saved_(std::exchange(images.load_, std::move(load))) {}
        ~ForLoad() { images_.load_ = std::move(saved_); }
        ForLoad(const ForLoad&) = delete;
        ForLoad& operator=(const ForLoad&) = delete;

    private:
        PageImages& images_;
        std::shared_ptr<PageLoad> saved_;
    };

private:
    Fetcher fetcher_;
    MemoryCharge held_;  // the pictures' pixels and their addresses
    std::shared_ptr<PageLoad> load_;
    std::map<std::u16string, std::shared_ptr<const Picture>, std::less<>> pictures_;
};

}  // namespace platform
