// Plays a short session whose server's replies are the input: the Account List View of the sample
// application (a list above a form) is open, the user runs a few of its applets' methods, and a canned
// server answers each request the client makes, of the methods and of whatever their replies set off, with
// the next reply of the input (an empty "Completed" reply once they run out). The replies are those such a
// session gets from the sample application, with their notifications added, repeated and reordered: a
// notification that names a method for the client to run again, notifications that make the applets
// redraw, fire their handlers and ask the server again, the same one in every reply, a reply that names a
// method many times, and replies that each name two methods whose replies name them again. The client must
// neither crash nor hang and the replies must never nest deeper than the client's bound while they are
// applied.
//
// The input is the encoded text of a property set whose children are the replies, in the order the
// canned server gives them. The client is made once a process (fuzz_client.h), as the reply target's is;
// after each input the sample application answers again and the client goes back to the view.
//
// KARVEL_FUZZ_REPLY_SEQUENCE_SEEDS=DIR writes seeds into DIR and ends: the replies the sample application
// gives the session's steps, and the same with each reply naming its own method again.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/axapp.h"
#include "foundation/axprops.h"
#include "foundation/axutil.h"
#include "fuzz_client.h"
#include "platform/base/text.h"
#include "session.h"
#include "webengine/reply.h"
#include "webengine/sample/sample_application.h"
#include "webengine/web_engine.h"

namespace {

using fuzzclient::Client;
using fuzzclient::kView;

// The user's steps: each runs an applet's method, whose requests the input's replies answer.
struct Step {
    std::string_view applet;
    std::string_view method;
};
constexpr Step kSteps[] = {
    {"Account Form Applet", "GotoNext"},
    {"Account List Applet", "GotoNext"},
    {"Account Form Applet", "NewQuery"},
    {"Account Form Applet", "ExecuteQuery"},
};

// The canned server: while it is on, every request of the client's gets the next reply of the input.
class CannedServer {
public:
    void Start(std::vector<CKXAxPropertySet> replies) {
        const std::lock_guard guard(mutex_);
        replies_.assign(std::make_move_iterator(replies.begin()), std::make_move_iterator(replies.end()));
        on_ = true;
    }
    void Stop() {
        const std::lock_guard guard(mutex_);
        on_ = false;
        replies_.clear();
    }
    // The next reply, or nothing while the server is off.
    std::optional<webengine::Reply> Answer() {
        const std::lock_guard guard(mutex_);
        if (!on_) return std::nullopt;
        if (replies_.empty()) return webengine::Reply::Rpc().Status(u"Completed");
        webengine::Reply reply = webengine::Reply::Rpc(webengine::Node(replies_.front()));
        replies_.pop_front();
        return reply;
    }

private:
    std::mutex mutex_;
    bool on_ = false;
    std::deque<CKXAxPropertySet> replies_;
};

CannedServer& TheServer() {
    static auto* const server = new CannedServer;  // kept for the run: the engine's threads reach it
    return *server;
}

// Every request of the client's goes to the canned server while it is on, else to the sample.
void RouteRequests(Client& client) {
    client.engine.OnOther([&client](const webengine::Request& request) {
        if (request.Form(u"ZORRPC") == u"1") {
            if (std::optional<webengine::Reply> canned = TheServer().Answer()) return std::move(*canned);
        }
        return client.application->Answer(request);
    });
}

void RunSteps(karvel::Session& session) {
    for (const Step& step : kSteps)
        (void)session.Invoke(step.applet, step.method);
}

// The reply's notifications; with `make`, a new empty list when it has none.
CKXAxPropertySet* NotificationsOf(CKXAxPropertySet& reply, bool make) {
    const int index = reply.FindChildByType(u"Notifications", 0);
    if (index >= 0) return reply.GetChild(index);
    if (!make) return nullptr;
    CKXAxPropertySet* list = reply.AddNewChild();
    if (list) list->SetType(u"Notifications");
    return list;
}

// A notification that asks the client to run an applet's method, for the component `busComp`.
CKXAxPropertySet InvokeAgain(std::u16string_view busComp, std::u16string_view applet,
                             std::u16string_view method) {
    CKXAtlStringArray args;
    args.Add(std::u16string(applet));
    args.Add(std::u16string(method));
    std::u16string encoded;
    CKXAxUtil::EncodeStringArray(args, encoded);
    CKXAxPropertySet notification;
    notification.SetProperty(u"bc", busComp);
    notification.SetProperty(u"OP", u"g");
    notification.SetProperty(u"type", u"ZORAInvokeMethod");
    notification.SetProperty(u"ArgsArray", encoded);
    return notification;
}

// The notifications of every reply, each with its reply's index.
struct Found {
    size_t reply;
    int index;
};
std::vector<Found> AllNotifications(CKXAxPropertySet& replies) {
    std::vector<Found> found;
    for (int i = 0; i < replies.GetChildCount(); ++i) {
        if (CKXAxPropertySet* list = NotificationsOf(*replies.GetChild(i), false)) {
            for (int n = 0; n < list->GetChildCount(); ++n)
                found.push_back({static_cast<size_t>(i), n});
        }
    }
    return found;
}

// The component a notification is for.
std::u16string BusCompOf(CKXAxPropertySet& replies, const Found& notification) {
    return NotificationsOf(*replies.GetChild(static_cast<int>(notification.reply)), false)
        ->GetConstChild(notification.index)
        ->GetPropertyOrEmpty(u"bc");
}

// The most times one edit has a reply name a method.
constexpr size_t kMostNamings = 200;

// One edit of the sequence, as a server that repeats itself, reorders or asks for more would make it.
void MutateSequence(CKXAxPropertySet& replies, std::mt19937& random) {
    const int count = replies.GetChildCount();
    if (count == 0) return;
    auto below = [&](size_t bound) { return bound ? static_cast<size_t>(random() % bound) : 0; };
    const std::vector<Found> notifications = AllNotifications(replies);
    CKXAxPropertySet& target = *replies.GetChild(static_cast<int>(below(static_cast<size_t>(count))));
    switch (below(8)) {
        case 0:    // a notification of one reply added to another
        case 1: {  // or one that asks for a step's method again, for a component the replies name
            if (notifications.empty()) break;
            const Found& from = notifications[below(notifications.size())];
            CKXAxPropertySet added = *NotificationsOf(*replies.GetChild(static_cast<int>(from.reply)), false)
                                          ->GetConstChild(from.index);
            if (random() % 2) {
                const Step& step = kSteps[below(std::size(kSteps))];
                added = InvokeAgain(added.GetPropertyOrEmpty(u"bc"), platform::FromUtf8(step.applet),
                                    platform::FromUtf8(step.method));
            }
            CKXAxPropertySet* list = NotificationsOf(target, true);
            if (!list) break;
            (void)list->InsertChildAt(static_cast<int>(below(static_cast<size_t>(list->GetChildCount()) + 1)),
                                      added);
            break;
        }
        case 2: {  // a notification repeated in place
            if (notifications.empty()) break;
            const Found& at = notifications[below(notifications.size())];
            CKXAxPropertySet& list = *NotificationsOf(*replies.GetChild(static_cast<int>(at.reply)), false);
            const CKXAxPropertySet copy = *list.GetConstChild(at.index);
            (void)list.InsertChildAt(at.index, copy);
            break;
        }
        case 3: {  // two notifications of a reply change places
            CKXAxPropertySet* list = NotificationsOf(target, false);
            if (!list || list->GetChildCount() < 2) break;
            const int first = static_cast<int>(below(static_cast<size_t>(list->GetChildCount())));
            const int second = static_cast<int>(below(static_cast<size_t>(list->GetChildCount())));
            const CKXAxPropertySet moved = *list->GetConstChild(first);
            (void)list->RemoveChild(first);
            (void)list->InsertChildAt(second, moved);
            break;
        }
        case 4: {  // a reply repeated, or moved to another place of the sequence
            const int from = static_cast<int>(below(static_cast<size_t>(count)));
            const CKXAxPropertySet moved = *replies.GetConstChild(from);
            if (random() % 2) (void)replies.RemoveChild(from);
            (void)replies.InsertChildAt(
                static_cast<int>(below(static_cast<size_t>(replies.GetChildCount()) + 1)), moved);
            break;
        }
        case 5: {  // a reply that names a step's method many times over
            if (notifications.empty()) break;
            const std::u16string busComp = BusCompOf(replies, notifications[below(notifications.size())]);
            const Step& step = kSteps[below(std::size(kSteps))];
            const CKXAxPropertySet again =
                InvokeAgain(busComp, platform::FromUtf8(step.applet), platform::FromUtf8(step.method));
            CKXAxPropertySet* list = NotificationsOf(target, true);
            if (!list) break;
            for (size_t copies = 2 + below(kMostNamings); copies > 0; --copies)
                (void)list->AddChild(again);
            break;
        }
        case 6: {  // every reply names two steps' methods, whose replies name them again: twice the
                   // requests each turn
            if (notifications.empty()) break;
            const std::u16string busComp = BusCompOf(replies, notifications[below(notifications.size())]);
            const Step& first = kSteps[below(std::size(kSteps))];
            const Step& second = kSteps[below(std::size(kSteps))];
            for (int i = 0; i < replies.GetChildCount(); ++i) {
                CKXAxPropertySet* list = NotificationsOf(*replies.GetChild(i), true);
                if (!list) continue;
                for (const Step* step : {&first, &second})
                    (void)list->AddChild(InvokeAgain(busComp, platform::FromUtf8(step->applet),
                                                     platform::FromUtf8(step->method)));
            }
            break;
        }
        default:  // a notification taken away
            if (notifications.empty()) break;
            const Found& at = notifications[below(notifications.size())];
            (void)NotificationsOf(*replies.GetChild(static_cast<int>(at.reply)), false)
                ->RemoveChild(at.index);
            break;
    }
}

void WriteSeeds(Client& client, const std::filesystem::path& folder) {
    client.engine.SetRecording(true);
    RunSteps(*client.session);
    CKXAxPropertySet plain(u"Replies");
    for (webengine::Request request : client.engine.Requests()) {
        if (request.Form(u"ZORRPC") != u"1") continue;
        // The reply's text as the client reads it: not deflated.
        std::erase_if(request.headers, [](const auto& header) { return header.first == "Accept-Encoding"; });
        CKXAxPropertySet reply;
        if (reply.DecodeFromString(platform::FromUtf8(client.application->Answer(request).body())))
            (void)plain.AddChild(reply);
    }
    // The same replies, each naming its own step's method again.
    CKXAxPropertySet again = plain;
    for (int i = 0; i < again.GetChildCount(); ++i) {
        const std::vector<Found> notifications = AllNotifications(again);
        if (notifications.empty()) break;
        CKXAxPropertySet& reply = *again.GetChild(i);
        CKXAxPropertySet* list = NotificationsOf(reply, true);
        if (!list) break;
        const std::u16string busComp = BusCompOf(again, notifications.front());
        const Step& step = kSteps[static_cast<size_t>(i) % std::size(kSteps)];
        (void)list->AddChild(
            InvokeAgain(busComp, platform::FromUtf8(step.applet), platform::FromUtf8(step.method)));
    }
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "session", std::ios::binary) << plain.EncodeAsUtf8();
    std::ofstream(folder / "session-invoking-again", std::ios::binary) << again.EncodeAsUtf8();
    std::printf("fuzz_reply_sequence: wrote the replies of %d requests to %s\n", plain.GetChildCount(),
                folder.c_str());
    std::fflush(stdout);
}

}  // namespace

// libFuzzer's own mutation, present when this target runs under it.
extern "C" [[gnu::weak]] size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

// Mostly edits of the decoded sequence; now and then libFuzzer's byte edits (when it runs the target).
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    std::mt19937 random(seed);
    const bool bytes = LLVMFuzzerMutate && random() % 4 == 0;
    return fuzzclient::EditDecodedInput(data, size, maxSize, random, bytes, LLVMFuzzerMutate, MutateSequence);
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzclient::DefaultFlagsUnlessAsked(argc, argv);
    Client& client = fuzzclient::StartClient();
    RouteRequests(client);
    if (const char* seeds = std::getenv("KARVEL_FUZZ_REPLY_SEQUENCE_SEEDS")) {
        WriteSeeds(client, seeds);
        std::_Exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CKXAxPropertySet sequence;
    if (!sequence.DecodeFromString(
            platform::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size))))
        return 0;
    std::vector<CKXAxPropertySet> replies;
    for (int i = 0; i < sequence.GetChildCount(); ++i)
        replies.push_back(*sequence.GetConstChild(i));

    Client& client = fuzzclient::TheClient();
    karvel::Session& session = *client.session;
    TheServer().Start(std::move(replies));
    RunSteps(session);
    session.Settle();
    TheServer().Stop();
    if (CKXAxApp* app = session.Application();
        app && app->GetReplyNestingPeak() > CKXAxApp::kMaxNestedReplies) {
        std::fprintf(stderr, "fuzz_reply_sequence: replies nested %d deep, past the bound of %d\n",
                     app->GetReplyNestingPeak(), CKXAxApp::kMaxNestedReplies);
        std::abort();
    }
    if (session.MainViewName() != platform::FromUtf8(kView)) fuzzclient::BackToTheView(client);
    return 0;
}

// As the reply target: a small quarantine, and new blocks not filled.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16:max_malloc_fill_size=0"; }
