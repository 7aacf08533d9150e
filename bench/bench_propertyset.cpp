// Throughput of the property set's text forms on a realistic reply, beside RapidJSON and simdjson parsing,
// and RapidJSON writing, the same tree as JSON. The reply is a business component's object info with 20 field
// descriptors and a record list of 1000 records of 20 fields, each record in the string-array form, as the
// web engine sends it; the query form is a request that carries such a record list in ZORIPS. Items are
// records, so the items_per_second columns compare directly; bytes count each form in its own encoding
// (UTF-16 for the property-set text, UTF-8 for JSON and for the query text as it travels). The decoding
// benchmarks of the property-set forms also count the bytes the code under test allocates per decode, beside
// the size of the text it reads.

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/axprops.h"
#include "foundation/axstringutils.h"
#include "foundation/axutil.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "ratio_reporter.h"
#include "webengine/form_data.h"

// Every allocation of the program goes through here, so a benchmark can tell what its loop allocated. The
// counts are the thread's own, as each benchmark runs on one: an atomic add would cost the decoders that
// allocate per node a locked instruction per allocation that their unhooked build does not pay. Kept out of
// line: inlined, the compiler takes free() of a block from operator new for a mismatch.
namespace {
thread_local uint64_t t_allocatedBytes = 0;
thread_local uint64_t t_allocations = 0;
}  // namespace

__attribute__((noinline)) void* operator new(size_t size) {
    t_allocatedBytes += size;
    ++t_allocations;
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* block) noexcept { std::free(block); }
__attribute__((noinline)) void operator delete(void* block, size_t) noexcept { std::free(block); }

namespace {

constexpr int kRecords = 1000;
constexpr int kFields = 20;

std::u16string FieldName(int field) {
    static const char16_t* const kNames[kFields] = {
        u"Id",        u"Name",     u"Location",    u"Account Status", u"Main Phone Number",
        u"Main Fax",  u"City",     u"Country",     u"Postal Code",    u"Street Address",
        u"Created",   u"Updated",  u"Revenue",     u"Employees",      u"Primary Contact",
        u"Sales Rep", u"Currency", u"Active Flag", u"Type",           u"Description"};
    return kNames[field];
}

std::u16string FieldValue(int record, int field) {
    switch (field % 10) {
        case 0:
            return platform::Format(u"1-%dXK%d", 3000 + record, field);
        case 1:
            return platform::Format(u"Account %d of Z\u00fcrich & Partners", record);
        case 2:
            return platform::Format(u"%02d/%02d/2024 %02d:%02d:%02d", 1 + record % 12, 1 + record % 28,
                                    record % 24, field, record % 60);
        case 3:
            return platform::Format(u"%d.%02d", record * 17, field);
        case 4:
            return record % 2 ? u"Y" : u"N";
        case 5:
            return platform::Format(u"+41 44 %03d %04d", record % 1000, field * 37);
        case 6:
            return u"";
        case 7:
            return platform::Format(u"%d Main Street, Suite %d", record, field);
        case 8:
            return u"Commercial";
        default:
            return u"A longer free-text description of this record, as users type them.";
    }
}

CKXAtlStringArray Record(int record) {
    CKXAtlStringArray values;
    for (int field = 0; field < kFields; ++field)
        values.Add(FieldValue(record, field));
    return values;
}

CKXAxPropertySet RecordList() {
    CKXAxPropertySet list(u"rl");
    list.SetProperty(u"nmr", platform::Format(u"%d", kRecords));
    list.SetProperty(u"inrk", u"1");
    list.SetProperty(u"atr", u"0");
    list.SetProperty(u"crnm", u"0");
    std::u16string text;
    for (int record = 0; record < kRecords; ++record) {
        CKXAxUtil::EncodeStringArray(Record(record), text);
        CKXAxPropertySet* row = list.AddNewChild();
        row->SetType(u"r");
        row->SetProperty(u"v", text);
    }
    return list;
}

CKXAxPropertySet Reply() {
    CKXAxPropertySet reply;
    reply.SetProperty(u"Status", u"Completed");
    reply.SetProperty(u"ZORC", u"42");
    CKXAxPropertySet* component = reply.AddNewChild();
    component->SetType(u"bci");
    component->SetValue(u"1");
    component->SetProperty(u"n", u"Account");
    component->SetProperty(u"cdl", u"1");
    component->SetProperty(u"st", u"17");
    CKXAxPropertySet* fields = component->AddNewChild();
    fields->SetType(u"fl");
    for (int field = 0; field < kFields; ++field) {
        CKXAxPropertySet* descriptor = fields->AddNewChild();
        descriptor->SetType(u"f");
        descriptor->SetProperty(u"n", FieldName(field));
        descriptor->SetProperty(u"t", platform::Format(u"%d", field % 14));
        descriptor->SetProperty(u"ro", field % 3 ? u"0" : u"1");
    }
    component->AddChild(RecordList());
    return reply;
}

CKXAxPropertySet Request() {
    CKXAxPropertySet arguments;
    arguments.AddChild(RecordList());
    std::u16string encoded;
    arguments.EncodeAsString(encoded, false);

    CKXAxPropertySet request;
    request.SetProperty(u"ZORCmd", u"InvokeMethod");
    request.SetProperty(u"ZORMethod", u"ImportRecords");
    request.SetProperty(u"ZORService", u"Data Import Service");
    request.SetProperty(u"ZORRPC", u"1");
    request.SetProperty(u"ZORC", u"42");
    request.SetProperty(u"KRN", u"17");
    request.SetProperty(u"ZORIPS", encoded);
    return request;
}

// The same tree as JSON: {"t": type, "v": value, "p": {name: value...}, "c": [children...]}.
template <typename Writer>
void WriteJson(const CKXAxPropertySet& set, Writer& writer) {
    auto string = [&writer](const std::u16string& text) {
        const std::string utf8 = platform::ToUtf8(text);
        writer.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
    };
    writer.StartObject();
    writer.Key("t");
    string(set.GetType());
    writer.Key("v");
    string(set.GetValue());
    writer.Key("p");
    writer.StartObject();
    std::u16string name;
    std::u16string value;
    CKXAxPropertySet::Position position;
    for (bool first = true; set.GetNextProperty(first, name, value, position); first = false) {
        string(name);
        string(value);
    }
    writer.EndObject();
    writer.Key("c");
    writer.StartArray();
    for (int i = 0; i < set.GetChildCount(); ++i)
        WriteJson(*set.GetConstChild(i), writer);
    writer.EndArray();
    writer.EndObject();
}

std::string Json(const CKXAxPropertySet& set) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    WriteJson(set, writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

void SetThroughput(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecords);
}

// Reports what the loop allocated per iteration beside the size of the text it decoded.
class AllocationCounter {
public:
    AllocationCounter() : m_bytes(t_allocatedBytes), m_count(t_allocations) {}

    void Report(benchmark::State& state, size_t textBytes) const {
        const double iterations = static_cast<double>(state.iterations());
        state.counters["text_bytes"] = static_cast<double>(textBytes);
        state.counters["alloc_bytes"] = static_cast<double>(t_allocatedBytes - m_bytes) / iterations;
        state.counters["allocs"] = static_cast<double>(t_allocations - m_count) / iterations;
    }

private:
    uint64_t m_bytes;
    uint64_t m_count;
};

const CKXAxPropertySet& SharedReply() {
    static const CKXAxPropertySet reply = Reply();
    return reply;
}

const CKXAxPropertySet& SharedRequest() {
    static const CKXAxPropertySet request = Request();
    return request;
}

void BM_Reply_PropertySetEncode(benchmark::State& state) {
    const CKXAxPropertySet& reply = SharedReply();
    std::u16string text;
    for (auto _ : state) {
        reply.EncodeAsString(text, false);
        benchmark::DoNotOptimize(text.data());
    }
    SetThroughput(state, text.size() * sizeof(char16_t));
}

// As the client decodes a reply: the received text is handed over (Adopt) once, outside the loop, as
// simdjson's padded input is made, and the decoded texts are slices of it; the decoded set is reused, as
// simdjson's parser is, though each decode still frees the tree of the one before.
void BM_Reply_PropertySetDecode(benchmark::State& state) {
    std::u16string text;
    SharedReply().EncodeAsString(text, false);
    const size_t textBytes = text.size() * sizeof(char16_t);
    const CKXAxPropertyText message = CKXAxPropertyText::Adopt(std::move(text));
    CKXAxPropertySet decoded;
    const AllocationCounter allocations;
    for (auto _ : state) {
        if (!decoded.DecodeFromString(message)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(decoded.GetChildCount());
    }
    allocations.Report(state, textBytes);
    SetThroughput(state, textBytes);
}

// Decoding text the caller keeps, as the client's other decoders do: one copy of the message per decode.
void BM_Reply_PropertySetDecodeCopy(benchmark::State& state) {
    std::u16string text;
    SharedReply().EncodeAsString(text, false);
    CKXAxPropertySet decoded;
    const AllocationCounter allocations;
    for (auto _ : state) {
        if (!decoded.DecodeFromString(std::u16string_view(text))) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(decoded.GetChildCount());
    }
    allocations.Report(state, text.size() * sizeof(char16_t));
    SetThroughput(state, text.size() * sizeof(char16_t));
}

void BM_Reply_JsonWrite(benchmark::State& state) {
    rapidjson::Document document;
    document.Parse(Json(SharedReply()).c_str());
    size_t bytes = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        bytes = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    SetThroughput(state, bytes);
}

void BM_Reply_JsonParse(benchmark::State& state) {
    const std::string json = Json(SharedReply());
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(json.c_str());
        if (document.HasParseError()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(document.MemberCount());
    }
    SetThroughput(state, json.size());
}

// The DOM parse, with one parser kept across documents as simdjson's users do.
void SimdjsonParse(benchmark::State& state, const std::string& json) {
    const simdjson::padded_string padded(json);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element document;
        if (parser.parse(padded).get(document) != simdjson::SUCCESS) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(document);
    }
    SetThroughput(state, json.size());
}

void BM_Reply_SimdjsonParse(benchmark::State& state) { SimdjsonParse(state, Json(SharedReply())); }

void BM_Query_PropertySetEncode(benchmark::State& state) {
    const CKXAxPropertySet& request = SharedRequest();
    std::u16string query;
    for (auto _ : state) {
        request.GetQueryString(query);
        benchmark::DoNotOptimize(query.data());
    }
    SetThroughput(state, query.size() * sizeof(char16_t));
}

// The reading side of the query form, as the web engine reads a request: the UTF-8 body the client sends
// (its query text, which escaping leaves ASCII), taken apart into names and values in one pass.
void BM_Query_PropertySetDecode(benchmark::State& state) {
    std::u16string query;
    SharedRequest().GetQueryString(query);
    const std::string body = platform::ToUtf8(query);
    const AllocationCounter allocations;
    for (auto _ : state) {
        const webengine::FormFields fields = webengine::ParseQueryText(body);
        if (fields.size() != 7) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(fields.data());
    }
    allocations.Report(state, body.size());
    SetThroughput(state, body.size());
}

void BM_Query_JsonWrite(benchmark::State& state) {
    rapidjson::Document document;
    document.Parse(Json(SharedRequest()).c_str());
    size_t bytes = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        bytes = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    SetThroughput(state, bytes);
}

void BM_Query_JsonParse(benchmark::State& state) {
    const std::string json = Json(SharedRequest());
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(json.c_str());
        if (document.HasParseError()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(document.MemberCount());
    }
    SetThroughput(state, json.size());
}

void BM_Query_SimdjsonParse(benchmark::State& state) { SimdjsonParse(state, Json(SharedRequest())); }

BENCHMARK(BM_Reply_PropertySetEncode)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Reply_JsonWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Reply_PropertySetDecode)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Reply_PropertySetDecodeCopy)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Reply_JsonParse)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Reply_SimdjsonParse)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Query_PropertySetEncode)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Query_JsonWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Query_PropertySetDecode)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Query_JsonParse)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Query_SimdjsonParse)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    BenchmarkArguments arguments(argc, argv);
    benchmark::Initialize(arguments.count(), arguments.values());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Our time over each reference's on the same tree: below 1 is faster.
    const struct {
        const char* what;
        const char* ours;
        const char* reference;
    } kRatios[] = {
        {"reply encode / RapidJSON write", "BM_Reply_PropertySetEncode", "BM_Reply_JsonWrite"},
        {"reply decode / RapidJSON parse", "BM_Reply_PropertySetDecode", "BM_Reply_JsonParse"},
        {"reply decode / simdjson parse", "BM_Reply_PropertySetDecode", "BM_Reply_SimdjsonParse"},
        {"reply decode, copying / simdjson parse", "BM_Reply_PropertySetDecodeCopy",
         "BM_Reply_SimdjsonParse"},
        {"query encode / RapidJSON write", "BM_Query_PropertySetEncode", "BM_Query_JsonWrite"},
        {"query decode / RapidJSON parse", "BM_Query_PropertySetDecode", "BM_Query_JsonParse"},
        {"query decode / simdjson parse", "BM_Query_PropertySetDecode", "BM_Query_SimdjsonParse"},
    };
    for (const auto& ratio : kRatios) {
        if (const Spread value = reporter.Ratio(ratio.ours, ratio.reference))
            std::printf("%s: %s\n", ratio.what, value.Text().c_str());
    }
    benchmark::Shutdown();
    return 0;
}
