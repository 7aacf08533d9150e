// Signing on to the sample application as its sign-on page does: the form posted over the platform's
// HTTP layer, and the session cookie the engine sets in reply. For the demo and for tests that talk to
// the engine without a browser.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace sample {

// The "name=value" text of the session cookie, for a Cookie header; nullopt when the engine refused the
// user name and password, could not be reached or had not answered within `timeout`.
std::optional<std::u16string> SignOn(std::u16string_view pageUrl, std::u16string_view user,
                                     std::u16string_view password,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace sample
