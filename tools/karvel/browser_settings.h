// The settings of the browser that a session starts in, as the client's start-up check reads them from the
// browser's registry: karvel's demo begins in a browser whose user left an option off that the sample
// application requires, so that the check shows its dialog once and the user corrects it there.
#pragma once

#include <string>
#include <string_view>

namespace karvel {

// The browser's option to print background colours and images, described as the browser describes its
// advanced options (in the current registry), with the user's value `current` ("yes" on, "no" off).
void DescribePrintBackground(std::u16string_view current);
// The user's value of that option as the browser keeps it; empty when it has none.
std::u16string PrintBackground();

}  // namespace karvel
