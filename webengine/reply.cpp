#include "webengine/reply.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace webengine {

Node::Node(std::u16string_view type) { set_.SetType(type); }

Node& Node::Value(std::u16string_view value) {
    set_.SetValue(value);
    return *this;
}

Node& Node::Set(std::u16string_view name, std::u16string_view value) {
    set_.SetProperty(name, value);
    return *this;
}

Node& Node::Add(const Node& child) {
    set_.AddChild(child.set_);
    return *this;
}

Node& Node::Adopt(CKXAxPropertySet& child) {
    set_.AddNewChild()->MoveData(child);
    return *this;
}

std::u16string Node::Encode() const {
    std::u16string text;
    if (!set_.EncodeAsString(text, false)) throw std::runtime_error("the reply set cannot be encoded");
    return text;
}

std::string Node::EncodeUtf8() const { return set_.EncodeAsUtf8(); }

namespace {

// A thread's compressors, kept from reply to reply: their state is a few hundred kilobytes, and making and
// freeing that for every reply costs more than compressing a small one. Replies go to ISA-L's deflate:
// libdeflate's fastest level, itself twice as fast as zlib's, took a third of the engine's work on a query
// of a thousand records, and ISA-L takes less than half its time for a few percent more bytes. A reply of
// a few hundred bytes goes there too: zlib cleared a table of 64 kB and built its codes for each, a third
// of the engine's work on the write of one record, where ISA-L sizes its table by the input and makes as
// few bytes. Only a reply of a few dozen bytes goes to zlib at its fastest level, which makes it smaller
// than ISA-L does (ISA-L's codes may make it longer than it was), with a window and a table no larger than
// such a reply needs.
constexpr size_t kTinyReply = 128;

class ZlibDeflater {
public:
    ZlibDeflater() {
        // A window of 512 bytes and a table of 256 entries, the least zlib takes.
        if (deflateInit2(&stream_, Z_BEST_SPEED, Z_DEFLATED, -9, 1, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2 failed");
    }
    ~ZlibDeflater() { deflateEnd(&stream_); }
    ZlibDeflater(const ZlibDeflater&) = delete;
    ZlibDeflater& operator=(const ZlibDeflater&) = delete;

    std::string Deflate(std::string_view bytes) {
        if (deflateReset(&stream_) != Z_OK) throw std::runtime_error("deflateReset failed");
        std::string out(deflateBound(&stream_, static_cast<uLong>(bytes.size())), '\0');
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        stream_.avail_in = static_cast<uInt>(bytes.size());
        stream_.next_out = reinterpret_cast<Bytef*>(out.data());
        stream_.avail_out = static_cast<uInt>(out.size());
        const int result = deflate(&stream_, Z_FINISH);
        out.resize(stream_.total_out);
        if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
        return out;
    }

private:
    z_stream stream_{};
};

// ISA-L's deflate at level 2: nearly the speed of its level 1, with a quarter of the bytes that level 1 adds
// to libdeflate's output back (level 3 takes half as long again). A thread's stream and level buffer serve
// both its one-shot deflates and those it makes piece by piece.
class IsalDeflater {
public:
    static constexpr size_t kKeptRoom = size_t{4} << 20;

    IsalDeflater() : levelBuffer_(ISAL_DEF_LVL2_DEFAULT), stream_(std::make_unique<isal_zstream>()) {}

    std::string Deflate(std::string_view bytes) {
        if (bytes.size() > UINT32_MAX / 2) throw std::length_error("a reply too large to compress");
        // Room for the whole input stored as it is, with the block headers that takes. The room of a
        // reply is kept from reply to reply, and the reply gets a copy of the few bytes written: a new
        // buffer of the input's size would be cleared in full for each reply. A large download's room is
        // not kept.
        const size_t room = bytes.size() + bytes.size() / 1024 + ISAL_DEF_MAX_HDR_SIZE + 64;
        std::string large;
        std::string& out = room <= kKeptRoom ? out_ : large;
        if (out.size() < room) out.resize(room);
        // The stateful deflate on the thread's kept stream, in one go: its init sets what a new stream
        // needs, where the stateless deflate needs a stream cleared in full for each reply, 80 kB of
        // history and hash that it does not use, twice the instructions of compressing a write's reply.
        isal_zstream& stream = *stream_;
        isal_deflate_init(&stream);
        SetLevel(stream);
        stream.flush = NO_FLUSH;
        stream.end_of_stream = 1;
        stream.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
        stream.avail_in = static_cast<uint32_t>(bytes.size());
        size_t made = 0;
        do {
            // The room above holds the stream; more is taken only should the compressor want it.
            if (made == out.size()) out.resize(2 * out.size());
            stream.next_out = reinterpret_cast<uint8_t*>(out.data() + made);
            stream.avail_out = static_cast<uint32_t>(std::min<size_t>(out.size() - made, UINT32_MAX));
            if (isal_deflate(&stream) != COMP_OK) throw std::runtime_error("deflate failed");
            made = static_cast<size_t>(reinterpret_cast<char*>(stream.next_out) - out.data());
        } while (stream.internal_state.state != ZSTATE_END);
        if (&out == &large) {
            large.resize(made);
            return large;
        }
        return std::string(out.data(), made);
    }

    // The stateful deflate, for a reply sent as it is compressed.
    bool DeflateInPieces(std::string_view bytes, size_t piece,
                         const std::function<bool(std::string_view)>& send) {
        if (piece == 0) throw std::invalid_argument("pieces of no bytes");
        piece = std::min<size_t>(piece, UINT32_MAX / 2);
        sending_ = true;
        const struct Sent {
            bool& sending;
            ~Sent() { sending = false; }
        } sent{sending_};
        isal_zstream& stream = *stream_;
        isal_deflate_init(&stream);
        SetLevel(stream);
        stream.flush = SYNC_FLUSH;
        // Room for a piece stored as it is; a piece that needs more is sent in more than one write. A piece
        // larger than the input takes room by the input.
        const size_t most = std::min(piece, bytes.size());
        pieceOut_.resize(most + most / 1024 + ISAL_DEF_MAX_HDR_SIZE + 64);
        do {
            const size_t length = std::min(piece, bytes.size());
            stream.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
            stream.avail_in = static_cast<uint32_t>(length);
            stream.end_of_stream = length == bytes.size() ? 1 : 0;
            bytes.remove_prefix(length);
            // Done once all input is taken and the flush, or the stream's end, is written, which a call
            // that leaves room in the output has done.
            do {
                stream.next_out = reinterpret_cast<uint8_t*>(pieceOut_.data());
                stream.avail_out = static_cast<uint32_t>(pieceOut_.size());
                if (isal_deflate(&stream) != COMP_OK) throw std::runtime_error("deflate failed");
                const size_t made = pieceOut_.size() - stream.avail_out;
                if (made > 0 && !send(std::string_view(pieceOut_.data(), made))) return false;
            } while (stream.avail_in > 0 || stream.avail_out == 0 ||
                     (stream.end_of_stream && stream.internal_state.state != ZSTATE_END));
        } while (!bytes.empty());
        return true;
    }

    // Whether a reply in pieces is being sent: the stream and the level buffer hold its state.
    bool Sending() const { return sending_; }

private:
    void SetLevel(isal_zstream& stream) {
        stream.level = 2;
        stream.level_buf = levelBuffer_.data();
        stream.level_buf_size = static_cast<uint32_t>(levelBuffer_.size());
        stream.gzip_flag = IGZIP_DEFLATE;
    }

    std::vector<uint8_t> levelBuffer_;
    std::string out_;
    std::unique_ptr<isal_zstream> stream_;
    // Apart from the one-shot's room, which would otherwise be cleared again as it grows back.
    std::string pieceOut_;
    bool sending_ = false;
};

// The thread's deflater; one of the call's own where what takes a piece of the thread's reply deflates
// another.
template <typename Use>
auto WithIsalDeflater(Use use) {
    thread_local IsalDeflater deflater;
    if (!deflater.Sending()) return use(deflater);
    IsalDeflater own;
    return use(own);
}

}  // namespace

bool RawDeflateInPieces(std::string_view bytes, size_t piece,
                        const std::function<bool(std::string_view)>& send) {
    return WithIsalDeflater(
        [&](IsalDeflater& deflater) { return deflater.DeflateInPieces(bytes, piece, send); });
}

std::string RawDeflate(std::string_view bytes) {
    if (bytes.size() < kTinyReply) {
        thread_local ZlibDeflater deflater;
        return deflater.Deflate(bytes);
    }
    return WithIsalDeflater([bytes](IsalDeflater& deflater) { return deflater.Deflate(bytes); });
}

Reply Reply::Rpc(Node root) {
    Reply reply;
    reply.rpc_ = std::move(root);
    reply.contentType_ = "text/plain; charset=utf-8";
    reply.rpcHeader_ = "true";
    return reply;
}

Reply Reply::Completed() { return Rpc().Status(u"Completed"); }

Reply Reply::Html(std::string html) {
    Reply reply;
    reply.payload_ = std::move(html);
    reply.contentType_ = "text/html; charset=utf-8";
    return reply;
}

Reply Reply::Bytes(std::string bytes, std::string contentType) {
    Reply reply;
    reply.payload_ = std::move(bytes);
    reply.contentType_ = std::move(contentType);
    return reply;
}

Reply Reply::DropConnection() {
    Reply reply;
    reply.drop_ = true;
    return reply;
}

Reply& Reply::Set(std::u16string_view name, std::u16string_view value) & {
    if (!rpc_) throw std::logic_error("only an RPC reply has keys");
    rpc_->Set(name, value);
    return *this;
}

Reply& Reply::Add(const Node& child) & {
    if (!rpc_) throw std::logic_error("only an RPC reply has children");
    if (written_) throw std::logic_error("the written children come last");
    rpc_->Add(child);
    return *this;
}

Reply& Reply::Adopt(CKXAxPropertySet& child) & {
    if (!rpc_) throw std::logic_error("only an RPC reply has children");
    if (written_) throw std::logic_error("the written children come last");
    rpc_->Adopt(child);
    return *this;
}

Reply& Reply::AddWritten(size_t nodes, size_t bytes, ChildWriter write) & {
    if (!rpc_) throw std::logic_error("only an RPC reply has children");
    if (written_) throw std::logic_error("a reply takes one run of written children");
    written_ = std::make_shared<const Written>(Written{nodes, bytes, std::move(write)});
    return *this;
}

Reply& Reply::Header(std::string name, std::string value) & {
    extraHeaders_.emplace_back(std::move(name), std::move(value));
    return *this;
}

Reply& Reply::RpcHeader(std::string value) & {
    rpcHeader_ = std::move(value);
    return *this;
}

Reply& Reply::NoRpcHeader() & {
    rpcHeader_.reset();
    return *this;
}

Reply& Reply::Deflate(std::string contentEncoding) & {
    contentEncoding_ = std::move(contentEncoding);
    return *this;
}

Reply& Reply::Body(std::string bytes) & {
    exactBody_ = std::move(bytes);
    return *this;
}

Reply& Reply::HttpStatus(int status) & {
    status_ = status;
    return *this;
}

Reply& Reply::InPiecesOf(size_t bytes) & {
    pieceSize_ = bytes;
    return *this;
}

Reply& Reply::CutOffAfter(size_t bytes) & {
    cutOff_ = bytes;
    return *this;
}

Reply& Reply::Hold(Reply whenCancelled) & {
    whenCancelled_ = std::make_shared<const Reply>(std::move(whenCancelled));
    return *this;
}

Reply& Reply::HoldFor(int64_t milliseconds, Reply whenCancelled) & {
    Hold(std::move(whenCancelled));
    holdMs_ = milliseconds;
    return *this;
}

Reply::Headers Reply::headers() const {
    Headers headers;
    if (!contentType_.empty()) headers.emplace_back("Content-Type", contentType_);
    if (rpcHeader_) headers.emplace_back("zorrpc", *rpcHeader_);
    if (contentEncoding_) headers.emplace_back("Content-Encoding", *contentEncoding_);
    headers.insert(headers.end(), extraHeaders_.begin(), extraHeaders_.end());
    return headers;
}

std::string Reply::body() const {
    if (exactBody_) return *exactBody_;
    if (!rpc_) return contentEncoding_ ? RawDeflate(payload_) : payload_;
    if (!contentEncoding_) return written_ ? std::move(*WrittenText()).Finish() : rpc_->EncodeUtf8();
    // A compressed reply is compressed from where its text was written.
    return RawDeflate(PlainText().bytes);
}

std::optional<Reply::Text> Reply::textToCompress() const {
    if (exactBody_ || !contentEncoding_) return std::nullopt;
    if (!rpc_) {
        auto copy = std::make_shared<const std::string>(payload_);
        return Text{copy, *copy};
    }
    return PlainText();
}

Reply::Text Reply::PlainText() const {
    if (!written_) {
        auto text = std::make_shared<const std::string>(rpc_->EncodeUtf8());
        return {text, *text};
    }
    std::shared_ptr<CKXAxPropertySetUtf8Writer> writer = WrittenText();
    const std::string_view bytes = writer->Finished();
    return {std::move(writer), bytes};
}

std::shared_ptr<CKXAxPropertySetUtf8Writer> Reply::WrittenText() const {
    const CKXAxPropertySet& root = rpc_->set();
    auto writer = std::make_shared<CKXAxPropertySetUtf8Writer>();
    // The root's own part and its other children are a few dozen bytes in the replies that write
    // children; they take what room the writer starts with.
    writer->Reserve(written_->bytes);
    writer->OwnPart(root, written_->nodes);
    for (int i = 0; i < root.GetChildCount(); ++i)
        writer->Tree(*root.GetConstChild(i));
    const size_t before = writer->TopLevelNodes();
    written_->write(*writer);
    if (writer->TopLevelNodes() != before)
        throw std::logic_error("the written children were written outside the reply's root");
    return writer;
}

Reply Reply::Released() const {
    Reply reply = *this;
    reply.whenCancelled_.reset();
    reply.holdMs_.reset();
    return reply;
}

}  // namespace webengine
