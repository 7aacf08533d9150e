// The request bodies the client sends, taken apart the way the web engine reads them: URL query text
// ("ZORCmd=InvokeMethod&ZORMethod=..."), and the multipart/form-data body of an upload (RFC 7578 over the
// multipart syntax of RFC 2046), read as any standard server reads it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webengine {

using FormFields = std::vector<std::pair<std::u16string, std::u16string>>;

// How ParseQueryText takes plain runs and escapes apart: byte by byte, or sixteen, thirty-two or sixty-four
// bytes at a time with the vector instructions of processors that have them (x86 with SSSE3; with AVX2 and
// BMI2; with AVX-512 and its byte instructions). All give the same fields; the first is the reference the
// others are checked against.
enum class QueryReader { kPortable, kSsse3, kAvx2, kAvx512 };

// Whether this processor runs `reader`; a reader it does not run reads as kPortable.
bool Supports(QueryReader reader);
// The fastest reader this processor runs, found once.
QueryReader FastestQueryReader();

// Name and value of each "&"-separated pair, with %xx escapes and "+" undone and read as UTF-8. A pair
// without "=" is a name with an empty value; empty pairs are skipped.
FormFields ParseQueryText(std::string_view text, QueryReader reader = FastestQueryReader());
// ParseQueryText decodes a part this many code units at a time into a buffer that stays in the first-level
// cache; a longer part is gathered from such pieces.
inline constexpr size_t kQueryPieceUnits = 4096;

struct UploadedFile {
    std::string fieldName;    // "k_ZorFileName"
    std::string fileName;     // the filename parameter as sent
    std::string contentType;  // of the file part
    std::string content;
};

struct UploadBody {
    FormFields fields;  // every part but the file, in body order
    std::optional<UploadedFile> file;
};

// The boundary parameter of a "multipart/form-data; boundary=..." content type (its name in any letter
// case, its value a token or a quoted string); empty when absent.
std::string MultipartBoundary(std::string_view contentType);

// The parts of a multipart body: a delimiter line is "--" and the boundary, after CR LF (or at the very
// start), with blanks allowed after it; text before the first is a preamble, and the delimiter followed by
// "--" closes the body (what follows is an epilogue). Each part is its header lines, an empty line and its
// content up to the next delimiter line; its Content-Disposition names it, and a part with a filename is
// the file. nullopt for a body that is not such a body (no delimiter, no closing delimiter, a part without
// a name, a second file).
std::optional<UploadBody> ParseUploadBody(std::string_view body, std::string_view boundary);

}  // namespace webengine
