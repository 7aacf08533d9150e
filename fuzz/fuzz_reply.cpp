// Applies an arbitrary property set, as a reply of the web engine, to a running client with a view open:
// the road that every number, name and count of a reply takes (object info, notifications, navigation
// info, list and tree updates, popups). The sample application serves the client through the stand-in web
// engine, the user "demo" is signed on in the headless browser and the Account List View (a list above a
// form) is open. Each input is a reply's text; one that decodes goes to the application as the page hands
// it the reply of a request, and the work the reply posted runs. The client must neither crash nor hang
// whatever the reply says; a reply that leaves the view, ends the session or replaces the page is followed
// by the way back, so that the next input meets the view again.
//
// The client is made once a process: made anew for each input it would cost a second and more. So an
// input meets what the inputs before it left in the view (records, the thread bar, the history), as a
// client meets one reply after another. A fault is found again from its input alone in a fresh process:
// libFuzzer writes the input ("crash-...") and runs it alone when given the file; the replay writes the
// input that was running ("replay-crash") and runs it alone when given the file with -mutations=0. A fault
// that does not show alone needed what earlier inputs left: libFuzzer's run of the whole corpus folder in
// its order, or the replay's run with the same seed, brings it back.
//
// Byte edits mostly break the length form (a length that no longer fits its text), and such an input ends
// at the decoder. So this target also mutates the decoded tree and encodes it again: a value made a huge,
// negative or empty number, markup or another node's value; a property taken away or copied from another
// node; a child repeated or taken away. libFuzzer and the replay take these edits as often as byte edits.
//
// KARVEL_FUZZ_REPLY_SEEDS=DIR writes the replies of a short tour of the sample (the list view, the tree
// view, a query) into DIR as seeds, and ends.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/axapp.h"
#include "foundation/axprops.h"
#include "fuzz_client.h"
#include "platform/base/text.h"
#include "session.h"
#include "steps.h"
#include "webengine/sample/sample_application.h"
#include "webengine/web_engine.h"

namespace {

using fuzzclient::Client;
using fuzzclient::kView;

// The windows paint what each reply changed as their messages run; a picture of the whole window (every
// frame and popup drawn into one bitmap) is taken after every this many replies that decode.
constexpr unsigned kPaintEvery = 256;

void WriteSeeds(Client& client, const std::filesystem::path& folder) {
    client.engine.SetRecording(true);
    karvel::Session& session = *client.session;
    const char* const tour[] = {"goto-view \"Account Hierarchy View\"",
                                "wait-view \"Account Hierarchy View\"",
                                "goto-view \"Account List View\"",
                                "wait-view \"Account List View\"",
                                "invoke \"Account Form Applet\" NewQuery",
                                "invoke \"Account Form Applet\" ExecuteQuery",
                                "click-cell \"Account List Applet\" 2 Location"};
    for (const char* line : tour) {
        std::istringstream in(line);
        std::string error;
        for (const karvel::Step& step : karvel::ParseSteps(in, error))
            (void)session.Run(step);
    }
    std::filesystem::create_directories(folder);
    int number = 0;
    for (webengine::Request request : client.engine.Requests()) {
        if (request.Form(u"ZORRPC") != u"1") continue;
        // The reply's text as the client reads it: not deflated.
        std::erase_if(request.headers, [](const auto& header) { return header.first == "Accept-Encoding"; });
        const webengine::Reply reply = client.application->Answer(request);
        std::ofstream(folder / ("seed-" + std::to_string(++number)), std::ios::binary) << reply.body();
    }
    std::printf("fuzz_reply: wrote %d seeds to %s\n", number, folder.c_str());
    std::fflush(stdout);
}

// Every node of a tree, the root first.
void CollectNodes(CKXAxPropertySet& set, std::vector<CKXAxPropertySet*>& nodes) {
    nodes.push_back(&set);
    for (int i = 0; i < set.GetChildCount(); ++i)
        if (CKXAxPropertySet* child = set.GetChild(i)) CollectNodes(*child, nodes);
}

std::vector<std::pair<std::u16string, std::u16string>> PropertiesOf(const CKXAxPropertySet& set) {
    std::vector<std::pair<std::u16string, std::u16string>> properties;
    std::u16string name;
    std::u16string value;
    CKXAxPropertySet::Position position;
    for (bool first = true; set.GetNextProperty(first, name, value, position); first = false)
        properties.emplace_back(name, value);
    return properties;
}

// One edit of the tree's structure or of a value, as a server that got a count, a name or a nesting wrong
// would send.
void MutateTree(CKXAxPropertySet& root, std::mt19937& random) {
    std::vector<CKXAxPropertySet*> nodes;
    CollectNodes(root, nodes);
    auto below = [&](size_t bound) { return bound ? static_cast<size_t>(random() % bound) : 0; };
    CKXAxPropertySet& node = *nodes[below(nodes.size())];
    const CKXAxPropertySet& other = *nodes[below(nodes.size())];
    const auto properties = PropertiesOf(node);
    static const std::u16string kValues[] = {u"",
                                             u"0",
                                             u"-1",
                                             u"1",
                                             u"32768",
                                             u"65536",
                                             u"2147483647",
                                             u"2147483648",
                                             u"-2147483649",
                                             u"4294967296",
                                             u"99999999999999999999",
                                             u"1e308",
                                             u"Y",
                                             u"N",
                                             u"<img src=x onerror=alert(1)>",
                                             u"x&#39;);alert(1);//",
                                             u"javascript:alert(1)",
                                             std::u16string(4096, u'x')};
    switch (below(6)) {
        case 0:  // a value replaced
            if (!properties.empty())
                node.SetProperty(properties[below(properties.size())].first,
                                 kValues[below(std::size(kValues))]);
            break;
        case 1:  // a value another node has
            if (const auto others = PropertiesOf(other); !properties.empty() && !others.empty())
                node.SetProperty(properties[below(properties.size())].first,
                                 others[below(others.size())].second);
            break;
        case 2:  // a property taken away
            if (!properties.empty()) (void)node.RemoveProperty(properties[below(properties.size())].first);
            break;
        case 3:  // a property of another node, in this one
            if (const auto others = PropertiesOf(other); !others.empty()) {
                const auto& [name, value] = others[below(others.size())];
                node.SetProperty(name, value);
            }
            break;
        case 4:  // a child repeated, or another node (not one holding this node) made a child
            if (node.GetChildCount() > 0) {
                const CKXAxPropertySet copy =
                    *node.GetConstChild(static_cast<int>(below(node.GetChildCount())));
                (void)node.InsertChildAt(static_cast<int>(below(node.GetChildCount() + 1)), copy);
            } else if (&other != &node) {
                const CKXAxPropertySet copy = other;
                (void)node.AddChild(copy);
            }
            break;
        default:  // a child taken away
            if (node.GetChildCount() > 0)
                (void)node.RemoveChild(static_cast<int>(below(node.GetChildCount())));
            break;
    }
}

}  // namespace

// libFuzzer's own mutation, present when this target runs under it.
extern "C" [[gnu::weak]] size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

// Half the time libFuzzer's byte edits (when it runs the target), otherwise an edit of the decoded tree;
// an input that does not decode gets byte edits, or stays as it is under the replay, which makes its own.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    std::mt19937 random(seed);
    const bool bytes = LLVMFuzzerMutate && random() % 2 == 0;
    return fuzzclient::EditDecodedInput(data, size, maxSize, random, bytes, LLVMFuzzerMutate, MutateTree);
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzclient::DefaultFlagsUnlessAsked(argc, argv);
    Client& client = fuzzclient::StartClient();
    if (const char* seeds = std::getenv("KARVEL_FUZZ_REPLY_SEEDS")) {
        WriteSeeds(client, seeds);
        std::_Exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text =
        platform::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    {
        CKXAxPropertySet reply;
        if (!reply.DecodeFromString(text)) return 0;
    }
    Client& client = fuzzclient::TheClient();
    karvel::Session& session = *client.session;
    // As the page's script hands the application a reply; the application holds itself while it takes it.
    if (CKXAxApp* app = session.Application()) (void)app->ProcessRPCInfo(text);
    session.Settle();
    static unsigned decoded = 0;
    if (++decoded % kPaintEvery == 0) {
        static const std::filesystem::path picture =
            std::filesystem::temp_directory_path() / "fuzz_reply.png";
        (void)session.WriteScreenshot(picture);
    }
    if (session.MainViewName() != platform::FromUtf8(kView)) fuzzclient::BackToTheView(client);
    return 0;
}

// The allocator's quarantine holds freed blocks back so that a use after free is caught; until it is full
// every new block comes from fresh pages, a page fault or more per input: a small one fills at once. New
// blocks are not filled either (uninitialised reads are not this sanitizer's to find).
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16:max_malloc_fill_size=0"; }
