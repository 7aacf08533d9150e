#include "platform/page/resource_loader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/kernel/debug_output.h"
#include "platform/net/http.h"
#include "platform/net/url.h"
#include "platform/page/url.h"

namespace platform {

namespace {

// A page larger than this is not taken.
constexpr size_t kMaxPageBytes = size_t{32} << 20;
constexpr std::chrono::seconds kTimeout{60};
// A browser follows this many redirects for one address at most, then shows that no page came.
constexpr int kMaxRedirects = 20;

bool IsRedirect(int32_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void Trace(std::u16string_view line) { CurrentDebugOutput().Write(std::u16string(line) + u"\r\n"); }

// The values of the reply's headers of this name, from its raw header text.
std::vector<std::u16string> HeaderValues(std::u16string_view raw, std::u16string_view name) {
    std::vector<std::u16string> values;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find(u"\r\n", start);
        if (end == std::u16string_view::npos) end = raw.size();
        const std::u16string_view line = raw.substr(start, end - start);
        start = end + 2;
        const size_t colon = line.find(u':');
        if (colon == std::u16string_view::npos || !EqualsNoCase(line.substr(0, colon), name)) continue;
        std::u16string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == u' ' || value.front() == u'\t'))
            value.remove_prefix(1);
        values.emplace_back(value);
    }
    return values;
}

// The text without the blanks about it.
std::u16string_view TrimBlanks(std::u16string_view text) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t'))
        text.remove_suffix(1);
    return text;
}

// The value of a Cache-Control value's directive of that name ("no-cache, no-store", "max-age=0"), in any
// case: what follows its "=", empty without one; nullopt where the value holds no such directive. In a
// Vary value, the header. `valued`: the first that has a value, the others passed over.
std::optional<std::u16string_view> Directive(std::u16string_view control, std::u16string_view name,
                                             bool valued = false) {
    size_t start = 0;
    while (start <= control.size()) {
        size_t end = control.find(u',', start);
        if (end == std::u16string_view::npos) end = control.size();
        const std::u16string_view item = control.substr(start, end - start);
        start = end + 1;
        const size_t equals = item.find(u'=');
        if ((valued && equals == std::u16string_view::npos) ||
            !EqualsNoCase(TrimBlanks(item.substr(0, equals)), name))
            continue;
        return equals == std::u16string_view::npos ? std::u16string_view()
                                                   : TrimBlanks(item.substr(equals + 1));
    }
    return std::nullopt;
}

bool HasDirective(std::u16string_view control, std::u16string_view directive) {
    return Directive(control, directive).has_value();
}

// A count of seconds in a header ("max-age=N", "Age: N"); nullopt where it is no number.
std::optional<int64_t> Seconds(std::u16string_view digits) {
    digits = TrimBlanks(digits);
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    int64_t seconds = 0;
    for (const char16_t c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        seconds = seconds * 10 + (c - u'0');
    }
    return seconds;
}

// The seconds of a Cache-Control value's "max-age=N"; nullopt without one, or with one that is no number.
std::optional<int64_t> MaxAge(std::u16string_view control) {
    const std::optional<std::u16string_view> value = Directive(control, u"max-age", true);
    return value ? Seconds(*value) : std::nullopt;
}

// How long the server lets the browser take the answer again without asking: its max-age less the age a
// cache on the way gave it ("Age"), unless it asked that the answer not be kept or be checked first, the
// answer sets cookies (taken again, it would not), or it differs with a header that the browser's requests
// do not all send alike ("Vary": the cookies of another user, say), which the kept answers are not told
// apart by.
std::chrono::seconds FreshFor(std::u16string_view raw) {
    if (!HeaderValues(raw, u"Set-Cookie").empty()) return std::chrono::seconds{0};
    for (const std::u16string& vary : HeaderValues(raw, u"Vary")) {
        for (const std::u16string_view header : {u"*", u"Cookie", u"User-Agent"})
            if (HasDirective(vary, header)) return std::chrono::seconds{0};
    }
    std::optional<int64_t> seconds;
    for (const std::u16string& control : HeaderValues(raw, u"Cache-Control")) {
        if (HasDirective(control, u"no-store") || HasDirective(control, u"no-cache"))
            return std::chrono::seconds{0};
        if (const std::optional<int64_t> age = MaxAge(control))
            seconds = seconds ? std::min(*seconds, *age) : *age;
    }
    if (!seconds) return std::chrono::seconds{0};
    for (const std::u16string& age : HeaderValues(raw, u"Age")) {
        // An age that is no number is taken as the whole life: the answer is not kept.
        const std::optional<int64_t> given = Seconds(age);
        seconds = std::max<int64_t>(*seconds - given.value_or(*seconds), 0);
    }
    return std::chrono::seconds{*seconds};
}

// The answers the browser may take again without asking their servers, each while its max-age lasts: a
// view's script files come once, not at every change of view. Shared by the threads that fetch; bounded
// in bytes, the longest unused going first.
class FreshAnswers {
public:
    std::optional<LoadedResource> Find(std::u16string_view url) {
        const std::lock_guard lock(mutex_);
        const auto found = entries_.find(Key(url));
        if (found == entries_.end()) return std::nullopt;
        if (CurrentClock().MonotonicNs() >= found->second.expiresNs) {
            Drop(found);
            return std::nullopt;
        }
        order_.splice(order_.end(), order_, found->second.place);
        return found->second.answer;
    }

    // Keeps an answer that its server let the browser take again: a whole page of its own (not an error's,
    // nor one it was redirected to, nor one to save), small enough.
    void Keep(std::u16string_view url, const LoadedResource& answer) {
        if (answer.freshFor.count() <= 0 || answer.status != 0 || !answer.HasText() || !answer.url.empty() ||
            answer.attachment)
            return;
        const size_t bytes = (answer.utf8 ? answer.utf8->size() : answer.text->size() * sizeof(char16_t)) +
                             answer.contentType.size() * sizeof(char16_t) + url.size() * sizeof(char16_t);
        if (bytes > kMaxEntryBytes) return;
        const int64_t expiresNs =
            CurrentClock().MonotonicNs() +
            std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::min<std::chrono::seconds>(answer.freshFor, std::chrono::hours(24 * 365)))
                .count();
        const std::lock_guard lock(mutex_);
        std::u16string key = Key(url);
        if (const auto found = entries_.find(key); found != entries_.end()) Drop(found);
        while (bytes_ + bytes > kMaxBytes && !order_.empty())
            Drop(entries_.find(order_.front()));
        order_.push_back(key);
        entries_.emplace(std::move(key), Entry{answer, expiresNs, bytes, std::prev(order_.end())});
        bytes_ += bytes;
    }

private:
    static constexpr size_t kMaxBytes = size_t{8} << 20;
    static constexpr size_t kMaxEntryBytes = size_t{1} << 20;

    struct Entry {
        LoadedResource answer;
        int64_t expiresNs = 0;  // on the platform's monotonic clock
        size_t bytes = 0;
        std::list<std::u16string>::iterator place;
    };
    using Entries = std::map<std::u16string, Entry, std::less<>>;

    // The address without its fragment, which no server sees.
    static std::u16string Key(std::u16string_view url) {
        return std::u16string(url.substr(0, url.find(u'#')));
    }

    void Drop(Entries::iterator entry) {
        bytes_ -= entry->second.bytes;
        order_.erase(entry->second.place);
        entries_.erase(entry);
    }

    std::mutex mutex_;
    Entries entries_;
    std::list<std::u16string> order_;  // the longest unused first
    size_t bytes_ = 0;
};

// No page, with the server's status, or the browser's own code without one.
LoadedResource Failed(int32_t status) {
    LoadedResource failed;
    failed.status = status > 0 ? status : kNavigationStatusDownloadFailed;
    return failed;
}

// What a fetch goes with: the browser's user agent and cookie jar, its time, and whether its caller gave up.
struct FetchContext {
    std::u16string userAgent;
    CookieJar* cookies = nullptr;
    std::chrono::milliseconds timeout{kTimeout};
    std::function<bool()> cancelled;
};

// The pages that one thread fetches, over connections of its own that it keeps alive.
class HttpLoader {
public:
    explicit HttpLoader(FreshAnswers& fresh) : fresh_(fresh) {}

    // The page at the address, following its server's redirects as a browser does: at most kMaxRedirects
    // of them, to web addresses only, all within the one time-out. An answer still fresh comes without
    // asking.
    LoadedResource Load(std::u16string_view url, const FetchContext& context) {
        if (std::optional<LoadedResource> kept = fresh_.Find(url)) return std::move(*kept);
        LoadedResource page = LoadFromServer(url, context);
        fresh_.Keep(url, page);
        return page;
    }

private:
    LoadedResource LoadFromServer(std::u16string_view url, const FetchContext& context) {
        const int64_t deadlineNs =
            CurrentClock().MonotonicNs() +
            std::chrono::duration_cast<std::chrono::nanoseconds>(context.timeout).count();
        std::u16string address(url);
        for (int redirects = 0;; ++redirects) {
            std::optional<std::u16string> location;
            LoadedResource page = LoadOnce(address, deadlineNs, context, location);
            if (!location) {
                if (address != url) page.url = std::move(address);
                return page;
            }
            const std::u16string next = ResolveUrl(address, *location);
            if (!Url::Parse(next).IsHttp()) {
                Trace(u"The page " + address + u" redirects to " + next + u", which is no web address.");
                return Failed(0);
            }
            if (redirects == kMaxRedirects) {
                Trace(u"The page " + std::u16string(url) + u" redirects more than " +
                      ToU16(int64_t{kMaxRedirects}) + u" times.");
                return Failed(0);
            }
            address = next;
        }
    }

    // One request: the page, or (`location`) the address its server redirects to.
    LoadedResource LoadOnce(std::u16string_view url, int64_t deadlineNs, const FetchContext& context,
                            std::optional<std::u16string>& location) {
        const int64_t leftMs = (deadlineNs - CurrentClock().MonotonicNs()) / 1000000;
        if (leftMs <= 0) {
            Trace(u"The page " + std::u16string(url) + u" could not be loaded in time.");
            return Failed(0);
        }
        UrlComponents parts;
        if (CrackUrl(url, parts) != ERROR_SUCCESS) return {};  // about:blank and the like
        if (!session_ || session_->userAgent() != context.userAgent) {
            connections_.clear();  // they belong to the session
            session_ = std::make_unique<InternetSession>(context.userAgent);
        }
        HttpConnection& connection = ConnectionTo(parts);
        HttpRequest request(connection, u"GET", parts.pathAndQuery,
                            (parts.secure ? kHttpRequestSecure : 0) | kHttpRequestNoCookies);
        request.SetTimeout(std::chrono::milliseconds(leftMs));
        if (context.cancelled) request.SetCancelCheck(context.cancelled);
        const std::u16string cookies =
            context.cookies ? context.cookies->CookiesForUrl(url) : std::u16string();
        if (!cookies.empty()) (void)request.AddHeader(u"Cookie: " + cookies);
        DWORD error = request.Send("");
        std::string body;
        while (error == ERROR_SUCCESS) {
            char buffer[16384];
            size_t read = 0;
            error = request.Read(buffer, read);
            if (error != ERROR_SUCCESS || read == 0) break;
            if (body.size() + read > kMaxPageBytes) {
                Trace(u"The page " + std::u16string(url) + u" is too large to load.");
                return Failed(0);
            }
            body.append(buffer, read);
        }
        if (error != ERROR_SUCCESS) {
            Trace(u"The page " + std::u16string(url) + u" could not be loaded: " + request.ErrorText());
            connections_.erase(Key(parts));  // a broken connection is not used again
            return Failed(0);
        }
        bool storable = true;
        std::chrono::seconds freshFor{0};
        std::u16string contentType;
        bool attachment = false;
        if (const std::optional<std::u16string> raw = request.RawHeaders()) {
            if (context.cookies)
                for (const std::u16string& cookie : HeaderValues(*raw, u"Set-Cookie"))
                    (void)context.cookies->SetCookie(url, cookie, CookieJar::Access::Http);
            for (const std::u16string& control : HeaderValues(*raw, u"Cache-Control"))
                storable = storable && !HasDirective(control, u"no-store");
            freshFor = FreshFor(*raw);
            for (const std::u16string& type : HeaderValues(*raw, u"Content-Type"))
                contentType = type;
            // "attachment", or "attachment; filename=...": the disposition's type comes first.
            for (const std::u16string& disposition : HeaderValues(*raw, u"Content-Disposition")) {
                std::u16string_view type = std::u16string_view(disposition).substr(0, disposition.find(u';'));
                while (!type.empty() && (type.back() == u' ' || type.back() == u'\t'))
                    type.remove_suffix(1);
                attachment = attachment || EqualsNoCase(type, u"attachment");
            }
        }
        if (IsRedirect(request.StatusCode())) {
            if (const std::optional<std::u16string> raw = request.RawHeaders()) {
                const std::vector<std::u16string> targets = HeaderValues(*raw, u"Location");
                if (!targets.empty() && !targets.back().empty()) {
                    location = targets.back();
                    return {};
                }
            }
        }
        LoadedResource page;
        if (request.StatusCode() != 200) {
            Trace(u"The page " + std::u16string(url) + u" answered the status " +
                  ToU16(request.StatusCode()) + u".");
            // The server's own page for the error is what the user sees of it, when it sent one.
            page = Failed(request.StatusCode());
            if (body.empty()) return page;
        }
        if (IsWellFormedUtf8(body)) {
            page.utf8 = std::move(body);
        } else {
            page.text = FromUtf8(body);  // its broken sequences replaced, as the parser then reads them
        }
        page.storable = storable;
        page.freshFor = freshFor;
        page.contentType = std::move(contentType);
        page.attachment = attachment;
        return page;
    }

    static std::u16string Key(const UrlComponents& parts) {
        return (parts.secure ? u"https://" : u"http://") + parts.host + u":" + ToU16(parts.port);
    }

    HttpConnection& ConnectionTo(const UrlComponents& parts) {
        std::unique_ptr<HttpConnection>& connection = connections_[Key(parts)];
        if (!connection) connection = std::make_unique<HttpConnection>(*session_, parts.host, parts.port);
        return *connection;
    }

    FreshAnswers& fresh_;
    std::unique_ptr<InternetSession> session_;
    std::map<std::u16string, std::unique_ptr<HttpConnection>> connections_;
};

// Fetches for pages' loads, on threads of their own, at most Browser::kMaxFetchConnections at once: each
// thread keeps its connections, and a fetch waits for a free thread in the order it was asked for.
class FetchThreads {
public:
    explicit FetchThreads(FreshAnswers& fresh) : fresh_(fresh) {}
    // The fetches under way end (they ask whether to go on a few times a second); those that wait are
    // dropped.
    ~FetchThreads() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }
    FetchThreads(const FetchThreads&) = delete;
    FetchThreads& operator=(const FetchThreads&) = delete;

    void Post(FetchRequest request, std::function<void(LoadedResource)> done) {
        // The fetch's time runs from now, however long it waits for a thread.
        const int64_t deadlineNs =
            CurrentClock().MonotonicNs() +
            std::chrono::duration_cast<std::chrono::nanoseconds>(request.timeout).count();
        const std::lock_guard lock(mutex_);
        jobs_.push_back(Job{std::move(request), std::move(done), deadlineNs});
        if (idle_ == 0 && threads_.size() < static_cast<size_t>(Browser::kMaxFetchConnections)) {
            threads_.emplace_back([this] { Work(); });
        } else {
            wake_.notify_one();
        }
    }

private:
    struct Job {
        FetchRequest request;
        std::function<void(LoadedResource)> done;
        int64_t deadlineNs = 0;  // on the platform's clock
    };

    void Work() {
        HttpLoader loader(fresh_);
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (stopping_) return;
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            const FetchRequest& request = job.request;
            const int64_t leftNs = job.deadlineNs - CurrentClock().MonotonicNs();
            FetchContext context{
                request.userAgent, request.cookies.get(),
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(leftNs)),
                [this, cancelled = request.cancelled] {
                    return stopping_.load() || (cancelled && cancelled->load());
                }};
            // One given up, or out of time, while it waited for a thread goes to no server.
            LoadedResource answer = Failed(0);
            if (leftNs > 0 && !context.cancelled()) answer = loader.Load(request.url, context);
            job.done(std::move(answer));
            lock.lock();
        }
    }

    FreshAnswers& fresh_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::vector<std::thread> threads_;
    int idle_ = 0;
    std::atomic<bool> stopping_{false};
};

// The product's source: a navigation's page and a script file on the calling thread, a page's sheets and
// frames' pages on the fetch threads.
class HttpSource final : public ResourceSource {
public:
    explicit HttpSource(std::weak_ptr<Browser> browser) : browser_(std::move(browser)) {}

    LoadedResource Fetch(std::u16string_view url) override {
        const std::shared_ptr<Browser> browser = browser_.lock();
        if (!browser) return {};
        FetchContext context;
        context.userAgent = browser->UserAgent();
        context.cookies = &browser->Cookies();
        return own_.Load(url, context);
    }
    LoadedResource FetchWithin(std::u16string_view url, std::chrono::milliseconds timeout) override {
        const std::shared_ptr<Browser> browser = browser_.lock();
        if (!browser) return {};
        FetchContext context;
        context.userAgent = browser->UserAgent();
        context.cookies = &browser->Cookies();
        context.timeout = std::min<std::chrono::milliseconds>(timeout, kTimeout);
        return own_.Load(url, context);
    }
    void Start(FetchRequest request, std::function<void(LoadedResource)> done) override {
        threads_.Post(std::move(request), std::move(done));
    }

private:
    std::weak_ptr<Browser> browser_;
    FreshAnswers fresh_;      // before the loaders, which use it until they go
    HttpLoader own_{fresh_};  // the calling thread's
    FetchThreads threads_{fresh_};
};
}  // namespace

std::shared_ptr<ResourceSource> HttpResourceLoader(const std::shared_ptr<Browser>& browser) {
    return std::make_shared<HttpSource>(browser);
}

}  // namespace platform
