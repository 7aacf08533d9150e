// What the stand-in web engine answers: a small builder for the replies the client reads. An RPC reply
// is a property set sent in its encoded text (foundation/axprops.h) with the header "zorrpc: true";
// a reply can also be an HTML page, the bytes of a download, or no answer at all. Each part of what goes
// on the wire can be bent for a test: the "zorrpc" value or its absence, a raw-deflate body, another
// Content-Encoding text, exact body bytes, and a reply that waits until it is released or cancelled.
//
//   Reply::Rpc().Set(u"ZORC", u"7").Status(u"Completed").Add(Node(u"ResultSet").Set(u"Value", u"1"))
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/axprops.h"

namespace webengine {

// A property set under construction: its type, value, properties and children in the order given.
class Node {
public:
    explicit Node(std::u16string_view type = u"");
    // A copy of a property set built with the client's own class.
    explicit Node(const CKXAxPropertySet& set) : set_(set) {}
    Node(const Node&) = default;
    Node& operator=(const Node&) = default;
    // A move takes the whole tree and leaves the other node empty, so a reply of a thousand records is not
    // copied on its way out of the handlers.
    Node(Node&& other) { set_.MoveData(other.set_); }
    Node& operator=(Node&& other) {
        if (this != &other) set_.MoveData(other.set_);
        return *this;
    }

    Node& Value(std::u16string_view value);
    Node& Set(std::u16string_view name, std::u16string_view value);
    Node& Add(const Node& child);
    // Takes the set's whole tree as the last child, leaving `child` empty.
    Node& Adopt(CKXAxPropertySet& child);

    const CKXAxPropertySet& set() const { return set_; }
    // The encoded text (length form).
    std::u16string Encode() const;
    // The same text as UTF-8, as it goes on the wire.
    std::string EncodeUtf8() const;

private:
    CKXAxPropertySet set_;
};

// The bytes of a raw deflate stream (no zlib header), as the web engine compresses replies.
std::string RawDeflate(std::string_view bytes);

// A raw deflate stream of the same bytes made `piece` bytes of input at a time, with the history kept from
// one to the next: `send` gets each piece's deflate as soon as it is made, so that the reader can inflate
// one piece while the next is made. Each piece ends on a byte boundary (a sync flush), so that all that was
// sent so far inflates; the last one ends the stream. False once `send` answers false.
bool RawDeflateInPieces(std::string_view bytes, size_t piece,
                        const std::function<bool(std::string_view)>& send);

class Reply {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    // An RPC reply: "zorrpc: true" and the root set's encoded text as UTF-8.
    static Reply Rpc(Node root = Node());
    // The RPC reply of a request done that asks for nothing back: its status "Completed" and no more. A
    // reply that holds nothing at all is no answer to the client.
    static Reply Completed();
    static Reply Html(std::string html);
    // A download: the bytes as they are, as application/octet-stream unless said otherwise.
    static Reply Bytes(std::string bytes, std::string contentType = "application/octet-stream");
    // Closes the connection without answering, after the whole request was read.
    static Reply DropConnection();

    // Each builder call also has a form for a temporary that keeps it one, so that returning a reply built
    // in one expression moves it instead of copying its tree.

    // Top-level keys of an RPC reply.
    Reply& Set(std::u16string_view name, std::u16string_view value) &;
    Reply&& Set(std::u16string_view name, std::u16string_view value) && {
        return std::move(Set(name, value));
    }
    Reply& Status(std::u16string_view status) & { return Set(u"Status", status); }
    Reply&& Status(std::u16string_view status) && { return std::move(Status(status)); }
    Reply& Add(const Node& child) &;
    Reply&& Add(const Node& child) && { return std::move(Add(child)); }
    // Takes the set's whole tree as the last child, leaving `child` empty.
    Reply& Adopt(CKXAxPropertySet& child) &;
    Reply&& Adopt(CKXAxPropertySet& child) && { return std::move(Adopt(child)); }
    // Children written straight into the reply's text when it is sent, after every other child, by
    // `write`: `nodes` nodes of about `bytes` bytes. A reply of a thousand records is so written with no
    // tree of it, and its text made in one buffer. `write` may run more than once (a spoiled reply reads
    // its body too), so it writes what it holds without changing it. Add and Adopt come before.
    using ChildWriter = std::function<void(CKXAxPropertySetUtf8Writer&)>;
    Reply& AddWritten(size_t nodes, size_t bytes, ChildWriter write) &;
    Reply&& AddWritten(size_t nodes, size_t bytes, ChildWriter write) && {
        return std::move(AddWritten(nodes, bytes, std::move(write)));
    }

    Reply& Header(std::string name, std::string value) &;
    Reply&& Header(std::string name, std::string value) && {
        return std::move(Header(std::move(name), std::move(value)));
    }
    // The value of the "zorrpc" header, or no such header at all.
    Reply& RpcHeader(std::string value) &;
    Reply&& RpcHeader(std::string value) && { return std::move(RpcHeader(std::move(value))); }
    Reply& NoRpcHeader() &;
    Reply&& NoRpcHeader() && { return std::move(NoRpcHeader()); }
    // Sends the body as raw deflate, announced by this Content-Encoding text.
    Reply& Deflate(std::string contentEncoding = "deflate") &;
    Reply&& Deflate(std::string contentEncoding = "deflate") && {
        return std::move(Deflate(std::move(contentEncoding)));
    }
    // The exact bytes of the body on the wire, replacing whatever the reply would send.
    Reply& Body(std::string bytes) &;
    Reply&& Body(std::string bytes) && { return std::move(Body(std::move(bytes))); }
    Reply& HttpStatus(int status) &;
    Reply&& HttpStatus(int status) && { return std::move(HttpStatus(status)); }
    // Writes the body to the connection in pieces of this many bytes.
    Reply& InPiecesOf(size_t bytes) &;
    Reply&& InPiecesOf(size_t bytes) && { return std::move(InPiecesOf(bytes)); }
    // Announces the whole body but closes the connection after this many bytes of it.
    Reply& CutOffAfter(size_t bytes) &;
    Reply&& CutOffAfter(size_t bytes) && { return std::move(CutOffAfter(bytes)); }
    // Holds the reply until WebEngine::ReleaseHeld, or, when a cancel request names the held request's
    // "ZORXCancelID", answers `whenCancelled` instead.
    Reply& Hold(Reply whenCancelled = Reply::Completed()) &;
    Reply&& Hold(Reply whenCancelled = Reply::Completed()) && {
        return std::move(Hold(std::move(whenCancelled)));
    }
    // A slow answer: held as by Hold, but sent by itself once this many milliseconds have passed on the
    // current clock.
    Reply& HoldFor(int64_t milliseconds, Reply whenCancelled = Reply::Completed()) &;
    Reply&& HoldFor(int64_t milliseconds, Reply whenCancelled = Reply::Completed()) && {
        return std::move(HoldFor(milliseconds, std::move(whenCancelled)));
    }

    int httpStatus() const { return status_; }
    Headers headers() const;
    std::string body() const;
    // The text a compressed reply compresses, for sending it compressed piece by piece; `bytes` lives as
    // long as `holder`. Nullopt for a reply that is not compressed or sends exact bytes.
    struct Text {
        std::shared_ptr<const void> holder;
        std::string_view bytes;
    };
    std::optional<Text> textToCompress() const;
    size_t pieceSize() const { return pieceSize_; }
    std::optional<size_t> cutOff() const { return cutOff_; }
    bool dropsConnection() const { return drop_; }
    bool held() const { return whenCancelled_ != nullptr; }
    const Reply& whenCancelled() const { return *whenCancelled_; }
    // How long a held reply waits at most; nullopt until released or cancelled.
    std::optional<int64_t> holdMs() const { return holdMs_; }
    Reply Released() const;

private:
    Reply() = default;

    Text PlainText() const;
    // The text of a reply with written children, as its writer holds it.
    std::shared_ptr<CKXAxPropertySetUtf8Writer> WrittenText() const;

    std::optional<Node> rpc_;
    struct Written {
        size_t nodes;
        size_t bytes;
        ChildWriter write;
    };
    std::shared_ptr<const Written> written_;
    std::string payload_;
    std::string contentType_;
    std::optional<std::string> rpcHeader_;
    std::optional<std::string> contentEncoding_;
    std::optional<std::string> exactBody_;
    Headers extraHeaders_;
    int status_ = 200;
    size_t pieceSize_ = 0;
    std::optional<size_t> cutOff_;
    bool drop_ = false;
    std::shared_ptr<const Reply> whenCancelled_;
    std::optional<int64_t> holdMs_;
};

}  // namespace webengine
